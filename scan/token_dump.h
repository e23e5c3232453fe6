// A readable rendering of a token stream, for the tests, benchmarks and fuzz targets that
// compare what the tokenizer makes of some bytes.
//
// The tokenizer is driven as the scanner drives it: the token after the identifier
// "include" is read in header-name mode. Not here: any reading the scanner itself does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CTokenizer;

struct CTokenDumpOptions {
    bool positions = false;  // prefix each token with "line.column " as read after it
    size_t maxTokens = 1000;
    char separator = ' ';  // between tokens; a line feed in a token's text is shown as \n
};

struct CTokenDump {
    // "kind:text/flags" per token: kinds with a name by name ("id", "int", ...), the others
    // by number; control and non-ASCII bytes of the text as \n, \r or \xNN; the flags as
    // letters (C constant, H hex, O octal, L long double, U unsigned long, F float suffix).
    std::string text;
    bool reachedEof = false;  // the dump ended at TK_EOF
    // NextToken failed or left a token's text unterminated; the dump stops there.
    bool failed = false;
};

// Reads from the attached source until TK_EOF, a failure or maxTokens tokens.
CTokenDump DumpTokens(CTokenizer& tokenizer, const CTokenDumpOptions& options = {});

// Reads as the scanner does, passing over what is not a directive with SkipToDirective and
// reading each directive's tokens, the one after "include" in header-name mode, then as
// many more as choices says (each directive takes the next byte of choices, cycled: a
// number of extra tokens, 0-7, so that reads run past the directive's line). Renders every
// token a directive read and the counters after it, and the line at the end. Stops after
// maxDirectives directives. Two tokenizers over the same bytes must give the same text.
std::string DumpDirectiveReads(CTokenizer& tokenizer, std::string_view choices,
                               size_t maxDirectives);
