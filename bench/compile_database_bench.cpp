// Loading compilation databases of growing size, as CMake writes them: every entry a command
// string of the usual length, a few distinct sets of flags across the whole database. The
// compiler is asked once per distinct set, through a runner that answers at once, so the
// figure is the reading alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "workspace/compile_database.h"
#include "workspace/compiler_builtins.h"

namespace {

class CInstantRunner final : public CProgramRunner {
public:
    bool Run(const std::vector<std::string>&, std::string& output, std::string& errors) override {
        output = "#define __GNUC__ 12\n";
        errors = "#include <...> search starts here:\n /usr/include\nEnd of search list.\n";
        return true;
    }
};

std::string MakeDatabase(int entries) {
    std::string json = "[\n";
    for (int i = 0; i < entries; ++i) {
        const std::string module = "module" + std::to_string(i % 500);
        const std::string file = "src/" + module + "/file" + std::to_string(i) + ".cpp";
        json += std::string(i ? ",\n" : "") + "{\"directory\": \"/home/user/project/build\", " +
                "\"command\": \"/usr/bin/c++ -DPROJECT_VERSION=\\\\\\\"1.2\\\\\\\" -DNDEBUG "
                "-I/home/user/project/include -I/home/user/project/src/" +
                module +
                " -isystem /usr/include/qt6 -O2 -g -fPIC -std=gnu++20 -Wall -Wextra -o "
                "CMakeFiles/app.dir/" +
                file + ".o -c /home/user/project/" + file + "\", \"file\": \"/home/user/project/" +
                file + "\", \"output\": \"CMakeFiles/app.dir/" + file + ".o\"}";
    }
    return json + "\n]\n";
}

void BM_LoadCompileDatabase(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const std::string path = std::filesystem::temp_directory_path() /
                             ("bench_compdb_" + std::to_string(entries) + ".json");
    {
        std::ofstream out(path, std::ios::binary);
        out << MakeDatabase(entries);
    }
    CInstantRunner runner;
    for (auto _ : state) {
        CCompileDatabase database(&runner, {});
        if (database.Load(path) != 0) {
            state.SkipWithError(database.Error().c_str());
            break;
        }
        benchmark::DoNotOptimize(database.projects.front()->files.size());
    }
    state.SetItemsProcessed(state.iterations() * entries);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(std::filesystem::file_size(path)));
    std::remove(path.c_str());
}
// The JSON and the command-line splitting alone, for comparison.
void BM_ParseCompileDatabase(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const std::string json = MakeDatabase(entries);
    for (auto _ : state) {
        std::vector<CCompileDatabaseEntry> parsed;
        std::string error;
        benchmark::DoNotOptimize(ParseCompileDatabase(json, parsed, error));
    }
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_ParseCompileDatabase)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LoadCompileDatabase)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
