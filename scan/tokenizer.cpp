#include "scan/tokenizer.h"

#include <array>
#include <climits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/char_class.h"
#include "scan/char_source.h"

namespace {

constexpr int kMaxText = CToken::kTextSize - 1;

// Readers give the lexer the source's GetChar/UngetChar. The mapped one works on the buffer
// directly, so the hot loop makes no virtual call per byte; the generic one goes through
// the interface. Both step back at most one byte between reads.
class CSourceReader {
public:
    explicit CSourceReader(CCharSource* source) : m_source(source) {}
    int Get() { return m_source->GetChar(); }
    void Unget(int ch) { m_source->UngetChar(ch); }

private:
    CCharSource* m_source;
};

class CBufferReader {
public:
    CBufferReader(const char* cursor, const char* end) : m_cursor(cursor), m_end(end) {}
    int Get() {
        if (m_cursor == m_end) {
            return -1;
        }
        return static_cast<unsigned char>(*m_cursor++);
    }
    // Only ever called right after the Get that returned ch, so the cursor is past a byte.
    void Unget(int ch) {
        if (ch != -1) {
            --m_cursor;
        }
    }
    const char* Cursor() const { return m_cursor; }
    const char* End() const { return m_end; }
    void SetCursor(const char* cursor) { m_cursor = cursor; }

private:
    const char* m_cursor;
    const char* m_end;
};

// As CBufferReader over a window of a file read in pieces; remembers whether a read met the
// window's end, where the file may go on, so that a caller can read the token again with
// more bytes.
class CPieceReader {
public:
    CPieceReader(const char* cursor, const char* end) : m_cursor(cursor), m_end(end) {}
    int Get() {
        if (m_cursor == m_end) {
            m_hitEnd = true;
            return -1;
        }
        return static_cast<unsigned char>(*m_cursor++);
    }
    void Unget(int ch) {
        if (ch != -1) {
            --m_cursor;
        }
    }
    const char* Cursor() const { return m_cursor; }
    bool HitEnd() const { return m_hitEnd; }

private:
    const char* m_cursor;
    const char* m_end;
    bool m_hitEnd = false;
};

// Counters stop at INT_MAX instead of wrapping: a file with more lines than that reports
// INT_MAX as its line count and as the line of everything past it.
void AddLines(int* lines, int more) {
    *lines = more > INT_MAX - *lines ? INT_MAX : *lines + more;
}

bool IsLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
bool IsOctalDigit(int c) {
    return c >= '0' && c <= '7';
}
bool IsHexDigit(int c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsIdentifierChar(int c) {
    return IsLetter(c) || IsDigit(c) || c == '_';
}

// The token text under construction. Characters past the 511th are dropped, so the text
// never overflows; literals check Full() themselves and stop reading.
class CText {
public:
    explicit CText(CToken& token) : m_token(token) {}
    ~CText() { m_token.text[m_length] = '\0'; }
    CText(const CText&) = delete;
    CText& operator=(const CText&) = delete;

    void Append(int c) {
        if (m_length < kMaxText) {
            m_token.text[m_length++] = static_cast<char>(c);
        }
    }
    bool Full() const { return m_length == kMaxText; }

private:
    CToken& m_token;
    int m_length = 0;
};

template <class Reader>
class CLexer {
public:
    CLexer(Reader& reader, CToken& token, int& line, int& column, int& tokenLine, int mode)
        : m_in(reader),
          m_token(token),
          m_line(line),
          m_column(column),
          m_tokenLine(tokenLine),
          m_mode(mode) {}

    void Next();
    // Next, except that a line end outside comments and literals ends the call with no
    // token: true then, with the counters at the start of the next line.
    bool NextOnLine() {
        m_stopAtLineEnd = true;
        m_lineEnded = false;
        Next();
        m_stopAtLineEnd = false;
        return m_lineEnded;
    }

private:
    int Get() { return m_in.Get(); }
    void Unget(int c) { m_in.Unget(c); }
    void NewLine() {
        if (m_line != INT_MAX) {
            ++m_line;
        }
        m_column = -1;
    }
    void Operator(int kind, const char* text);
    void OneOrTwo(int second, int kindTwo, int kindOne, const char* textTwo, const char* textOne);
    bool SkipBlockComment();
    void Punctuator(int c);
    void Literal(int kind, int close, bool escapes);
    bool Escape(CText& text);
    void Number(int c);
    void Hex(CText& text, int x);
    void Decimal(CText& text, int c);
    void IntegerSuffix(int e);
    void Identifier(int c);

    Reader& m_in;
    CToken& m_token;
    int& m_line;
    int& m_column;
    int& m_tokenLine;
    int m_mode;
    bool m_stopAtLineEnd = false;
    bool m_lineEnded = false;
};

template <class Reader>
void CLexer<Reader>::Operator(int kind, const char* text) {
    m_token.kind = kind;
    int i = 0;
    for (; text[i] != '\0'; ++i) {
        m_token.text[i] = text[i];
    }
    m_token.text[i] = '\0';
}

// A one-character operator that becomes a two-character one when `second` follows.
template <class Reader>
void CLexer<Reader>::OneOrTwo(int second, int kindTwo, int kindOne, const char* textTwo,
                              const char* textOne) {
    int d = Get();
    if (d == second) {
        Operator(kindTwo, textTwo);
        return;
    }
    Unget(d);
    Operator(kindOne, textOne);
}

// Returns false when the end of data comes inside the comment.
template <class Reader>
bool CLexer<Reader>::SkipBlockComment() {
    for (;;) {
        int c = Get();
        if (c == -1) {
            return false;
        }
        if (c == '\n') {
            NewLine();
            continue;
        }
        if (c != '*') {
            continue;
        }
        int d = Get();
        if (d == '/') {
            return true;
        }
        Unget(d);  // "**/" still closes
    }
}

template <class Reader>
void CLexer<Reader>::Next() {
    for (;;) {
        int c = Get();
        if (m_column != INT_MAX) {
            ++m_column;
        }
        if (c == ' ' || c == '\t') {
            do {
                c = Get();
            } while (c == ' ' || c == '\t');
            Unget(c);
            --m_column;
            continue;
        }
        if (c == '\n') {
            NewLine();
            if (m_stopAtLineEnd) {
                m_lineEnded = true;
                return;
            }
            continue;
        }
        m_tokenLine = m_line;
        if (c == -1) {
            m_token.kind = TK_EOF;
            return;
        }
        if (c != '/') {
            Punctuator(c);
            return;
        }
        int d = Get();
        if (d == '/') {
            do {
                d = Get();
            } while (d != '\n' && d != '\r' && d != -1);
            Unget(d);
            continue;
        }
        if (d == '*') {
            if (!SkipBlockComment()) {
                m_token.kind = TK_EOF;
                return;
            }
            continue;
        }
        Unget(d);
        Operator(TK_SLASH, "/");
        return;
    }
}

template <class Reader>
void CLexer<Reader>::Punctuator(int c) {
    if (IsLetter(c) || c == '_') {
        return Identifier(c);
    }
    switch (c) {
        case '(':
            return Operator(TK_LPAREN, "(");
        case ')':
            return Operator(TK_RPAREN, ")");
        case ',':
            return Operator(TK_COMMA, ",");
        case ';':
            return Operator(TK_SEMICOLON, ";");
        case '?':
            return Operator(TK_QUESTION, "?");
        case '[':
            return Operator(TK_LBRACKET, "[");
        case ']':
            return Operator(TK_RBRACKET, "]");
        case '{':
            return Operator(TK_LBRACE, "{");
        case '}':
            return Operator(TK_RBRACE, "}");
        case '~':
            return Operator(TK_TILDE, "~");
        case '#':
            return Operator(TK_HASH, "#");
        case '!':
            return OneOrTwo('=', TK_NE, TK_NOT, "!=", "!");
        case '%':
            return OneOrTwo('=', TK_PERCENT_ASSIGN, TK_PERCENT, "%=", "%");
        case '*':
            return OneOrTwo('=', TK_STAR_ASSIGN, TK_STAR, "*=", "*");
        case '^':
            return OneOrTwo('=', TK_CARET_ASSIGN, TK_CARET, "^=", "^");
        case '=':
            return OneOrTwo('=', TK_EQ, TK_ASSIGN, "==", "=");
        case ':':
            return OneOrTwo(':', TK_SCOPE, TK_COLON, "::", ":");
        case '"':
            return Literal(TK_STRING, '"', m_mode != 0);
        case '\'':
            return Literal(TK_CHAR, '\'', true);
        default:
            break;
    }
    int d = -1;
    switch (c) {
        case '&':
            d = Get();
            if (d == '&')
                return Operator(TK_AND, "&&");
            if (d == '=')
                return Operator(TK_AMP_ASSIGN, "&=");
            Unget(d);
            return Operator(TK_AMP, "&");
        case '+':
            d = Get();
            if (d == '+')
                return Operator(TK_INC, "++");
            if (d == '=')
                return Operator(TK_PLUS_ASSIGN, "+=");
            Unget(d);
            return Operator(TK_PLUS, "+");
        case '|':
            d = Get();
            if (d == '|')
                return Operator(TK_OR, "||");
            if (d == '=')
                return Operator(TK_BAR_ASSIGN, "|=");
            Unget(d);
            return Operator(TK_BAR, "|");
        case '-':
            d = Get();
            if (d == '-')
                return Operator(TK_DEC, "--");
            if (d == '=')
                return Operator(TK_MINUS_ASSIGN, "-=");
            if (d == '>')
                return OneOrTwo('*', TK_ARROW_STAR, TK_ARROW, "->*", "->");
            Unget(d);
            return Operator(TK_MINUS, "-");
        case '>':
            d = Get();
            if (d == '=')
                return Operator(TK_GE, ">=");
            if (d == '>')
                return OneOrTwo('=', TK_SHR_ASSIGN, TK_SHR, ">>=", ">>");
            Unget(d);
            return Operator(TK_GT, ">");
        case '<':
            if (m_mode == 0) {
                return Literal(TK_HEADER_NAME, '>', false);
            }
            d = Get();
            if (d == '=')
                return Operator(TK_LE, "<=");
            if (d == '<')
                return OneOrTwo('=', TK_SHL_ASSIGN, TK_SHL, "<<=", "<<");
            Unget(d);
            return Operator(TK_LT, "<");
        default:
            break;
    }
    if (IsDigit(c) || c == '.') {
        return Number(c);
    }
    m_token.kind = TK_OTHER;
    m_token.text[0] = static_cast<char>(c);
    m_token.text[1] = '\0';
}

// A string, character literal or header name. The text holds what lies between the
// delimiters. An unterminated literal ends at its line feed; the end of data turns it into
// TK_EOF. After 511 stored characters the rest of the literal is left for later tokens,
// except its closing delimiter, which is still consumed.
template <class Reader>
void CLexer<Reader>::Literal(int kind, int close, bool escapes) {
    CText text(m_token);
    m_token.kind = kind;
    if (kind == TK_CHAR) {
        m_token.flags = TF_CONSTANT;
    }
    for (;;) {
        int c = Get();
        if (text.Full() && c != close) {
            Unget(c);
            return;
        }
        if (c == close) {
            return;
        }
        if (c == '\n') {
            NewLine();
            return;
        }
        if (c == -1) {
            m_token.kind = TK_EOF;
            return;
        }
        if (c == '\\' && escapes) {
            if (!Escape(text)) {
                m_token.kind = TK_EOF;
                return;
            }
            continue;
        }
        text.Append(c);
    }
}

// The character after a backslash. Returns false at the end of data.
template <class Reader>
bool CLexer<Reader>::Escape(CText& text) {
    int c = Get();
    switch (c) {
        case -1:
            return false;
        case 'a':
            text.Append(7);
            return true;
        case 'b':
            text.Append(8);
            return true;
        case 'f':
            text.Append(12);
            return true;
        case 'n':
            text.Append(10);
            return true;
        case 'r':
            text.Append(13);
            return true;
        case 't':
            text.Append(9);
            return true;
        case 'v':
            text.Append(11);
            return true;
        default:
            break;
    }
    if (IsOctalDigit(c)) {
        int value = c - '0';
        int count = 1;
        for (c = Get(); count < 3 && IsOctalDigit(c); c = Get(), ++count) {
            value = value * 8 + (c - '0');
        }
        Unget(c);
        text.Append(value & 0xFF);
        return true;
    }
    if (c != 'x') {
        text.Append(c);  // quotes, '?', '\\', a line feed and anything else stand for themselves
        return true;
    }
    c = Get();
    if (c == -1) {
        return false;
    }
    if (!IsHexDigit(c)) {
        text.Append(c);
        return true;
    }
    unsigned value = 0;
    for (; IsHexDigit(c); c = Get()) {
        value = value * 16 + static_cast<unsigned>(platform::HexDigitValue(static_cast<char>(c)));
    }
    Unget(c);
    text.Append(static_cast<int>(value & 0xFF));
    return true;
}

template <class Reader>
void CLexer<Reader>::Number(int c) {
    CText text(m_token);
    if (c == '.') {
        int d = Get();
        if (d == '*') {
            text.Append('.');
            text.Append('*');
            m_token.kind = TK_DOT_STAR;
            return;
        }
        Unget(d);
        text.Append('.');
        if (!IsDigit(d)) {
            m_token.kind = TK_DOT;
            return;
        }
        m_token.kind = TK_FLOAT;
        m_token.flags = TF_CONSTANT;
        return Decimal(text, Get());
    }
    m_token.kind = TK_INTEGER;
    m_token.flags = TF_CONSTANT;
    text.Append(c);
    if (c != '0') {
        return Decimal(text, Get());
    }
    int d = Get();
    if (d == 'x' || d == 'X') {
        return Hex(text, d);
    }
    if (d == '.') {
        text.Append(d);
        m_token.kind = TK_FLOAT;
        return Decimal(text, Get());
    }
    if (!IsDigit(d)) {
        if (!IsLetter(d)) {
            Unget(d);
            return;
        }
        return IntegerSuffix(d);
    }
    do {
        text.Append(d);
        d = Get();
    } while (IsDigit(d));
    if (d == '.') {
        text.Append(d);
        m_token.kind = TK_FLOAT;
        return Decimal(text, Get());
    }
    // An octal number leaves its ending character, suffix letters included, to the next
    // token: 017L gives the integer 017 and the identifier L.
    m_token.flags |= TF_OCTAL;
    Unget(d);
}

// After "0x": the hexadecimal digits. Suffix letters are left to the next token
// (0x10UL gives 0x10 and the identifier UL). With no digits the following letter is read
// as a suffix; any other character is left unread, so "0x" before a line end keeps the
// line count.
template <class Reader>
void CLexer<Reader>::Hex(CText& text, int x) {
    text.Append(x);
    m_token.flags |= TF_HEX;
    int e = Get();
    if (!IsHexDigit(e)) {
        if (!IsLetter(e)) {
            Unget(e);
            return;
        }
        return IntegerSuffix(e);
    }
    do {
        text.Append(e);
        e = Get();
    } while (IsHexDigit(e));
    Unget(e);
}

// Digits and dots, an exponent, then the suffix. c is the first character not yet stored.
// A second dot ends the number: 1.2.3 gives 1.2 and .3.
template <class Reader>
void CLexer<Reader>::Decimal(CText& text, int c) {
    bool dot = m_token.kind == TK_FLOAT;
    for (; IsDigit(c) || (c == '.' && !dot); c = Get()) {
        if (c == '.') {
            dot = true;
            m_token.kind = TK_FLOAT;
        }
        text.Append(c);
    }
    bool exponent = c == 'e' || c == 'E';
    if (exponent) {
        text.Append(c);
        c = Get();
        if (c == '+' || c == '-') {
            text.Append(c);
            c = Get();
        }
        for (; IsDigit(c); c = Get()) {
            text.Append(c);
        }
    }
    if (!dot && !exponent) {
        if (!IsLetter(c)) {
            Unget(c);
            return;
        }
        return IntegerSuffix(c);
    }
    if (c == 'f' || c == 'F' || c == 'l' || c == 'L') {
        int after = Get();
        if (!IsLetter(after)) {
            m_token.flags |= (c == 'f' || c == 'F') ? TF_FLOAT_SUFFIX : TF_LONG_DOUBLE;
        }
        Unget(after);
        return;
    }
    Unget(c);
}

// e is a letter right after a decimal integer, already consumed. L and U are suffixes (UL
// and LU in either case set TF_UNSIGNED_LONG); any other letter starts the next token.
template <class Reader>
void CLexer<Reader>::IntegerSuffix(int e) {
    bool isLong = e == 'l' || e == 'L';
    bool isUnsigned = e == 'u' || e == 'U';
    if (!isLong && !isUnsigned) {
        Unget(e);
        return;
    }
    int f = Get();
    bool complement = isLong ? (f == 'u' || f == 'U') : (f == 'l' || f == 'L');
    if (complement) {
        m_token.flags |= TF_UNSIGNED_LONG;
        return;
    }
    Unget(f);
}

// An identifier longer than 511 characters keeps its first 511; the rest of the run is
// consumed into the same token.
template <class Reader>
void CLexer<Reader>::Identifier(int c) {
    CText text(m_token);
    m_token.kind = TK_IDENTIFIER;
    do {
        text.Append(c);
        c = Get();
    } while (IsIdentifierChar(c));
    Unget(c);
}

// What bytes mean to the skip. Between line starts the lexer keeps no state but inside a
// comment or literal, and only an item that comes first on its line can be a '#' that
// starts a directive; comments are passed over here as the lexer passes over them.
enum : unsigned char { kPlainByte = 0, kLineEnd = 1, kSlash = 2, kLiteral = 3 };

constexpr std::array<unsigned char, 256> MakeSkipClasses() {
    std::array<unsigned char, 256> classes{};
    classes['\n'] = kLineEnd;
    classes['/'] = kSlash;
    classes['"'] = kLiteral;
    classes['\''] = kLiteral;
    return classes;
}
constexpr std::array<unsigned char, 256> kSkipClasses = MakeSkipClasses();

// The first byte at or after p that ends a line or may begin a comment or literal; end when
// there is none. Sixteen bytes at a time where the processor has SSE2.
const char* FindSkipStop(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lineEnd = _mm_set1_epi8('\n');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i apostrophe = _mm_set1_epi8('\'');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, lineEnd), _mm_cmpeq_epi8(bytes, slash)),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, apostrophe)));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
        p += 16;
    }
