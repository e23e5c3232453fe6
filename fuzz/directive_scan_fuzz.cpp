// Reads arbitrary bytes as the scanner does, three ways: every token, the tokenizer passing
// over lines that hold no directive, and the replay of the bytes reduced to their
// directives; aborts when the last two give other tokens, counters or line counts than the
// first. The first bytes choose how far each directive reads on,
// so that reads past a directive's line (which go back to the bytes) are tried too.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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
    return 0;
}
