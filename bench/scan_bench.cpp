// Scan throughput beside the cost of merely reading the same bytes.
//
// Two trees: a generated one (20,000 headers in 200 modules, each header including a few of
// its own module and one of a lower module, plus 400 sources), and /usr/include with every
// regular file as a top-level file. For each tree: plain-mode scan, macro-mode scan (over a
// prefix of the top-level files, as each one re-reads everything it includes), and the
// floor, reading every byte of the files the plain scan read, once through the mapped
// source and once with read(2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scan/char_source.h"
#include "scan/file_scanner.h"
#include "scan/include_node.h"

namespace {

// The roots and include directories say what to scan; RecordReads derives the other two fields
// from them, and the reading benchmarks use those.
struct CTree {
    std::vector<std::string> roots;
    std::vector<std::string> includeDirs;
    std::vector<std::string> readFiles;  // what one plain scan read
    int64_t readBytes = 0;
};

constexpr int kModules = 200;
constexpr int kHeadersPerModule = 100;
constexpr int kSources = 400;

// Gives a path relative to the include directory, such as m3/h7.h. The same text names the file on
// disk and the include that asks for it, so the two must stay in step.
std::string HeaderName(int module, int header) {
    std::string name = "m";
    name += std::to_string(module);
    name += "/h";
    name += std::to_string(header);
    name += ".h";
    return name;
}

// Deterministic, so that every run measures the same tree.
uint32_t NextRandom(uint32_t& state) {
    // Unsigned arithmetic wraps at 32 bits by definition. The low bits of such a generator repeat
    // quickly (the lowest merely alternates), so they are dropped before callers take a small
    // remainder.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

std::string HeaderText(int module, int header, uint32_t& state) {
    std::string text = "#ifndef M" + std::to_string(module) + "_H" + std::to_string(header) +
                       "\n#define M" + std::to_string(module) + "_H" + std::to_string(header) +
                       " 1\n/* A header of module " + std::to_string(module) + ". */\n";
    // Picks lie one to eight places further on, so no cycle forms within a module. Header 95 draws
    // from 96 to 103 and keeps only 96 to 99; header 99 draws nothing.
    for (int i = 0; i < 3 && header + 1 < kHeadersPerModule; ++i) {
        const int next = header + 1 + static_cast<int>(NextRandom(state) % 8);
        if (next < kHeadersPerModule) {
            text += "#include \"h" + std::to_string(next) + ".h\"\n";
        }
    }
    // Module 0 has no lower module, and the remainder would divide by zero. Going only to lower
    // modules keeps the whole tree free of cycles.
    if (module > 0) {
        const int lower = static_cast<int>(NextRandom(state) % module);
        text += "#include <" + HeaderName(lower, static_cast<int>(NextRandom(state) % 10)) + ">\n";
    }
    // Gives macro mode an expression to evaluate, around a header the generated tree does not
    // contain.
    text += "#if defined(_WIN32) && !defined(NO_EXTRA)\n#include <windows.h>\n#endif\n";
    // Sixty lines without a directive, holding comments, braces and numbers, so that most of a
    // header is text to be read through.
    for (int i = 0; i < 30; ++i) {
        text += "struct S" + std::to_string(i) + " { int value; const char* name; };  // " +
                "field " + std::to_string(i) + "\nstatic inline int f" + std::to_string(i) +
                "(int x) { return x * " + std::to_string(i) + " + 0x1F; }\n";
    }
    return text + "#endif\n";
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anything scans it.
    std::ofstream(path, std::ios::binary) << text;
}

std::string GeneratedRoot() {
    // Runs once; later calls, including the one at exit, get the same directory.
    static const std::string root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tm_bench_XXXXXX");
        const char* made = ::mkdtemp(pattern.data());
        return std::string(made != nullptr ? made : "/tmp/tm_bench");
    }();
    return root;
}

void RemoveGenerated() {
    std::error_code ignored;
    // The error_code form reports failure without throwing, which matters in a function run at
    // exit.
    std::filesystem::remove_all(GeneratedRoot(), ignored);
}

// Fills readFiles and readBytes from one plain scan.
void RecordReads(CTree& tree) {
    CSearchJob job;
    CFileScanner scanner(&job);
    CPreprocessorSettings settings;
    settings.includeDirs = tree.includeDirs;
    for (const std::string& root : tree.roots) {
        // Configured anew for each root, just as Scan does, so the recorded files match what a
        // full plain scan reads.
        scanner.Configure(settings);
        (void)scanner.ScanRoot(root, &job.allNodes, nullptr);
    }
    for (CIncludeNode* node : job.allNodes) {
        // Scan counts files_read by this same test.
        if (node->lines > 0) {
            tree.readFiles.push_back(node->path);
            std::error_code error;
            const auto size = std::filesystem::file_size(node->path, error);
            // On failure file_size returns the largest unsigned value, which would become -1 here,
            // so a failed file adds nothing.
            tree.readBytes += error ? 0 : static_cast<int64_t>(size);
        }
    }
}

const CTree& GeneratedTree() {
    static const CTree tree = [] {
        CTree made;
        const std::filesystem::path root = GeneratedRoot();
        // One state runs through all headers and then all sources; changing the order of the draws
        // changes the tree.
        uint32_t state = 12345;
        for (int module = 0; module < kModules; ++module) {
            for (int header = 0; header < kHeadersPerModule; ++header) {
                WriteFile(root / "include" / HeaderName(module, header),
                          HeaderText(module, header, state));
            }
        }
        for (int source = 0; source < kSources; ++source) {
            std::string text;
            for (int i = 0; i < 12; ++i) {
                const int module = static_cast<int>(NextRandom(state) % kModules);
                const int header = static_cast<int>(NextRandom(state) % kHeadersPerModule);
                text += "#include <" + HeaderName(module, header) + ">\n";
            }
            text += "#include \"local.h\"\nint main() { return 0; }\n";
            std::string name = "s";
            name += std::to_string(source);
            name += ".c";
            const std::filesystem::path path = root / "src" / name;
            WriteFile(path, text);
            made.roots.push_back(path.string());
        }
        WriteFile(root / "src" / "local.h", "#pragma once\nint local;\n");
        made.includeDirs = {(root / "include").string()};
        // Registered after GeneratedRoot() has built its string, so the removal runs before that
        // string is destroyed.
        std::atexit(RemoveGenerated);
        // Must come last: it scans the files just written, using the roots and include directories
        // set above.
        RecordReads(made);
        return made;
    }();
    return tree;
}

const CTree& UsrIncludeTree() {
    static const CTree tree = [] {
        CTree made;
        std::error_code error;
        // With the error_code forms, a missing directory or a failed step ends the walk instead of
        // throwing.
        for (auto it = std::filesystem::recursive_directory_iterator("/usr/include", error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file()) {
                made.roots.push_back(it->path().string());
            }
        }
        // Directory order is unspecified, and the macro scan takes a prefix, so sorting keeps that
        // prefix the same between runs.
        std::sort(made.roots.begin(), made.roots.end());
        made.includeDirs = {"/usr/include", "/usr/include/x86_64-linux-gnu", "/usr/include/c++/12",
                            "/usr/include/x86_64-linux-gnu/c++/12"};
        RecordReads(made);
        return made;
    }();
    return tree;
}

// The first call for a tree builds it, which can take long, so benchmarks call this before their
// timed loop.
const CTree& TreeOf(const benchmark::State& state) {
    return state.range(0) == 0 ? GeneratedTree() : UsrIncludeTree();
}

void SetLabel(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "generated" : "/usr/include");
}

