// Tokenizer throughput over a generated C++ file, through the mapped source (the scanner's
// path) and through the generic virtual-call path, with the number of heap allocations per
// token counted by a replaced global operator new.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "scan/char_source.h"
#include "scan/tokenizer.h"

namespace {

std::atomic<long long> g_allocations{0};

}  // namespace

// The counting operator new hands out malloc memory and delete frees it; GCC sees the
// pairing through inlining and reports a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

// About 8 MB of code with the mix the scanner meets: directives, comments, literals,
// numbers of every base and punctuators, CR LF line ends in every other block.
std::string GenerateSource() {
    std::string text;
    for (int i = 0; text.size() < 8u * 1024 * 1024; ++i) {
        const std::string eol = (i % 2 == 0) ? "\n" : "\r\n";
        std::string n = std::to_string(i);
        text += "#include \"module_" + n + ".h\"" + eol;
        text += "#if defined(FEATURE_" + n + ") && VERSION >= 0x" + n + "UL" + eol;
        text += "/* block comment number " + n + " */" + eol;
        text += "static const unsigned long value_" + n + " = 017 + 10UL * 1.5f; // note" + eol;
        text += "int function_" + n +
                "(const char* p, int q) { return p[q] != '\\n' ? q << 2 : -1; }" + eol;
        text += "const char* text_" + n + " = \"escaped \\\"quote\\\" and \\x41\";" + eol;
        text += "#endif" + eol;
    }
    return text;
}

const std::string& Source() {
    static const std::string text = GenerateSource();
    return text;
}

// A temporary file, removed when the program ends. Its destructor does that rather than an
// atexit handler, which would run only after the path it reads was destroyed.
struct CScratchFile {
    std::string path;
    ~CScratchFile() { ::unlink(path.c_str()); }
};

const std::string& SourcePath() {
    static const CScratchFile file = [] {
        char templ[] = "/tmp/tm_tokenizer_bench_XXXXXX";
        int fd = ::mkstemp(templ);
        if (fd < 0) {
            std::abort();
        }
        const std::string& text = Source();
        if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            std::abort();
        }
        ::close(fd);
        return CScratchFile{templ};
    }();
    return file.path;
}

// Reads source to its end; adds the tokens read and the allocations made while reading.
void Tokenize(CCharSource& source, long long& tokens, long long& allocations) {
    CTokenizer tokenizer;
    tokenizer.Attach(&source);
    CToken token;
    long long before = g_allocations.load(std::memory_order_relaxed);
    do {
        (void)tokenizer.NextToken(token);
        ++tokens;
    } while (token.kind != TK_EOF);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(token.kind);
}

// tokens and allocations are totals over all iterations.
void Report(benchmark::State& state, long long tokens, long long allocations) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(Source().size()));
    state.counters["tokens"] =
        static_cast<double>(tokens) / static_cast<double>(state.iterations());
    state.counters["allocs_per_token"] =
        tokens == 0 ? 0.0 : static_cast<double>(allocations) / static_cast<double>(tokens);
}

void BM_TokenizeMapped(benchmark::State& state) {
    const std::string& path = SourcePath();
    long long tokens = 0;
    long long allocations = 0;
    for (auto _ : state) {
        CMappedFileCharSource source;
        if (source.Open(path.c_str()) != 0) {
            state.SkipWithError("cannot open the generated file");
            return;
        }
        Tokenize(source, tokens, allocations);
    }
    Report(state, tokens, allocations);
}
BENCHMARK(BM_TokenizeMapped)->Unit(benchmark::kMillisecond);

void BM_TokenizeVirtual(benchmark::State& state) {
    long long tokens = 0;
    long long allocations = 0;
    for (auto _ : state) {
        CMemoryCharSource source(Source());
        Tokenize(source, tokens, allocations);
    }
    Report(state, tokens, allocations);
}
BENCHMARK(BM_TokenizeVirtual)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