#endif
    while (p != end && kSkipClasses[static_cast<unsigned char>(*p)] == kPlainByte) {
        ++p;
    }
    return p;
}

// Where a line comment's text ends: the first line feed or carriage return, or end.
const char* FindLineCommentEnd(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lineEnd = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, lineEnd), _mm_cmpeq_epi8(bytes, carriageReturn)));
        if (mask != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
        p += 16;
    }
#endif
    while (p != end && *p != '\n' && *p != '\r') {
        ++p;
    }
    return p;
}

// The "*/" that closes a block comment whose text starts at p, or end; *ends counts the line
// feeds before it.
const char* FindCommentClose(const char* p, const char* end, int* ends) {
#if defined(__SSE2__)
    const __m128i star = _mm_set1_epi8('*');
    const __m128i lineEnd = _mm_set1_epi8('\n');
    // Seventeen bytes left, so the byte after a star in the block can be looked at.
    while (end - p >= 17) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto stars = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, star)));
        const auto lines = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineEnd)));
        while (stars != 0) {
            const int at = __builtin_ctz(stars);
            if (p[at + 1] == '/') {
                *ends += __builtin_popcount(lines & ((1u << at) - 1));
                return p + at;
            }
            stars &= stars - 1;
        }
        *ends += __builtin_popcount(lines);
        p += 16;
    }
