// A source file reduced to what preprocessing needs from it: its directive lines as
// pp-tokens, each conditional linked to its next #elif, #else or #endif, each #define
// parsed once into a macro, the include guard if the file has one, and its line count.
// Text lines leave nothing behind but `_Pragma("...")` operators, and whether any text
// stands before the first or after the last directive (which rules out a guard).
//
// Tokens point into the reduced file's own text, so a reduction stays valid as long as it
// lives. Not here: expansion and evaluation, which depend on the macros in force.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class CDiskFile;
}

namespace exact {

enum ETokenKind : uint8_t {
    T_IDENT,
    T_NUMBER,
    T_CHAR,
    T_STRING,
    T_HEADER,  // <name> after #include or inside __has_include(
    T_PUNCT,
    T_OTHER,
    T_PLACEMARKER,  // an empty argument during expansion
};

constexpr uint8_t F_SPACE = 1;  // whitespace or a comment came before the token

struct CPPToken {
    std::string_view text;
    uint8_t kind = T_OTHER;
    uint8_t flags = 0;
    uint32_t id = 0;  // identifiers: the name's InternName id
};

// A process-wide id for a name, from 1, the same for equal names. Thread-safe. Macro
// tables index by it, so a lookup costs no hashing.
uint32_t InternName(std::string_view name);

struct CMacro {
    std::string_view name;
    uint32_t nameId = 0;
    bool functionLike = false;
    bool variadic = false;
    std::vector<std::string_view> params;  // a variadic macro's last one is its name for
                                           // the rest ("__VA_ARGS__" unless named)
    std::vector<CPPToken> body;
    uint32_t id = 0;  // unique for the process, so hide sets can name it
    // Two independent hashes of everything above but the ids: equal definitions hash alike
    // wherever they were read, so a macro table's contents can be compared by hash.
    uint64_t hash[2] = {0, 0};
};

enum EDirective : uint8_t {
    D_INCLUDE,
    D_INCLUDE_NEXT,
    D_IMPORT,
    D_DEFINE,
    D_UNDEF,
    D_IF,
    D_IFDEF,
    D_IFNDEF,
    D_ELIF,
    D_ELIFDEF,
    D_ELIFNDEF,
    D_ELSE,
    D_ENDIF,
    D_LINE,
    D_PRAGMA,
    D_ERROR,
    D_PRAGMA_OPERATOR,  // _Pragma("...") in text; the token is its string
};

struct CDirective {
    EDirective kind = D_PRAGMA;
    int line = 0;  // physical line of the '#', from 1
    uint32_t first = 0;
    uint32_t count = 0;  // tokens after the directive's name
    // Conditionals: the index of the next #elif, #else or #endif of the same #if; -1 when
    // the file ends first.
    int32_t next = -1;
    int32_t macro = -1;  // #define: index in macros; -1 when the definition is malformed
};

struct CReducedFile {
    std::string text;               // the file with line splices removed (read whole)
    std::deque<std::string> extra;  // spellings that needed rewriting (digraphs), and the
                                    // texts of directive lines of a file read in pieces
    std::vector<CPPToken> tokens;
    std::vector<CDirective> directives;
    std::deque<CMacro> macros;
    std::string_view guard;  // the include guard's name; empty: none
    uint32_t guardId = 0;
    int lines = 1;  // one more than the line feeds

    const CPPToken* Tokens(const CDirective& d) const { return tokens.data() + d.first; }
};

// Reduces bytes (a file's whole contents). Never fails: malformed lines reduce to what
// can be read of them. Raw string literals exist in C++ only: in C, R"( is a name and a
// string, and a directive may follow on the next line.
void Reduce(std::string bytes, CReducedFile& out, bool cxx);

// As Reduce over the file's bytes from where it stands, read piece bytes at a time so that
// only about a piece of it is held (plus any one line, comment or literal longer than
// that). text stays empty; the tokens' texts live in extra. False when reading the file
// failed on the way (out is then incomplete).
[[nodiscard]] bool ReduceInPieces(platform::CDiskFile& file, size_t piece, CReducedFile& out,
                                  bool cxx);

// Lexes one pp-token starting at p (not whitespace), end of text at end. Returns the
// position after it.
const char* LexToken(const char* p, const char* end, CPPToken& token, bool cxx = true);

// A fresh id for a macro.
uint32_t NextMacroId();

}  // namespace exact
