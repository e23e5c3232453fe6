// The C/C++ tokenizer the scanner reads every file through.
//
// Not a full preprocessor lexer: punctuators, identifiers, numbers with base and suffix
// flags, string and character literals, comments, a line counter and a per-line item
// counter (column) that tells the scanner whether a '#' starts a directive. The token kinds
// are fixed numbers: the conditional-expression evaluator indexes its operator table by them.
// One CToken is reused for every token, so tokenizing allocates nothing.
//
// Token text holds at most 511 characters. An identifier or number longer than that keeps
// its first 511 and still consumes the whole run, so it stays one token. A literal stops
// after 511 characters and leaves the rest to later tokens, except a closing delimiter that
// comes right then, which still closes it. "0x" without digits leaves a following
// character that is not a letter unread (a line end after it still counts as one).
#pragma once

#include <cstdint>

class CCharSource;
class CMemoryCursor;

enum TokenKind : int32_t {
    TK_OTHER = 0,
    TK_EOF = 1,
    TK_IDENTIFIER = 2,
    TK_STRING = 3,
    TK_HEADER_NAME = 4,
    TK_INTEGER = 5,
    TK_FLOAT = 6,
    TK_CHAR = 8,
    TK_SCOPE = 9,         // ::
    TK_COMMA = 10,        // ,
    TK_SEMICOLON = 11,    // ;
    TK_COLON = 12,        // :
    TK_PLUS = 13,         // +
    TK_MINUS = 14,        // -
    TK_STAR = 15,         // *
    TK_SLASH = 16,        // /
    TK_PERCENT = 17,      // %
    TK_EQ = 18,           // ==
    TK_ASSIGN = 19,       // =
    TK_LBRACKET = 20,     // [
    TK_RBRACKET = 21,     // ]
    TK_LBRACE = 22,       // {
    TK_RBRACE = 23,       // }
    TK_LPAREN = 24,       // (
    TK_RPAREN = 25,       // )
    TK_DOT = 26,          // .
    TK_DOT_STAR = 27,     // .*
    TK_NOT = 28,          // !
    TK_AMP = 29,          // &
    TK_BAR = 30,          // |
    TK_CARET = 31,        // ^
    TK_TILDE = 32,        // ~
    TK_QUESTION = 33,     // ?
    TK_HASH = 34,         // #
    TK_GT = 35,           // >
    TK_LT = 36,           // <
    TK_GE = 37,           // >=
    TK_LE = 38,           // <=
    TK_ARROW = 39,        // ->
    TK_ARROW_STAR = 40,   // ->*
    TK_INC = 41,          // ++
    TK_DEC = 42,          // --
    TK_STAR_ASSIGN = 43,  // *=
    TK_PERCENT_ASSIGN = 45,
    TK_PLUS_ASSIGN = 46,
    TK_MINUS_ASSIGN = 47,
    TK_AMP_ASSIGN = 48,
    TK_AND = 49,  // &&
    TK_BAR_ASSIGN = 50,
    TK_OR = 51,  // ||
    TK_CARET_ASSIGN = 52,
    TK_NE = 53,  // !=
    TK_SHR = 54,
    TK_SHR_ASSIGN = 55,
    TK_SHL = 56,
    TK_SHL_ASSIGN = 57,
};

enum TokenFlag : uint32_t {
    TF_CONSTANT = 0x01,
    TF_HEX = 0x02,
    TF_OCTAL = 0x04,
    TF_LONG_DOUBLE = 0x08,
    TF_UNSIGNED_LONG = 0x10,
    TF_FLOAT_SUFFIX = 0x20,
};

class CToken {
public:
    static constexpr int kTextSize = 512;  // at most 511 characters and the terminator

    CToken() = default;
    virtual ~CToken() = default;
    CToken(const CToken&) = default;
    CToken& operator=(const CToken&) = default;

    char text[kTextSize] = {};
    int32_t kind = 0;
    uint32_t flags = 0;
    // An identifier's interned number when the token comes from a reduced file, else -1;
    // lets the macro table answer without comparing text.
    int32_t name = -1;
};

class CTokenizer {
public:
    CTokenizer() = default;
    virtual ~CTokenizer() = default;
    CTokenizer(const CTokenizer&) = delete;
    CTokenizer& operator=(const CTokenizer&) = delete;

    // Binds the tokenizer to an open source (not owned): line 1, column -1. Returns 0.
    int Attach(CCharSource* source);
    // Binds the tokenizer to bytes in memory read through cursor (not owned), as a mapped
    // source is read; GetSource is then null. Line 1, column -1. Returns 0.
    int AttachBytes(CMemoryCursor* cursor);
    // 0 with the next token; 101 when no source is attached. The end of data is TK_EOF,
    // returned again on every later call.
    virtual int NextToken(CToken& token);
    // Moves on from a token that does not start a directive to the next token that may:
    // a '#' or the end of data, with the counters NextToken would have left there. Bytes in
    // memory are passed over line by line without making tokens wherever a line holds no
    // comment or literal; a generic source and header-name mode read every token. A file
    // read in pieces gives exactly what the whole file gives.
    virtual int SkipToDirective(CToken& token);

    CCharSource* GetSource() const { return m_source; }
    // Line and column counters stop at INT_MAX rather than wrap.
    int GetLine() const { return m_line; }
    int GetColumn() const { return m_column; }
    // The line counter when the last token began (GetLine is the counter after it).
    int GetTokenLine() const { return m_tokenLine; }
    // 1: normal; 0: header-name mode ('<' starts TK_HEADER_NAME, '\' in strings is literal).
    void SetMode(int mode) { m_mode = mode; }
    int GetMode() const { return m_mode; }

    // Continues as if the last token had ended with these counters.
    void SetPosition(int line, int column) {
        m_line = line;
        m_column = column;
    }

private:
    int NextInPieces(CToken& token);
    int SkipInPieces(CToken& token);
    bool PassOpenComment(CToken& token, int commentLine);
    bool PassGapInPieces(CToken& token);
    bool LexLongLine(CToken& token, bool& atItem, bool& midLine, int& lineColumn,
                     bool& inLineComment);

    CCharSource* m_source = nullptr;
    CMemoryCursor* m_bytes = nullptr;  // read directly: a mapped source's bytes or AttachBytes'
    int m_line = -1;
    int m_column = 0;
    int m_tokenLine = -1;
    int m_mode = 1;
};

// Reads every token, also where SkipToDirective may pass over lines: the reference that the
// faster readers are compared with.
class CEveryTokenTokenizer : public CTokenizer {
public:
    int SkipToDirective(CToken& token) override { return NextToken(token); }
};