#endif
    while (p != end && !(*p == '*' && p + 1 != end && p[1] == '/')) {
        *ends += *p == '\n' ? 1 : 0;
        ++p;
    }
    return p;
}

// Where a skip over a window of a file read in pieces stopped short of a stop it could be
// sure of, since the file goes on behind the window's end.
struct CSkipShort {
    enum EKind { kNone, kRanOut, kInComment };
    EKind kind = kNone;
    // kRanOut: the last segment start reached, with every line before it counted; the skip
    // goes on from there with the next piece. kInComment: a block comment that has passed a
    // line end is open at the window's end, counted up to its last line feed seen; where to
    // go on inside it, and the line it began on.
    const char* resume = nullptr;
    int commentLine = 0;
};

// From p past everything that cannot start a directive; *lines counts the line ends passed.
// The bytes go in segments: from a line start, or from the end of a comment that ran over a
// line end (either way the next item read is its line's first), to the next of either; the
// first segment may start within a line, after a token (atItem false). Stops at the start
// of the segment that holds a first '#', a literal or a comment without an end, or at the
// end; *crossed tells whether that is past a segment's end, so a line's first item is next.
// *blocker is the literal or comment that stopped the skip within its segment, or null:
// skipping again from any token the lexer reads before it would stop at once, so the
// lexer reads on to it first (on a long line, trying the skip after every token costs the
// square of the line's length).
// With kPieces, end is a window's and short says where the skip could not be sure; the
// stop returned then is short->resume.
template <bool kPieces>
const char* SkipPlainLines(const char* p, const char* end, int* lines, bool atItem, bool* crossed,
                           const char** blocker, CSkipShort* shortOf = nullptr) {
    *crossed = false;
    *blocker = nullptr;
    auto ranOut = [&](const char* segment) {
        if constexpr (kPieces) {
            shortOf->kind = CSkipShort::kRanOut;
            shortOf->resume = segment;
            return segment;
        }
        return end;
    };
    while (p != end) {
        const char* q = p;
        if (atItem) {
            while (q != end && (*q == ' ' || *q == '\t')) {
                ++q;
            }
            if (q != end && *q == '#') {
                return p;
            }
        }
        atItem = true;
        // Within the segment: nothing counted until it is left for the next one.
        for (;;) {
            q = FindSkipStop(q, end);
            if (q == end) {
                return ranOut(p);
            }
            const unsigned char kind = kSkipClasses[static_cast<unsigned char>(*q)];
            if (kind == kLineEnd) {
                AddLines(lines, 1);
                *crossed = true;
                p = q + 1;
                break;
            }
            if (kind == kLiteral) {
                *blocker = q;
                return p;
            }
            const char next = q + 1 != end ? q[1] : '\0';
            if (kPieces && q + 1 == end) {
                return ranOut(p);
            }
            if (next == '/') {
                // A line comment ends in front of a line feed or a carriage return; after a
                // carriage return the line goes on.
                q = FindLineCommentEnd(q + 2, end);
                if (q != end && *q == '\r') {
                    ++q;
                }
                continue;
            }
            if (next != '*') {
                ++q;  // a division
                continue;
            }
            int ends = 0;
            const char* close = FindCommentClose(q + 2, end, &ends);
            if (close == end) {
                if constexpr (kPieces) {
                    if (ends > 0) {
                        // The comment has left its line, so whatever follows it is the first
                        // item of a line: nothing before it in the segment matters any more.
                        shortOf->kind = CSkipShort::kInComment;
                        shortOf->commentLine = *lines;
                        AddLines(lines, ends);
                        *crossed = true;
                        // A '*' last in the window may be closed by the next piece's '/'.
                        shortOf->resume = end[-1] == '*' ? end - 1 : end;
                        return shortOf->resume;
                    }
                    // It may still close on this line, and the skip then goes on.
                    return ranOut(p);
                }
                *blocker = q;
                return p;
            }
            q = close + 2;
            if (ends > 0) {
                AddLines(lines, ends);
                *crossed = true;
                p = q;
                break;
            }
        }
    }
    if constexpr (kPieces) {
        return ranOut(p);
    }
    return p;
}

