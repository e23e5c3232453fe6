#include "scan/exact_reduce.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/disk_interface.h"

namespace exact {

namespace {

bool IsIdentStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}

bool IsIdentChar(unsigned char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Line numbers and counts stop at INT_MAX rather than overflow: a file with more lines than
// that reports INT_MAX as its line count and as the line of everything past it.
int AddLines(int lines, size_t more) {
    return more > static_cast<size_t>(INT_MAX - lines) ? INT_MAX : lines + static_cast<int>(more);
}

bool IsHorizontalSpace(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r';
}

// Removes backslash-newline splices; spliceLines gets, for each removed line feed, the
// offset in the result where it stood, so physical line numbers can be recovered.
std::string RemoveSplices(std::string bytes, std::vector<size_t>& spliceAt) {
    if (std::memchr(bytes.data(), '\\', bytes.size()) == nullptr) {
        return bytes;
    }
    std::string out;
    out.reserve(bytes.size());
    const char* const data = bytes.data();
    const size_t size = bytes.size();
    size_t i = 0;
    while (i < size) {
        const void* backslash = std::memchr(data + i, '\\', size - i);
        const size_t at = backslash == nullptr
                              ? size
                              : static_cast<size_t>(static_cast<const char*>(backslash) - data);
        out.append(data + i, at - i);
        if (at == size) {
            break;
        }
        size_t j = at + 1;
        // Trailing blanks before the line feed still splice, as GCC allows with a warning.
        while (j < size && (data[j] == ' ' || data[j] == '\t' || data[j] == '\r')) {
            ++j;
        }
        if (j < size && data[j] == '\n') {
            spliceAt.push_back(out.size());
            i = j + 1;
            continue;
        }
        out += '\\';
        i = at + 1;
    }
    return out;
}

const char* SkipQuoted(const char* p, const char* end, char quote) {
    ++p;
    while (p < end && *p != quote && *p != '\n') {
        if (*p == '\\' && p + 1 < end && p[1] != '\n') {
            ++p;
        }
        ++p;
    }
    return p < end && *p == quote ? p + 1 : p;
}

// p at the '"' of R"delim( ... )delim". Returns past the literal, or past the line when the
// literal is malformed.
const char* SkipRawString(const char* p, const char* end) {
    const char* delimStart = p + 1;
    const char* q = delimStart;
    while (q < end && *q != '(' && q - delimStart <= 16) {
        if (*q == ' ' || *q == ')' || *q == '\\' || *q == '\n' || *q == '"') {
            return SkipQuoted(p, end, '"');
        }
        ++q;
    }
    if (q >= end || *q != '(') {
        return SkipQuoted(p, end, '"');
    }
    std::string closing = ")";
    closing.append(delimStart, q);
    closing += '"';
    const char* found = std::search(q + 1, end, closing.begin(), closing.end());
    return found == end ? end : found + closing.size();
}

bool IsStringPrefix(std::string_view word, bool& raw, bool cxx) {
    raw = cxx && !word.empty() && word.back() == 'R';
    std::string_view base = raw ? word.substr(0, word.size() - 1) : word;
    return base.empty() || base == "L" || base == "u" || base == "U" || base == "u8";
}

const std::string_view kPunctuators[] = {
    "%:%:", "...", "<<=", ">>=", "<=>", "->*", "##", "%:", "<:", ":>", "<%", "%>", "->", "++", "--",
    "<<",   ">>",  "<=",  ">=",  "==",  "!=",  "&&", "||", "*=", "/=", "%=", "+=", "-=", "&=", "^=",
    "|=",   "::",  ".*",  "#",   "(",   ")",   "[",  "]",  "{",  "}",  ".",  ",",  ";",  ":",  "?",
    "+",    "-",   "*",   "/",   "%",   "^",   "&",  "|",  "~",  "!",  "=",  "<",  ">"};

std::string_view DigraphSpelling(std::string_view text) {
    if (text == "%:") {
        return "#";
    }
    if (text == "%:%:") {
        return "##";
    }
    if (text == "<:") {
        return "[";
    }
    if (text == ":>") {
        return "]";
    }
    if (text == "<%") {
        return "{";
    }
    if (text == "%>") {
        return "}";
    }
    return text;
}

// Skips blanks and comments on the current line; block comments may run over line ends.
// Returns the first position that is neither; sets spaced when something was skipped.
const char* SkipSpace(const char* p, const char* end, bool& spaced) {
    while (p < end) {
        if (IsHorizontalSpace(*p)) {
            ++p;
            spaced = true;
            continue;
        }
        if (*p == '/' && p + 1 < end && p[1] == '*') {
            const char* close = p + 2;
            while (close + 1 < end && !(close[0] == '*' && close[1] == '/')) {
                ++close;
            }
            p = close + 1 < end ? close + 2 : end;
            spaced = true;
            continue;
        }
        if (*p == '/' && p + 1 < end && p[1] == '/') {
            while (p < end && *p != '\n') {
                ++p;
            }
            return p;
        }
        return p;
    }
    return p;
}

EDirective DirectiveKind(std::string_view name, bool& known) {
    static const struct {
        const char* name;
        EDirective kind;
    } kNames[] = {{"include", D_INCLUDE},   {"include_next", D_INCLUDE_NEXT},
                  {"import", D_IMPORT},     {"define", D_DEFINE},
                  {"undef", D_UNDEF},       {"if", D_IF},
                  {"ifdef", D_IFDEF},       {"ifndef", D_IFNDEF},
                  {"elif", D_ELIF},         {"elifdef", D_ELIFDEF},
                  {"elifndef", D_ELIFNDEF}, {"else", D_ELSE},
                  {"endif", D_ENDIF},       {"line", D_LINE},
                  {"pragma", D_PRAGMA},     {"error", D_ERROR}};
    for (const auto& row : kNames) {
        if (name == row.name) {
            known = true;
            return row.kind;
        }
    }
    known = false;
    return D_PRAGMA;
}

bool IsConditionalStart(EDirective kind) {
    return kind == D_IF || kind == D_IFDEF || kind == D_IFNDEF;
}

bool IsConditionalMiddle(EDirective kind) {
    return kind == D_ELIF || kind == D_ELIFDEF || kind == D_ELIFNDEF || kind == D_ELSE;
}

// The parameter list after "(" up to and past its ")"; false when malformed.
bool ParseParameters(const CPPToken* tokens, uint32_t count, uint32_t& i, CMacro& macro) {
    for (;;) {
        if (i >= count) {
            return false;
        }
        const CPPToken& t = tokens[i++];
        if (t.text == "...") {
            macro.variadic = true;
            macro.params.push_back("__VA_ARGS__");
        } else if (t.kind == T_IDENT) {
            macro.params.push_back(t.text);
            if (i < count && tokens[i].text == "...") {
                macro.variadic = true;
                ++i;
            }
        } else {
            return false;
        }
        if (i >= count) {
            return false;
        }
        const std::string_view sep = tokens[i++].text;
        if (sep == ")") {
            return true;
        }
        if (sep != "," || macro.variadic) {
            return false;
        }
    }
}

// FNV-1a over the definition's parts with two offsets; each part ends with a byte that no
// spelling holds, so "a" "bc" and "ab" "c" differ.
void HashMacro(CMacro& macro) {
    uint64_t a = 0xcbf29ce484222325ull;
    uint64_t b = 0x84222325cbf29ce4ull;
    const auto add = [&](std::string_view bytes, uint8_t tag) {
        for (const char c : bytes) {
            a = (a ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
            b = (b ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
            b ^= b >> 29;
        }
        a = (a ^ tag) * 0x100000001b3ull;
        b = ((b ^ tag) * 0x100000001b3ull) ^ (b >> 31);
    };
    add(macro.name, 0xF0);
    add(macro.functionLike ? "f" : "o", macro.variadic ? 0xF1 : 0xF2);
    for (const std::string_view param : macro.params) {
        add(param, 0xF3);
    }
    for (const CPPToken& token : macro.body) {
        add(token.text, static_cast<uint8_t>(0x80 | (token.kind << 1) | (token.flags & F_SPACE)));
    }
    macro.hash[0] = a;
    macro.hash[1] = b;
}

// Parses a #define's tokens into macro; false when the definition is malformed.
bool ParseDefine(const CPPToken* tokens, uint32_t count, CMacro& macro) {
    if (count == 0 || tokens[0].kind != T_IDENT) {
        return false;
    }
    macro.name = tokens[0].text;
    macro.nameId = tokens[0].id;
    uint32_t i = 1;
    if (i < count && tokens[i].text == "(" && (tokens[i].flags & F_SPACE) == 0) {
        macro.functionLike = true;
        ++i;
        if (i < count && tokens[i].text == ")") {
            ++i;
        } else if (!ParseParameters(tokens, count, i, macro)) {
            return false;
        }
    }
    macro.body.assign(tokens + i, tokens + count);
    if (!macro.body.empty()) {
        macro.body.front().flags &= static_cast<uint8_t>(~F_SPACE);
    }
    macro.id = NextMacroId();
    HashMacro(macro);
    return true;
}

// The text of a file read in pieces, with line splices removed, as a window that moves
// on: the bytes from Base on. A backslash whose splice cannot be told before the next
// piece waits for it.
class CPieceText {
public:
    CPieceText(platform::CDiskFile& file, size_t piece, std::vector<size_t>& spliceAt, int& lines)
        : m_file(file), m_piece(std::max<size_t>(piece, 1)), m_spliceAt(spliceAt), m_lines(lines) {}

    const std::string& Window() const { return m_window; }
    size_t Base() const { return m_base; }
    bool Ended() const { return m_ended; }
    bool Failed() const { return m_failed; }

    // Drops the window's first done bytes and reads at least a piece, and at least as
    // many bytes as the window then holds, unless the file ends first.
    void ReadMore(size_t done) {
        m_window.erase(0, done);
        m_base += done;
        const size_t want = std::max(m_piece, m_window.size());
        std::string raw = std::move(m_held);
        m_held.clear();
        const size_t start = raw.size();
        raw.resize(start + want);
        size_t got = 0;
        while (got < want) {
            const int64_t n = m_file.Read(raw.data() + start + got, want - got);
            if (n <= 0) {
                m_ended = true;
                m_failed = n < 0;
                break;
            }
            got += static_cast<size_t>(n);
        }
        raw.resize(start + got);
        m_lines =
            AddLines(m_lines, static_cast<size_t>(std::count(
                                  raw.begin() + static_cast<ptrdiff_t>(start), raw.end(), '\n')));
        if (!m_ended) {
            HoldOpenSplice(raw);
        }
        std::vector<size_t> splices;
        const std::string text = RemoveSplices(std::move(raw), splices);
        for (const size_t at : splices) {
            m_spliceAt.push_back(m_base + m_window.size() + at);
        }
        m_window += text;
    }

private:
    // A backslash followed by nothing but blanks up to the piece's end may splice with a
    // line feed in the next piece: it waits for that piece.
    void HoldOpenSplice(std::string& raw) {
        size_t i = raw.size();
        while (i > 0 && (raw[i - 1] == ' ' || raw[i - 1] == '\t' || raw[i - 1] == '\r')) {
            --i;
        }
        if (i > 0 && raw[i - 1] == '\\') {
            m_held.assign(raw, i - 1, std::string::npos);
            raw.resize(i - 1);
        }
    }

    platform::CDiskFile& m_file;
    size_t m_piece;
    std::vector<size_t>& m_spliceAt;
    int& m_lines;
    std::string m_window;
    std::string m_held;  // raw bytes waiting for the next piece
    size_t m_base = 0;
    bool m_ended = false;
    bool m_failed = false;
};

class CReducer {
public:
    CReducer(CReducedFile& out, bool cxx) : m_out(out), m_cxx(cxx) {}

    void Run(std::string bytes) {
        m_out.lines = AddLines(m_out.lines,
                               static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')));
        m_out.text = RemoveSplices(std::move(bytes), m_spliceAt);
        const char* begin = m_out.text.data();
        const char* end = begin + m_out.text.size();
        const char* p = begin;
        if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
            p += 3;
        }
        m_begin = begin;
        while (p < end) {
            p = Step(p, end);
        }
        Finish();
    }

    // As Run over the file's bytes, read piece bytes at a time: only a window of the text
    // is held, and the tokens of directives keep copies of their text in extra.
    bool RunInPieces(platform::CDiskFile& file, size_t piece) {
        CPieceText text(file, piece, m_spliceAt, m_out.lines);
        while (!text.Ended() && text.Window().size() < 3) {
            text.ReadMore(0);
        }
        size_t at = text.Window().compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        for (;;) {
            const std::string& window = text.Window();
            m_begin = window.data();
            m_base = text.Base();
            const char* const end = window.data() + window.size();
            const char* p = window.data() + at;
            // A step that comes near the window's end may read differently once more is
            // held: it is undone and taken again with more.
            bool undone = false;
            while (p < end) {
                const CMark mark = Mark();
                const char* next = Step(p, end);
                if (!text.Ended() && end - next < kStepMargin) {
                    Undo(mark);
                    undone = true;
                    break;
                }
                KeepTexts(mark, window.data(), end);
                p = next;
            }
            if (!undone && text.Ended()) {
                break;
            }
            const auto done = static_cast<size_t>(p - window.data());
            CountLinesTo(m_base + done);
            // Drop what is done; read at least as much again as a step needs, so a step
            // longer than a piece is taken again only a few times.
            text.ReadMore(done);
            at = 0;
        }
        Finish();
        return !text.Failed();
    }

private:
    // Bytes a step may look past where it ends; every scan that would look further runs to
    // the window's end.
    static constexpr ptrdiff_t kStepMargin = 64;

    struct CMark {
        size_t tokens, directives, macros, extra, spliceIndex, lineCursor, textAt;
        int line;
        bool textBeforeFirst;
    };

    // One line, or a directive, or what lies between lines; returns where the next begins.
    const char* Step(const char* p, const char* end) {
        bool spaced = false;
        p = SkipSpace(p, end, spaced);
        if (p >= end) {
            return end;
        }
        if (*p == '\n') {
            return p + 1;
        }
        if (*p == '#' || (p + 1 < end && p[0] == '%' && p[1] == ':' &&
                          !(p + 3 < end && p[2] == '%' && p[3] == ':'))) {
            return Directive(p, end);
        }
        return TextLine(p, end);
    }

    void Finish() {
        LinkConditionals();
        FindGuard();
        if (!m_out.guard.empty()) {
            m_out.guardId = InternName(m_out.guard);
        }
    }

    CMark Mark() const {
        return {m_out.tokens.size(),
                m_out.directives.size(),
                m_out.macros.size(),
                m_out.extra.size(),
                m_spliceIndex,
                m_lineCursor,
                m_textAt,
                m_line,
                m_textBeforeFirst};
    }

    void Undo(const CMark& mark) {
        m_out.tokens.resize(mark.tokens);
        m_out.directives.resize(mark.directives);
        m_out.macros.resize(mark.macros);
        m_out.extra.resize(mark.extra);
        m_spliceIndex = mark.spliceIndex;
        m_lineCursor = mark.lineCursor;
        m_textAt = mark.textAt;
        m_line = mark.line;
        m_textBeforeFirst = mark.textBeforeFirst;
    }

    // The texts that the step's tokens and macros take from the window, copied into extra,
    // since the window moves on.
    void KeepTexts(const CMark& mark, const char* begin, const char* end) {
        const char* low = end;
        const char* high = begin;
        auto widen = [&](std::string_view text) {
            if (text.data() >= begin && text.data() < end) {
                low = std::min(low, text.data());
                high = std::max(high, text.data() + text.size());
            }
        };
        for (size_t i = mark.tokens; i < m_out.tokens.size(); ++i) {
            widen(m_out.tokens[i].text);
        }
        if (low >= high) {
            return;
        }
        const std::string& kept = m_out.extra.emplace_back(low, high);
        auto move = [&](std::string_view& text) {
            if (text.data() >= low && text.data() < high) {
                text = std::string_view(kept.data() + (text.data() - low), text.size());
            }
        };
        for (size_t i = mark.tokens; i < m_out.tokens.size(); ++i) {
            move(m_out.tokens[i].text);
        }
        for (size_t i = mark.macros; i < m_out.macros.size(); ++i) {
            CMacro& macro = m_out.macros[i];
            move(macro.name);
            for (std::string_view& param : macro.params) {
                move(param);
            }
            for (CPPToken& token : macro.body) {
                move(token.text);
            }
        }
    }

    // Counts the line feeds up to offset, so that the bytes before it can be dropped.
    void CountLinesTo(size_t offset) {
        const char* from = m_begin + (m_lineCursor - m_base);
        const char* to = m_begin + (offset - m_base);
        if (from < to) {
            m_line = AddLines(m_line, static_cast<size_t>(std::count(from, to, '\n')));
            m_lineCursor = offset;
        }
    }

    int LineOf(const char* p) {
        const size_t offset = m_base + static_cast<size_t>(p - m_begin);
        const char* from = m_begin + (m_lineCursor - m_base);
        if (from < p) {
            m_line = AddLines(m_line, static_cast<size_t>(std::count(from, p, '\n')));
        }
        m_lineCursor = offset;
        while (m_spliceIndex < m_spliceAt.size() && m_spliceAt[m_spliceIndex] <= offset) {
            ++m_spliceIndex;
        }
        return AddLines(m_line, m_spliceIndex);
    }

    // Lexes tokens to the end of the line into m_out.tokens. headerAfter: the token index
    // after which a '<' starts a header name (an include's argument); hasInclude: '<' right
    // after "__has_include(" starts one too.
    const char* LexLine(const char* p, const char* end, bool includeLine, bool ifLine) {
        bool spaced = false;
        size_t lineStart = m_out.tokens.size();
        for (;;) {
            p = SkipSpace(p, end, spaced);
            if (p >= end || *p == '\n') {
                return p;
            }
            CPPToken token;
            const size_t n = m_out.tokens.size() - lineStart;
            bool header = *p == '<' && ((includeLine && n == 0) ||
                                        (ifLine && n >= 2 && IsHasIncludeOpen(lineStart)));
            if (header) {
                const char* close = p + 1;
                while (close < end && *close != '>' && *close != '\n') {
                    ++close;
                }
                if (close < end && *close == '>') {
                    token.text = std::string_view(p, static_cast<size_t>(close + 1 - p));
                    token.kind = T_HEADER;
                    p = close + 1;
                } else {
                    header = false;
                }
            }
            if (!header) {
                p = LexToken(p, end, token, m_cxx);
            }
            if (token.kind == T_PUNCT) {
                const std::string_view spelling = DigraphSpelling(token.text);
                if (spelling.data() != token.text.data()) {
                    token.text = spelling;
                }
            }
            token.flags = spaced ? F_SPACE : 0;
            spaced = false;
            if (token.kind == T_IDENT) {
                token.id = InternName(token.text);
            }
            m_out.tokens.push_back(token);
        }
    }

    bool IsHasIncludeOpen(size_t lineStart) const {
        const size_t last = m_out.tokens.size() - 1;
        if (last < lineStart + 1 || m_out.tokens[last].text != "(") {
            return false;
        }
        const std::string_view name = m_out.tokens[last - 1].text;
        return name == "__has_include" || name == "__has_include_next";
    }

    const char* Directive(const char* hash, const char* end) {
        const int line = LineOf(hash);
        const char* p = hash + (*hash == '#' ? 1 : 2);
        bool spaced = false;
        p = SkipSpace(p, end, spaced);
        if (p >= end || *p == '\n' || !IsIdentStart(static_cast<unsigned char>(*p))) {
            return SkipLine(p, end);  // the null directive, or "# 33 file" line markers
        }
        const char* nameStart = p;
        while (p < end && IsIdentChar(static_cast<unsigned char>(*p))) {
            ++p;
        }
        bool known = false;
        const EDirective kind =
            DirectiveKind(std::string_view(nameStart, static_cast<size_t>(p - nameStart)), known);
        if (!known) {
            return SkipLine(p, end);
        }
        CDirective d;
        d.kind = kind;
        d.line = line;
        d.first = static_cast<uint32_t>(m_out.tokens.size());
        if (kind == D_ERROR) {
            p = SkipLine(p, end);
        } else {
            const bool includeLine =
                kind == D_INCLUDE || kind == D_INCLUDE_NEXT || kind == D_IMPORT;
            const bool ifLine = kind == D_IF || kind == D_ELIF;
            p = LexLine(p, end, includeLine, ifLine);
        }
        d.count = static_cast<uint32_t>(m_out.tokens.size()) - d.first;
        if (kind == D_DEFINE) {
            CMacro macro;
            if (ParseDefine(m_out.tokens.data() + d.first, d.count, macro)) {
                d.macro = static_cast<int32_t>(m_out.macros.size());
                m_out.macros.push_back(std::move(macro));
            }
        }
        m_out.directives.push_back(d);
        return p;
    }

    const char* SkipLine(const char* p, const char* end) {
        const char* lf =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        return lf == nullptr ? end : lf;
    }

    // Passes over a line of text, noting that text stood here and any _Pragma operators.
    const char* TextLine(const char* p, const char* end) {
        m_textAt = m_out.directives.size();
        if (m_out.directives.empty()) {
            m_textBeforeFirst = true;
        }
        while (p < end && *p != '\n') {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\'') {
                p = SkipQuoted(p, end, static_cast<char>(c));
                continue;
            }
            if (c == '/' && p + 1 < end && (p[1] == '*' || p[1] == '/')) {
                bool spaced = false;
                p = SkipSpace(p, end, spaced);
                continue;
            }
            if (IsDigit(c) ||
                (c == '.' && p + 1 < end && IsDigit(static_cast<unsigned char>(p[1])))) {
                CPPToken number;
                p = LexToken(p, end, number, m_cxx);
                continue;
            }
            if (IsIdentStart(c)) {
                const char* start = p;
                while (p < end && IsIdentChar(static_cast<unsigned char>(*p))) {
                    ++p;
                }
                const std::string_view word(start, static_cast<size_t>(p - start));
                bool raw = false;
                if (p < end && (*p == '"' || *p == '\'') && IsStringPrefix(word, raw, m_cxx)) {
                    p = raw && *p == '"' ? SkipRawString(p, end) : SkipQuoted(p, end, *p);
                    continue;
                }
                if (word == "_Pragma") {
                    p = PragmaOperator(start, p, end);
                }
                continue;
            }
            ++p;
        }
        return p;
    }

    // _Pragma ( "text" ): recorded with its string when written out on one line.
    const char* PragmaOperator(const char* start, const char* p, const char* end) {
        const size_t mark = m_out.tokens.size();
        const char* q = p;
        bool spaced = false;
        CPPToken t;
        q = SkipSpace(q, end, spaced);
        if (q >= end || *q != '(') {
            return p;
        }
        q = SkipSpace(q + 1, end, spaced);
        if (q >= end || (*q != '"' && *q != 'L')) {
            return p;
        }
        q = LexToken(q, end, t);
        if (t.kind != T_STRING) {
            return p;
        }
        const char* after = SkipSpace(q, end, spaced);
        if (after >= end || *after != ')') {
            return p;
        }
        CDirective d;
        d.kind = D_PRAGMA_OPERATOR;
        d.line = LineOf(start);
        d.first = static_cast<uint32_t>(mark);
        d.count = 1;
        m_out.tokens.push_back(t);
        m_out.directives.push_back(d);
        m_textAt = m_out.directives.size();
        return after + 1;
    }

    void LinkConditionals() {
        std::vector<int32_t> open;
        auto& ds = m_out.directives;
        for (size_t i = 0; i < ds.size(); ++i) {
            const EDirective kind = ds[i].kind;
            if (IsConditionalStart(kind)) {
                open.push_back(static_cast<int32_t>(i));
            } else if (IsConditionalMiddle(kind) && !open.empty()) {
                ds[static_cast<size_t>(open.back())].next = static_cast<int32_t>(i);
                open.back() = static_cast<int32_t>(i);
            } else if (kind == D_ENDIF && !open.empty()) {
                ds[static_cast<size_t>(open.back())].next = static_cast<int32_t>(i);
                open.pop_back();
            }
        }
    }

    // A guard: the first directive "#ifndef X" or "#if !defined X", its #endif the last
    // directive with no #else or #elif between, and no text outside them.
    void FindGuard() {
        const auto& ds = m_out.directives;
        if (ds.empty() || m_textBeforeFirst || m_textAt == ds.size()) {
            return;
        }
        const CDirective& first = ds.front();
        if (first.next != static_cast<int32_t>(ds.size() - 1) || ds.back().kind != D_ENDIF) {
            return;
        }
        const CPPToken* t = m_out.Tokens(first);
        if (first.kind == D_IFNDEF && first.count == 1 && t[0].kind == T_IDENT) {
            m_out.guard = t[0].text;
            return;
        }
        if (first.kind != D_IF || first.count < 3 || t[0].text != "!" || t[1].text != "defined") {
            return;
        }
        if (first.count == 3 && t[2].kind == T_IDENT) {
            m_out.guard = t[2].text;
        } else if (first.count == 5 && t[2].text == "(" && t[3].kind == T_IDENT &&
                   t[4].text == ")") {
            m_out.guard = t[3].text;
        }
    }

    CReducedFile& m_out;
    bool m_cxx;
    std::vector<size_t> m_spliceAt;
    size_t m_spliceIndex = 0;
    const char* m_begin = nullptr;
    size_t m_base = 0;  // offset in the text of m_begin: nonzero when read in pieces
    size_t m_lineCursor = 0;
    int m_line = 1;
    bool m_textBeforeFirst = false;
    size_t m_textAt = static_cast<size_t>(-1);  // directives before the last text line
};

}  // namespace

uint32_t InternName(std::string_view name) {
    // Never destroyed: the table lives as long as the process, and taking apart some
    // hundred thousand names one by one at exit would only delay the exit.
    struct CTable {
        std::mutex mutex;
        std::deque<std::string> storage;
        std::unordered_map<std::string_view, uint32_t> ids;
    };
    static CTable* const table = new CTable;
    std::lock_guard<std::mutex> lock(table->mutex);
    auto it = table->ids.find(name);
    if (it != table->ids.end()) {
        return it->second;
    }
    table->storage.emplace_back(name);
    const uint32_t id = static_cast<uint32_t>(table->ids.size()) + 1;
    table->ids.emplace(table->storage.back(), id);
    return id;
}

uint32_t NextMacroId() {
    static std::atomic<uint32_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

const char* LexToken(const char* p, const char* end, CPPToken& token, bool cxx) {
    const char* start = p;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (IsDigit(c) || (c == '.' && p + 1 < end && IsDigit(static_cast<unsigned char>(p[1])))) {
        ++p;
        while (p < end) {
            const unsigned char d = static_cast<unsigned char>(*p);
            if ((d == 'e' || d == 'E' || d == 'p' || d == 'P') && p + 1 < end &&
                (p[1] == '+' || p[1] == '-')) {
                p += 2;
            } else if (cxx && d == '\'' && p + 1 < end &&
                       IsIdentChar(static_cast<unsigned char>(p[1]))) {  // 1'000'000
                p += 2;
            } else if (IsIdentChar(d) || d == '.') {
                ++p;
            } else {
                break;
            }
        }
        token.kind = T_NUMBER;
    } else if (IsIdentStart(c)) {
        while (p < end && IsIdentChar(static_cast<unsigned char>(*p))) {
            ++p;
        }
        token.kind = T_IDENT;
        bool raw = false;
        const std::string_view word(start, static_cast<size_t>(p - start));
        if (p < end && (*p == '"' || *p == '\'') && IsStringPrefix(word, raw, cxx)) {
            token.kind = *p == '"' ? T_STRING : T_CHAR;
            p = raw && *p == '"' ? SkipRawString(p, end) : SkipQuoted(p, end, *p);
        }
    } else if (c == '"' || c == '\'') {
        p = SkipQuoted(p, end, static_cast<char>(c));
        token.kind = c == '"' ? T_STRING : T_CHAR;
        if (p[-1] != static_cast<char>(c) || p - start < 2) {
            token.kind = T_OTHER;  // unterminated
        }
    } else {
        token.kind = T_OTHER;
        for (const std::string_view punct : kPunctuators) {
            const size_t n = punct.size();
            if (punct[0] == *p && static_cast<size_t>(end - p) >= n &&
                std::memcmp(p, punct.data(), n) == 0) {
                token.kind = T_PUNCT;
                p += n;
                break;
            }
        }
        if (token.kind == T_OTHER) {
            ++p;
        }
    }
    token.text = std::string_view(start, static_cast<size_t>(p - start));
    return p;
}

void Reduce(std::string bytes, CReducedFile& out, bool cxx) {
    CReducer reducer(out, cxx);
    reducer.Run(std::move(bytes));
}

bool ReduceInPieces(platform::CDiskFile& file, size_t piece, CReducedFile& out, bool cxx) {
    CReducer reducer(out, cxx);
    return reducer.RunInPieces(file, piece);
}

}  // namespace exact