// range(0): the tree; range(1): how many top-level files (0: all).
void Scan(benchmark::State& state, int parseMacros) {
    const CTree& tree = TreeOf(state);
    size_t rootCount = tree.roots.size();
    if (state.range(1) > 0) {
        // A tree with fewer top-level files than asked for is scanned whole.
        rootCount = std::min(rootCount, static_cast<size_t>(state.range(1)));
    }
    int64_t files = 0;
    for (auto _ : state) {
        // A new job each time, so no iteration profits from nodes found by the one before.
        CSearchJob job;
        job.parseMacros = parseMacros;
        {
            CFileScanner scanner(&job);
            CPreprocessorSettings settings;
            settings.includeDirs = tree.includeDirs;
            for (size_t i = 0; i < rootCount; ++i) {
                scanner.Configure(settings);
                (void)scanner.ScanRoot(tree.roots[i], &job.allNodes, nullptr);
            }
        }
        // Reset in each iteration, so the counter gives one scan's files and not a running sum.
        files = 0;
        for (CIncludeNode* node : job.allNodes) {
            files += node->lines > 0;
        }
    }
    state.counters["roots"] = static_cast<double>(rootCount);
    state.counters["files_read"] = static_cast<double>(files);
    // readBytes was measured on a plain scan of all roots; for a prefix or macro mode it would
    // give a false throughput.
    if (parseMacros == 0 && state.range(1) == 0) {
        state.SetBytesProcessed(state.iterations() * tree.readBytes);
    }
    SetLabel(state);
}

void BM_PlainScan(benchmark::State& state) {
    Scan(state, 0);
}
void BM_MacroScan(benchmark::State& state) {
    Scan(state, 1);
}

void BM_ReadThroughMappedSource(benchmark::State& state) {
    const CTree& tree = TreeOf(state);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const std::string& path : tree.readFiles) {
            CMappedFileCharSource source;
            if (source.Open(path.c_str()) != 0) {
                continue;
            }
            // Takes one character per call until -1 marks the end, and the sum gives the loop a
            // result that must be computed.
            for (int c = source.GetChar(); c != -1; c = source.GetChar()) {
                sum += static_cast<unsigned>(c);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["files_read"] = static_cast<double>(tree.readFiles.size());
    state.SetBytesProcessed(state.iterations() * tree.readBytes);
    SetLabel(state);
}

void BM_ReadWithSystemCalls(benchmark::State& state) {
    const CTree& tree = TreeOf(state);
    // 64 KiB, allocated once outside the loop so that only opening, reading and closing are timed.
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        int64_t total = 0;
        for (const std::string& path : tree.readFiles) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            // Zero at the end of the file and -1 on an error both stop the loop.
            for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
                total += n;
            }
            ::close(fd);
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["files_read"] = static_cast<double>(tree.readFiles.size());
    state.SetBytesProcessed(state.iterations() * tree.readBytes);
    SetLabel(state);
}

// Macro mode re-reads everything a top-level file includes for every top-level file, so it
// runs over a prefix of them.
BENCHMARK(BM_PlainScan)->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);
// One argument is enough, as these two read only range(0), the tree.
BENCHMARK(BM_ReadThroughMappedSource)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWithSystemCalls)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MacroScan)->Args({0, 40})->Args({1, 400})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
