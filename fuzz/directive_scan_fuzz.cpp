// Reads arbitrary bytes as the scanner does, three ways: every token, the tokenizer passing
// over lines that hold no directive, and the replay of the bytes reduced to their
// directives; aborts when the last two give other tokens, counters or line counts than the
// first. The first bytes choose how far each directive reads on,
// so that reads past a directive's line (which go back to the bytes) are tried too.
// Then the same file is read again in pieces of 1 to 16 bytes (the first byte chooses):
// the passing tokenizer, the reduction and its replay must give exactly what the whole
// bytes gave.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "scan/char_source.h"
#include "scan/directive_scan.h"
#include "scan/name_table.h"
#include "scan/token_dump.h"
#include "scan/tokenizer.h"

namespace {

// The scratch file the replay goes back to, removed when the fuzzer exits.
struct CScratchFile {
    std::string path;
    ~CScratchFile() { ::unlink(path.c_str()); }
};

const std::string& ScratchPath() {
    static const CScratchFile file = [] {
        char templ[] = "/tmp/tm_fuzz_directive_scan_XXXXXX";
        int fd = ::mkstemp(templ);
        if (fd < 0) {
            std::abort();
        }
        ::close(fd);
        return CScratchFile{templ};
    }();
    return file.path;
}

bool SameToken(const CReducedToken& a, const CReducedToken& b) {
    return a.kind == b.kind && a.flags == b.flags && a.line == b.line && a.column == b.column &&
           a.textBegin == b.textBegin && a.textLength == b.textLength && a.name == b.name &&
           a.end == b.end;
}

bool SameTokens(const std::vector<CReducedToken>& a, const std::vector<CReducedToken>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameToken);
}

bool SameReduction(const CReducedFile& a, const CReducedFile& b) {
    auto sameRun = [](const CDirectiveRun& x, const CDirectiveRun& y) {
        return x.first == y.first && x.end == y.end && x.joined == y.joined &&
               x.lineEnd == y.lineEnd && x.argument == y.argument &&
               x.alternateFirst == y.alternateFirst && x.alternateEnd == y.alternateEnd &&
               x.divergent == y.divergent;
    };
    auto sameSummary = [](const CRunSummary& x, const CRunSummary& y) {
        return x.directive == y.directive && x.flags == y.flags && x.target == y.target &&
               x.value == y.value;
    };
    return SameTokens(a.tokens, b.tokens) && SameTokens(a.alternates, b.alternates) &&
           a.text == b.text && a.startsWithDirective == b.startsWithDirective &&
           std::equal(a.runs.begin(), a.runs.end(), b.runs.begin(), b.runs.end(), sameRun) &&
           std::equal(a.summaries.begin(), a.summaries.end(), b.summaries.begin(),
                      b.summaries.end(), sameSummary);
}

// The scratch file read in pieces: the passing tokenizer, the reduction and its replay.
void CheckPieces(size_t piece, std::string_view choices, size_t length, const std::string& expected,
                 const CReducedFile& whole) {
    CReadLimits limits;
    limits.wholeUpTo = 0;
    limits.piece = piece;
    SetReadLimits(limits);
    CMappedFileCharSource direct;
    if (direct.Open(ScratchPath().c_str()) != 0) {
        std::abort();
    }
    CTokenizer skipping;
    skipping.Attach(&direct);
    if (DumpDirectiveReads(skipping, choices, length + 1) != expected) {
        std::abort();
    }
    CMappedFileCharSource source;
    if (source.Open(ScratchPath().c_str()) != 0) {
        std::abort();
    }
    CNameTable names;
    CReducedFile reduced;
    ReduceSource(source.Bytes(), names, reduced);
    if (!SameReduction(reduced, whole)) {
        std::abort();
    }
    CReplayTokenizer replay;
    replay.Start(&reduced, ScratchPath());
    if (DumpDirectiveReads(replay, choices, length + 1) != expected) {
        std::abort();
    }
    SetReadLimits(CReadLimits());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t choiceCount = size < 4 ? size : 4;
    const std::string_view choices(reinterpret_cast<const char*>(data), choiceCount);
    const char* begin = reinterpret_cast<const char*>(data) + choiceCount;
    const char* end = reinterpret_cast<const char*>(data) + size;
    int fd = ::open(ScratchPath().c_str(), O_WRONLY | O_TRUNC);
    const auto length = static_cast<size_t>(end - begin);
    if (fd < 0 || ::write(fd, begin, length) != static_cast<ssize_t>(length)) {
        std::abort();
    }
    ::close(fd);

    CMemoryCursor cursor(begin, end);
    CEveryTokenTokenizer full;
    full.AttachBytes(&cursor);
    const std::string expected = DumpDirectiveReads(full, choices, length + 1);

    CMemoryCursor again(begin, end);
    CTokenizer skipping;
    skipping.AttachBytes(&again);
    if (DumpDirectiveReads(skipping, choices, length + 1) != expected) {
        std::abort();
    }

    CNameTable names;
    CReducedFile reduced;
    ReduceBytes(begin, end, names, reduced);
    CReplayTokenizer replay;
    replay.Start(&reduced, ScratchPath());
    if (DumpDirectiveReads(replay, choices, length + 1) != expected) {
        std::abort();
    }

    const size_t piece = 1 + (size > 0 ? data[0] % 16 : 0);
    CheckPieces(piece, choices, length, expected, reduced);
    return 0;
}
