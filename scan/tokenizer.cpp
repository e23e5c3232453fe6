#include "scan/tokenizer.h"

#include <array>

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
        ++m_line;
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
        ++m_column;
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

// From p past everything that cannot start a directive; *lines counts the line ends passed.
// The bytes go in segments: from a line start, or from the end of a comment that ran over a
// line end (either way the next item read is its line's first), to the next of either; the
// first segment may start within a line, after a token (atItem false). Stops at the start
// of the segment that holds a first '#', a literal or a comment without an end, or at the
// end; *crossed tells whether that is past a segment's end, so a line's first item is next.
const char* SkipPlainLines(const char* p, const char* end, int* lines, bool atItem, bool* crossed) {
    *crossed = false;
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
                return end;
            }
            const unsigned char kind = kSkipClasses[static_cast<unsigned char>(*q)];
            if (kind == kLineEnd) {
                ++*lines;
                *crossed = true;
                p = q + 1;
                break;
            }
            if (kind == kLiteral) {
                return p;
            }
            const char next = q + 1 != end ? q[1] : '\0';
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
                return p;
            }
            q = close + 2;
            if (ends > 0) {
                *lines += ends;
                *crossed = true;
                p = q;
                break;
            }
        }
    }
    return p;
}

}  // namespace

int CTokenizer::SkipToDirective(CToken& token) {
    if (m_bytes == nullptr || m_mode != 1) {
        return NextToken(token);
    }
    CBufferReader reader(m_bytes->Cursor(), m_bytes->End());
    CLexer<CBufferReader> lexer(reader, token, m_line, m_column, m_tokenLine, m_mode);
    // After a token, within its line, unless that token (a literal) ended its line.
    bool atItem = m_column == -1;
    for (;;) {
        bool crossed = false;
        reader.SetCursor(SkipPlainLines(reader.Cursor(), reader.End(), &m_line, atItem, &crossed));
        if (crossed) {
            m_column = -1;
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