void ClearToken(CToken& token) {
    token.text[0] = '\0';
    token.kind = TK_OTHER;
    token.flags = 0;
    token.name = -1;
}

}  // namespace

int CTokenizer::SkipToDirective(CToken& token) {
    if (m_bytes == nullptr || m_mode != 1) {
        return NextToken(token);
    }
    if (m_bytes->HasMore()) {
        return SkipInPieces(token);
    }
    CBufferReader reader(m_bytes->Cursor(), m_bytes->End());
    CLexer<CBufferReader> lexer(reader, token, m_line, m_column, m_tokenLine, m_mode);
    // After a token, within its line, unless that token (a literal) ended its line.
    bool atItem = m_column == -1;
    const char* blocker = nullptr;
    for (;;) {
        if (blocker == nullptr || reader.Cursor() >= blocker) {
            bool crossed = false;
            reader.SetCursor(SkipPlainLines<false>(reader.Cursor(), reader.End(), &m_line, atItem,
                                                   &crossed, &blocker));
            if (crossed) {
                m_column = -1;
            }
        }
        token.text[0] = '\0';
        token.kind = TK_OTHER;
        token.flags = 0;
        token.name = -1;
        // The lexer reads what the skip could not pass, to the end of that line. A literal
        // that ends at its line feed ends the line too.
        const bool lineEnded = lexer.NextOnLine();
        atItem = lineEnded || m_column == -1;
        if (!lineEnded) {
            // Only a '#' read as the first item of its line starts a directive; a comment
            // that ends a line further on can put one there.
            if (token.kind == TK_EOF || (token.kind == TK_HASH && m_column == 0)) {
                m_bytes->SetCursor(reader.Cursor());
                return 0;
            }
        }
    }
}

