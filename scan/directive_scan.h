// A source file reduced to what a directive-driven reader needs of it, once, so that every
// later read replays the reduction instead of tokenizing the bytes again.
//
// The scanner looks only at directives: a '#' token that is the first item of its line, and
// the tokens after it. Everything between directives is passed over, so the reduction keeps
// only the directive lines: per directive a run of tokens from the '#' through its line,
// then the first token of the next line (the token a directive reader stops at, or reads
// on into when its expression goes on there). Each token keeps its kind, flags, text,
// interned name, and the tokenizer's line and column counters after it, exactly as the
// full tokenizer gives them over the whole file; the file's own line count is the last
// token's (TK_EOF) line.
//
// The token after "include" is read in header-name mode by the scanner. A run keeps that
// reading as well when it ends where the normal reading ends; when the two readings end
// apart, the run says so and a reader goes back to the bytes from there (CReplayTokenizer
// does that by reading the file again). Going on past a run's last token that is not
// followed by the next directive likewise needs the bytes; real code rarely does it (an
// #if whose expression goes on into the next line).
//
// With interned names, each run also gets a summary (CRunSummary): which directive it is
// and, where reading it gives the same under every macro state (most #define values, a
// value that is one name's, #ifdef, #ifndef, #else, #endif), what it does, so that a
// macro-mode reader applies it without replaying its tokens. Summaries are made by reading
// each directive as the scanner does, against no macros, once per reduction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan/char_source.h"
#include "scan/tokenizer.h"

class CNameTable;
namespace platform {
class CDiskInterface;
}

struct CReducedToken {
    int32_t kind = TK_OTHER;
    uint32_t flags = 0;
    int32_t line = 0;    // the tokenizer's line counter after the token
    int32_t column = 0;  // and its column counter
    uint32_t textBegin = 0;
    uint32_t textLength = 0;
    int32_t name = -1;  // identifiers: the interned name
    uint64_t end = 0;   // byte offset just past the token
};

// The directive a run holds, by the name after its '#' (when the run stores that token).
enum class EDirective : uint8_t {
    kUnknown,  // no name stored after the '#'
    kInclude,
    kDefine,
    kUndef,
    kIfdef,
    kIfndef,
    kIf,
    kElif,
    kElse,
    kEndif,
    kOther,  // any other name: the scanner passes the directive over
};

// The directive a name after '#' begins; kOther for any other name.
EDirective DirectiveNamed(std::string_view name);

struct CDirectiveRun {
    uint32_t first = 0;  // index of the run's '#' in CReducedFile::tokens
    uint32_t end = 0;    // one past its last token
    // The token at index end is the one that follows the run in the file: the next run's
    // '#', or the final TK_EOF. Otherwise reading past the run's last token needs the bytes.
    bool joined = false;
    // Where the next line begins: the index of the first token after the run's own line
    // (its last token when that is stored, else end).
    uint32_t lineEnd = 0;
    // The include argument (the token after "include"): its index in tokens, or -1 when the
    // run has none. Header-name mode reads it and the rest of the line differently: that
    // reading is [alternateFirst, alternateEnd) in CReducedFile::alternates, and where it
    // ends the line, the normal reading goes on from lineEnd. divergent: the two readings
    // do not meet at the next line, so header-name mode needs the bytes.
    int32_t argument = -1;
    uint32_t alternateFirst = 0;
    uint32_t alternateEnd = 0;
    bool divergent = false;
};

// What a run's directive does when that is known without reading its tokens, one small
// entry per run so that a reader passing many directives touches little memory.
struct CRunSummary {
    enum : uint8_t {
        // A #define whose reading is the same under every macro state, or an #ifdef,
        // #ifndef (with its name), #else or #endif whose reading stops before the next
        // directive's '#' or at it.
        kKnown = 1,
        kValid = 2,  // the #define's value is valid
        kAlias = 4,  // its value is that of the name value (a valid 0 when undefined)
    };
    EDirective directive = EDirective::kUnknown;
    uint8_t flags = 0;
    // The name a #define, #undef, #ifdef or #ifndef acts on when the run stores it, else -1.
    int32_t target = -1;
    int32_t value = 0;
};

struct CReducedFile {
    std::vector<CReducedToken> tokens;  // the runs in file order, then one TK_EOF
    std::vector<CDirectiveRun> runs;
    std::vector<CRunSummary> summaries;  // one per run
    std::vector<CReducedToken> alternates;
    std::string text;  // token texts, back to back
    // The file's first token is a directive's '#'. Otherwise, and unless the file is empty
    // of tokens, a reader's first token is one to pass over.
    bool startsWithDirective = false;

    std::string_view Text(const CReducedToken& token) const {
        return std::string_view(text).substr(token.textBegin, token.textLength);
    }
    int32_t LineCount() const { return tokens.back().line; }
};

// Reduces the bytes [begin, end), interning identifiers in names.
void ReduceBytes(const char* begin, const char* end, CNameTable& names, CReducedFile& out);
// Reduces the bytes from bytes' cursor to the end of data, reading on through the pieces of
// a file read in pieces, with the same reduction as of the whole file.
void ReduceSource(CMemoryCursor& bytes, CNameTable& names, CReducedFile& out);

// Reads a reduced file as CTokenizer reads the bytes it came from, for the scanner: the same
// tokens, counters and header-name mode. SkipToDirective jumps to the next run. Where the
// reduction lacks what a reader asks for, it reads the file at path again and goes on from
// the bytes; if the file cannot be read then, it gives TK_EOF.
class CReplayTokenizer final : public CTokenizer {
public:
    // file is not owned and must outlive the reading; so must disk, which the bytes are
    // read from when needed (null: the real disk).
    void Start(const CReducedFile* file, std::string path,
               platform::CDiskInterface* disk = nullptr);
    int NextToken(CToken& token) override;
    int SkipToDirective(CToken& token) override;
    // The index of the run whose '#' is the token last given, or -1 (between runs, or when
    // reading the bytes).
    int64_t RunAtHash() const {
        if (m_readsBytes || m_alternate >= 0 || m_run < 0 ||
            static_cast<size_t>(m_run) >= m_file->runs.size() ||
            m_position != m_file->runs[static_cast<size_t>(m_run)].first) {
            return -1;
        }
        return m_run;
    }
    const CReducedFile& File() const { return *m_file; }
    // Goes on at run's '#' (run at most the number of runs: then at the end), as passing
    // over every directive before it would.
    int GoToRun(size_t run, CToken& token);
    // True once the reading went back to the bytes.
    bool ReadsBytes() const { return m_readsBytes; }

private:
    friend void SummarizeRuns(CReducedFile& file, CNameTable& names);
    int Give(const CReducedToken& reduced, CToken& token);
    int FromBytes(CToken& token);

    const CReducedFile* m_file = nullptr;
    std::string m_path;
    platform::CDiskInterface* m_disk = nullptr;
    int64_t m_position = -1;   // index of the token last given, -1 before the first
    int64_t m_run = -1;        // the run that token belongs to, -1 before the first run
    int64_t m_alternate = -1;  // the alternate reading's token last given, or -1
    bool m_readsBytes = false;
    uint64_t m_offset = 0;  // where the bytes go on: just past the token last given
    CMappedFileCharSource m_source;
    CTokenizer m_bytes;
};
