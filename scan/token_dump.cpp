/*
 * Renders what a tokenizer reads as plain text, so that two readings can be compared as strings.
 * One entry point lists tokens one after another; the other moves from directive to directive and
 * renders only the tokens read there, with the counters after each. Both share the helpers for
 * kind, text and flags, and both return the tokenizer to mode 1 after each read they switch modes
 * for.
 */
#include "scan/token_dump.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "scan/tokenizer.h"

namespace {

std::string KindName(int kind) {
    switch (kind) {
        case TK_OTHER:
            return "other";
        case TK_EOF:
            return "eof";
        case TK_IDENTIFIER:
            return "id";
        case TK_STRING:
            return "str";
        case TK_HEADER_NAME:
            return "hdr";
        case TK_INTEGER:
            return "int";
        case TK_FLOAT:
            return "float";
        case TK_CHAR:
            return "char";
        default:
            return std::to_string(kind);
    }
}

std::string Printable(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        // Where char is signed, formatting byte 0xE9 without the cast would print FFFFFFE9 instead
        // of E9.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string FlagLetters(uint32_t flags) {
    static const struct {
        uint32_t bit;
        char letter;
    } kLetters[] = {{TF_CONSTANT, 'C'},    {TF_HEX, 'H'},           {TF_OCTAL, 'O'},
                    {TF_LONG_DOUBLE, 'L'}, {TF_UNSIGNED_LONG, 'U'}, {TF_FLOAT_SUFFIX, 'F'}};
    std::string out;
    for (const auto& l : kLetters) {
        if (flags & l.bit) {
            out += l.letter;
        }
    }
    // 0x10 has the constant and hex bits, so it ends up as int:0x10/CH; with no listed bit there
    // is no slash.
    return out.empty() ? out : "/" + out;
}

bool IsInclude(const CToken& token) {
    return token.kind == TK_IDENTIFIER && std::strcmp(token.text, "include") == 0;
}

}  // namespace

// Running into maxTokens leaves both reachedEof and failed false, which tells a cut-off dump from
// the other endings.
CTokenDump DumpTokens(CTokenizer& tokenizer, const CTokenDumpOptions& options) {
    CTokenDump dump;
    CToken token;
    bool include = false;
    for (size_t n = 0; n < options.maxTokens; ++n) {
        // In mode 0 '<' opens a header name and a quoted name keeps its backslashes, so "a\b.h" is
        // not read as an escape.
        tokenizer.SetMode(include ? 0 : 1);
        const int code = tokenizer.NextToken(token);
        tokenizer.SetMode(1);
        if (code != 0 || token.text[CToken::kTextSize - 1] != '\0') {
            dump.failed = true;
            return dump;
        }
        if (n > 0) {
            dump.text += options.separator;
        }
        if (options.positions) {
            dump.text += std::to_string(tokenizer.GetLine()) + "." +
                         std::to_string(tokenizer.GetColumn()) + " ";
        }
        dump.text += KindName(token.kind) + ":" + Printable(token.text) + FlagLetters(token.flags);
        if (token.kind == TK_EOF) {
            dump.reachedEof = true;
            return dump;
        }
        include = IsInclude(token);
    }
    return dump;
}

std::string DumpDirectiveReads(CTokenizer& tokenizer, std::string_view choices,
                               size_t maxDirectives) {
    std::string dump;
    CToken token;
    size_t directives = 0;
    auto take = [&](int mode) {
        tokenizer.SetMode(mode);
        tokenizer.NextToken(token);
        // SkipToDirective skips only in mode 1; in any other mode it just reads the next token.
        tokenizer.SetMode(1);
        // Appended piece by piece: GCC 12 at -O3 misreads `" " + std::to_string(...)` as an
        // overlapping copy and warns.
        dump += ' ';
        dump += std::to_string(tokenizer.GetLine());
        dump += '.';
        dump += std::to_string(tokenizer.GetColumn());
        dump += ' ';
        dump += KindName(token.kind);
        dump += ':';
        dump += Printable(token.text);
        dump += FlagLetters(token.flags);
    };
    tokenizer.NextToken(token);
    while (token.kind != TK_EOF && directives < maxDirectives) {
        // The token may come from the previous directive's reads: with a lone # above a #include
        // line, take returns the second #, at column 0, and it must be handled here, not skipped.
        if (token.kind != TK_HASH || tokenizer.GetColumn() != 0) {
            tokenizer.SkipToDirective(token);
            continue;
        }
        dump += '#';
        dump += std::to_string(tokenizer.GetLine());
        dump += ':';
        take(1);
        if (IsInclude(token)) {
            take(0);
        }
        // A byte of 10 gives 10 % 8 = 2 extra reads; the cast keeps bytes above 127 from giving a
        // negative count.
        const int extra =
            choices.empty() ? 0
                            : static_cast<unsigned char>(choices[directives % choices.size()]) % 8;
        ++directives;
        for (int i = 0; i < extra && token.kind != TK_EOF; ++i) {
            take(1);
        }
        dump += "\n";
    }
    // The last token decides, not the count: a final permitted directive that read up to TK_EOF
    // still gets the end line.
    if (token.kind != TK_EOF) {
        return dump + "stopped\n";
    }
    return dump + "end " + std::to_string(tokenizer.GetLine()) + "\n";
}