int CTokenizer::Attach(CCharSource* source) {
    m_source = source;
    auto* mapped = dynamic_cast<CMappedFileCharSource*>(source);
    m_bytes = mapped != nullptr ? &mapped->Bytes() : nullptr;
    m_line = 1;
    m_column = -1;
    m_tokenLine = 1;
    return 0;
}

int CTokenizer::AttachBytes(CMemoryCursor* cursor) {
    m_source = nullptr;
    m_bytes = cursor;
    m_line = 1;
    m_column = -1;
    m_tokenLine = 1;
    return 0;
}

int CTokenizer::NextToken(CToken& token) {
    token.text[0] = '\0';
    token.kind = TK_OTHER;
    token.flags = 0;
    token.name = -1;
    if (m_bytes != nullptr && m_bytes->HasMore()) {
        return NextInPieces(token);
    }
    if (m_bytes != nullptr) {
        CBufferReader reader(m_bytes->Cursor(), m_bytes->End());
        CLexer<CBufferReader>(reader, token, m_line, m_column, m_tokenLine, m_mode).Next();
        m_bytes->SetCursor(reader.Cursor());
        return 0;
    }
    if (m_source == nullptr) {
        return 101;
    }
    CSourceReader reader(m_source);
    CLexer<CSourceReader>(reader, token, m_line, m_column, m_tokenLine, m_mode).Next();
    return 0;
}

