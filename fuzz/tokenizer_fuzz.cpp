// Tokenizes arbitrary bytes through the mapped source (the buffer fast path) and through the
// generic virtual path, and aborts when the two token streams differ. Also reads the same
// bytes line by line from the stream source and checks that every line start found with
// Tell is reached again with Seek.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/char_source.h"
#include "scan/token_dump.h"
#include "scan/tokenizer.h"

namespace {

// The scratch file every input is written to, removed when the fuzzer exits.
struct CScratchFile {
    std::string path;
    ~CScratchFile() { ::unlink(path.c_str()); }
};

const std::string& ScratchPath() {
    static const CScratchFile file = [] {
        char templ[] = "/tmp/tm_fuzz_tokenizer_XXXXXX";
        int fd = ::mkstemp(templ);
        if (fd < 0) {
            std::abort();
        }
        ::close(fd);
        return CScratchFile{templ};
    }();
    return file.path;
}

void WriteScratch(const uint8_t* data, size_t size) {
    int fd = ::open(ScratchPath().c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    ::close(fd);
}

// One line per token: line, column, kind, text and flags, as the scanner would read them.
std::string Tokens(CCharSource* source, size_t limit) {
    CTokenizer tokenizer;
    tokenizer.Attach(source);
    CTokenDumpOptions options;
    options.positions = true;
    options.maxTokens = limit + 2;
    options.separator = '\n';
    CTokenDump dump = DumpTokens(tokenizer, options);
    if (dump.failed || !dump.reachedEof) {
        std::abort();  // a failed read, or more tokens than bytes: the tokenizer did not advance
    }
    return std::move(dump.text);
}

void CheckStreamRoundTrip() {
    CFileCharSource stream;
    if (stream.Open(ScratchPath().c_str()) != 0) {
        std::abort();
    }
    std::vector<int64_t> starts;
    std::vector<std::string> lines;
    char buffer[64];
    for (;;) {
        int64_t at = stream.Tell();
        if (stream.ReadLine(buffer, sizeof buffer) == nullptr) {
            break;
        }
        starts.push_back(at);
        lines.emplace_back(buffer);
    }
    for (size_t i = starts.size(); i-- > 0;) {
        if (stream.Seek(starts[i]) != 0 || stream.ReadLine(buffer, sizeof buffer) == nullptr ||
            lines[i] != buffer) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteScratch(data, size);
    CMappedFileCharSource mapped;
    if (mapped.Open(ScratchPath().c_str()) != 0) {
        std::abort();
    }
    CMemoryCharSource memory(std::string_view(reinterpret_cast<const char*>(data), size));
    if (Tokens(&mapped, size) != Tokens(&memory, size)) {
        std::abort();
    }
    CheckStreamRoundTrip();
    return 0;
}
