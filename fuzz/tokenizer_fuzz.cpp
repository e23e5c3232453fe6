// Tokenizes arbitrary bytes through the mapped source (the buffer fast path) and through the
// generic virtual path, and aborts when the two token streams differ. Also reads the same
// bytes line by line from the stream source and checks that every line start found with
// Tell is reached again with Seek.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scan/char_source.h"
#include "scan/tokenizer.h"

namespace {

class CMemoryCharSource : public CCharSource {
public:
    CMemoryCharSource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    int GetChar() override { return m_pos == m_size ? -1 : m_data[m_pos++]; }
    void UngetChar(int ch) override {
        if (ch != -1 && m_pos > 0) {
            --m_pos;
        }
    }
    char* ReadLine(char*, int) override { return nullptr; }
    int32_t Tell() override { return static_cast<int32_t>(m_pos); }
    int Seek(int32_t) override { return -1; }
    const char* GetPath() override { return ""; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

const std::string& ScratchPath() {
    static const std::string path = [] {
        char templ[] = "/tmp/tm_fuzz_tokenizer_XXXXXX";
        int fd = ::mkstemp(templ);
        if (fd < 0) {
            std::abort();
        }
        ::close(fd);
        return std::string(templ);
    }();
    return path;
}

void WriteScratch(const uint8_t* data, size_t size) {
    int fd = ::open(ScratchPath().c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    ::close(fd);
}

// One record per token: kind, flags, line, column and text, as the scanner would read them
// (header-name mode right after the identifier "include").
std::string Tokens(CCharSource* source, size_t limit) {
    CTokenizer tokenizer;
    tokenizer.Attach(source);
    CToken token;
    std::string out;
    bool include = false;
    for (size_t n = 0; n <= limit + 1; ++n) {
        tokenizer.SetMode(include ? 0 : 1);
        if (tokenizer.NextToken(token) != 0 || token.text[CToken::kTextSize - 1] != '\0') {
            std::abort();
        }
        tokenizer.SetMode(1);
        out += std::to_string(token.kind) + "," + std::to_string(token.flags) + "," +
               std::to_string(tokenizer.GetLine()) + "," + std::to_string(tokenizer.GetColumn()) +
               ":" + token.text + '\n';
        if (token.kind == TK_EOF) {
            return out;
        }
        include = token.kind == TK_IDENTIFIER && std::strcmp(token.text, "include") == 0;
    }
    std::abort();  // more tokens than bytes: the tokenizer did not advance
}

void CheckStreamRoundTrip() {
    CFileCharSource stream;
    if (stream.Open(ScratchPath().c_str()) != 0) {
        std::abort();
    }
    std::vector<int32_t> starts;
    std::vector<std::string> lines;
    char buffer[64];
    for (;;) {
        int32_t at = stream.Tell();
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
    CMemoryCharSource memory(data, size);
    if (Tokens(&mapped, size) != Tokens(&memory, size)) {
        std::abort();
    }
    CheckStreamRoundTrip();
    return 0;
}