// A token that meets the window's end may go on in the next piece, so it is read again,
// from the same counters, once more bytes are held.
int CTokenizer::NextInPieces(CToken& token) {
    if (!PassGapInPieces(token)) {
        return 0;  // the file ended inside a comment
    }
    const int line = m_line;
    const int column = m_column;
    const int tokenLine = m_tokenLine;
    for (;;) {
        ClearToken(token);
        CPieceReader reader(m_bytes->Cursor(), m_bytes->End());
        CLexer<CPieceReader>(reader, token, m_line, m_column, m_tokenLine, m_mode).Next();
        if (!reader.HitEnd() || !m_bytes->HasMore()) {
            m_bytes->SetCursor(reader.Cursor());
            return 0;
        }
        m_line = line;
        m_column = column;
        m_tokenLine = tokenLine;
        (void)m_bytes->More();
    }
}

// SkipToDirective over a file read in pieces, with the same result as over the whole file.
// The skip is taken up again at segment starts, where it keeps no state but whether the
// next item is its line's first; inside a comment that has left its line, where it keeps
// none; and, within a line longer than what is held, after tokens the lexer read there,
// whose column is what reading the line from its start would have given.
int CTokenizer::SkipInPieces(CToken& token) {
    CMemoryCursor& bytes = *m_bytes;
    bool atItem = m_column == -1;
    // Within a long line: lineColumn is the lexer's column at the cursor, for when the line
    // turns out to need the lexer; m_column stays what a skip over the line leaves.
    bool midLine = false;
    int lineColumn = 0;
    bool inLineComment = false;  // within a long line, inside a line comment that goes on
    uint64_t blockerAt = 0;      // file offset of the skip's blocker; 0: none
    for (;;) {
        if (inLineComment) {
            const char* close = FindLineCommentEnd(bytes.Cursor(), bytes.End());
            bytes.SetCursor(close);
            if (close == bytes.End() && bytes.HasMore()) {
                (void)bytes.More();
                continue;
            }
            inLineComment = false;  // the line goes on from its line end or CR
        }
        const char* from = bytes.Cursor();
        bool crossed = false;
        CSkipShort shortOf;
        const char* stop = from;
        if (blockerAt == 0 || bytes.Offset() >= blockerAt) {
            // Once the window holds the rest of the file, the skip is the whole file's.
            const char* blocker = nullptr;
            stop = bytes.HasMore() ? SkipPlainLines<true>(from, bytes.End(), &m_line, atItem,
                                                          &crossed, &blocker, &shortOf)
                                   : SkipPlainLines<false>(from, bytes.End(), &m_line, atItem,
                                                           &crossed, &blocker);
            blockerAt = blocker == nullptr
                            ? 0
                            : bytes.Base() + static_cast<uint64_t>(blocker - bytes.Begin());
        }
        if (crossed) {
            m_column = -1;
            midLine = false;
            atItem = true;
        }
        if (shortOf.kind == CSkipShort::kInComment) {
            bytes.SetCursor(stop);
            if (!PassOpenComment(token, shortOf.commentLine)) {
                return 0;  // the file ended inside the comment
            }
            continue;
        }
        if (shortOf.kind == CSkipShort::kRanOut) {
            bytes.SetCursor(stop);
            if (stop == from && !crossed &&
                !LexLongLine(token, atItem, midLine, lineColumn, inLineComment)) {
                return 0;  // a directive's '#'
            }
            (void)bytes.More();
            continue;
        }
        // A stop the skip is sure of: the lexer reads from there, as over the whole file.
        const int line = m_line;
        const int column = m_column;
        const int tokenLine = m_tokenLine;
        // Over the whole file the lexer would have read the long line from its start, unless
        // the skip ran through it to the end of the file.
        if (midLine && !crossed && stop != bytes.End()) {
            m_column = lineColumn;
        }
        ClearToken(token);
        CPieceReader reader(stop, bytes.End());
        CLexer<CPieceReader> lexer(reader, token, m_line, m_column, m_tokenLine, m_mode);
        const bool lineEnded = lexer.NextOnLine();
        if (reader.HitEnd() && bytes.HasMore()) {
            m_line = line;
            m_column = column;
            m_tokenLine = tokenLine;
            bytes.SetCursor(stop);
            (void)bytes.More();
            continue;
        }
        bytes.SetCursor(reader.Cursor());
        midLine = false;
        atItem = lineEnded || m_column == -1;
        if (!lineEnded && (token.kind == TK_EOF || (token.kind == TK_HASH && m_column == 0))) {
            return 0;
        }
    }
}

// From inside a block comment that has left its line, at the cursor, to just past its end,
// counting its lines. False when the file ends first: then token is TK_EOF with the
// counters the lexer leaves after such a comment.
bool CTokenizer::PassOpenComment(CToken& token, int commentLine) {
    CMemoryCursor& bytes = *m_bytes;
    m_column = -1;
    for (;;) {
        (void)bytes.More();
        int ends = 0;
        const char* close = FindCommentClose(bytes.Cursor(), bytes.End(), &ends);
        AddLines(&m_line, ends);
        if (close != bytes.End()) {
            bytes.SetCursor(close + 2);
            return true;
        }
        if (!bytes.HasMore()) {
            bytes.SetCursor(bytes.End());
            ClearToken(token);
            token.kind = TK_EOF;
            m_tokenLine = commentLine;
            return false;
        }
        const char* end = bytes.End();
        bytes.SetCursor(end != bytes.Cursor() && end[-1] == '*' ? end - 1 : end);
    }
}

// Reads the tokens of a line that goes on past what is held, up to the last one that ends
// within it, so that the window can move on; a line comment that goes on past it is passed
// too, and inLineComment says so. False when one of the tokens is a directive's '#' (then
// token holds it and the cursor is past it).
bool CTokenizer::LexLongLine(CToken& token, bool& atItem, bool& midLine, int& lineColumn,
                             bool& inLineComment) {
    CMemoryCursor& bytes = *m_bytes;
    // Blanks change neither counter nor whether the next item comes first on its line.
    const char* blank = bytes.Cursor();
    while (blank != bytes.End() && (*blank == ' ' || *blank == '\t')) {
        ++blank;
    }
    if (blank == bytes.End()) {
        bytes.SetCursor(blank);
        return true;
    }
    int column = midLine ? lineColumn : m_column;
    int line = m_line;
    int tokenLine = m_tokenLine;
    const char* at = bytes.Cursor();
    bool lexed = false;
    for (;;) {
        const char* item = at;
        while (item != bytes.End() && (*item == ' ' || *item == '\t')) {
            ++item;
        }
        if (bytes.End() - item >= 2 && item[0] == '/' && item[1] == '/' &&
            FindLineCommentEnd(item + 2, bytes.End()) == bytes.End()) {
            // The lexer counts the comment as an item and reads on after its end.
            at = bytes.End();
            column = column == INT_MAX ? column : column + 1;
            lexed = true;
            inLineComment = true;
            break;
        }
        ClearToken(token);
        CPieceReader reader(at, bytes.End());
        int nextColumn = column;
        CLexer<CPieceReader>(reader, token, line, nextColumn, tokenLine, m_mode).NextOnLine();
        if (reader.HitEnd()) {
            break;
        }
        at = reader.Cursor();
        column = nextColumn;
        lexed = true;
        if (token.kind == TK_HASH && column == 0) {
            bytes.SetCursor(at);
            m_column = column;
            m_tokenLine = tokenLine;
            return false;
        }
    }
    if (lexed) {
        bytes.SetCursor(at);
        lineColumn = column;
        midLine = true;
        atItem = false;
    }
    return true;
}

// Passes the blanks, line ends and comments before the next token as the lexer does, with
// the counters it keeps, a window at a time: the lexer may be taken up again at any of
// them, so a gap longer than a piece need not be held whole. Stops where a token, or what
// cannot be decided before more is held, begins. False when the file ends inside a comment
// that left its line: token is then TK_EOF as the lexer gives it.
bool CTokenizer::PassGapInPieces(CToken& token) {
    CMemoryCursor& bytes = *m_bytes;
    bool inLineComment = false;
    while (inLineComment || bytes.HasMore()) {
        const char* p = bytes.Cursor();
        const char* end = bytes.End();
        if (inLineComment) {
            p = FindLineCommentEnd(p, end);
            inLineComment = p == end && bytes.HasMore();
            bytes.SetCursor(p);
            if (inLineComment) {
                (void)bytes.More();
            }
            continue;
        }
        while (p != end && (*p == ' ' || *p == '\t')) {
            ++p;
        }
        bytes.SetCursor(p);
        if (p == end) {
            (void)bytes.More();
            continue;
        }
        if (*p == '\n') {
            AddLines(&m_line, 1);
            m_column = -1;
            bytes.SetCursor(p + 1);
            continue;
        }
        if (*p != '/' || p + 1 == end || (p[1] != '/' && p[1] != '*')) {
            return true;
        }
        if (p[1] == '/') {
            m_column = m_column == INT_MAX ? m_column : m_column + 1;
            bytes.SetCursor(p + 2);
            inLineComment = true;
            continue;
        }
        int ends = 0;
        const char* close = FindCommentClose(p + 2, end, &ends);
        if (close == end && ends == 0) {
            return true;  // a comment on its line: the lexer reads it whole
        }
        const int commentLine = m_line;
        m_column = ends > 0 ? -1 : (m_column == INT_MAX ? m_column : m_column + 1);
        AddLines(&m_line, ends);
        if (close != end) {
            bytes.SetCursor(close + 2);
            continue;
        }
        bytes.SetCursor(end[-1] == '*' ? end - 1 : end);
        if (!PassOpenComment(token, commentLine)) {
            return false;
        }
    }
    return true;
}
