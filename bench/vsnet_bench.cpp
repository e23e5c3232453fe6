// Loading Visual Studio .NET and MSBuild projects and registry files of growing size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/registry_store.h"
#include "workspace/vcxproj_project.h"
#include "workspace/vsnet_project.h"

namespace {

// Shared by both loops in MakeProject, so the per-file settings name exactly the configurations
// declared at the top, Config0 to Config3. MakeVcxproj has its own list of names and does not
// follow this value.
constexpr int kConfigurations = 4;

// A project of the usual shape: four configurations, and files in filters that each carry
// their own settings for every configuration.
std::string MakeProject(int files) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
        "<VisualStudioProject ProjectType=\"Visual C++\" Name=\"bench\">\r\n"
        "<Configurations>\r\n";
    for (int c = 0; c < kConfigurations; ++c) {
        // The include list mixes semicolons and a comma as separators and holds one path with a
        // space inside &quot; entities, so it cannot be taken apart by splitting at a single
        // character.
        text += "<Configuration Name=\"Config" + std::to_string(c) +
                "|Win32\">\r\n<Tool Name=\"VCCLCompilerTool\" "
                "AdditionalIncludeDirectories=\"..\\inc;&quot;..\\third party\\x&quot;,..\\lib\" "
                "PreprocessorDefinitions=\"WIN32;NDEBUG;_LIB;LEVEL=3\"/>\r\n"
                "<Tool Name=\"VCLinkerTool\"/>\r\n</Configuration>\r\n";
    }
    text += "</Configurations>\r\n<Files>\r\n<Filter Name=\"Source Files\">\r\n";
    for (int f = 0; f < files; ++f) {
        text += "<File RelativePath=\".\\src\\module" + std::to_string(f) + ".cpp\">\r\n";
        // Settings grow with files times configurations: 1000 files give 4000 FileConfiguration
        // elements.
        for (int c = 0; c < kConfigurations; ++c) {
            text +=
                "<FileConfiguration Name=\"Config" + std::to_string(c) +
                "|Win32\"><Tool Name=\"VCCLCompilerTool\" "
                "AdditionalIncludeDirectories=\"$(NOINHERIT);..\\own\"/></FileConfiguration>\r\n";
        }
        text += "</File>\r\n";
    }
    text += "</Filter>\r\n</Files>\r\n</VisualStudioProject>\r\n";
    return text;
}

// An MSBuild project of the usual shape: four configurations with conditioned property and
// item definition groups, and files of which every tenth carries its own metadata and every
// hundredth is left out of the release builds.
std::string MakeVcxproj(int files) {
    // The same strings fill the ProjectConfiguration items and the conditions below, so each
    // condition matches one declared configuration exactly.
    const char* const configurations[] = {"Debug|Win32", "Debug|x64", "Release|Win32",
                                          "Release|x64"};
    // The text starts with the UTF-8 byte order mark. The last hex escape ends only because '<' is
    // not a hex digit; a digit or a letter from a to f in its place would be read as part of the
    // escape.
    std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<Project DefaultTargets=\"Build\" ToolsVersion=\"15.0\" "
        "xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\r\n"
        "  <ItemGroup Label=\"ProjectConfigurations\">\r\n";
    for (const char* configuration : configurations) {
        text += "    <ProjectConfiguration Include=\"" + std::string(configuration) + "\"/>\r\n";
    }
    text +=
        "  </ItemGroup>\r\n"
        "  <PropertyGroup "
        "Label=\"Globals\"><RootNamespace>bench</RootNamespace></PropertyGroup>\r\n"
        "  <Import Project=\"$(VCTargetsPath)\\Microsoft.Cpp.Default.props\" />\r\n";
    for (const char* configuration : configurations) {
        // For Debug|x64 this gives Condition="'$(Configuration)|$(Platform)'=='Debug|x64'", which
        // holds for that one pair only.
        const std::string condition =
            "Condition=\"'$(Configuration)|$(Platform)'=='" + std::string(configuration) + "'\"";
        text += "  <PropertyGroup " + condition +
                " Label=\"Configuration\"><PlatformToolset>v143</PlatformToolset>"
                "<UseDebugLibraries>true</UseDebugLibraries></PropertyGroup>\r\n"
                "  <PropertyGroup " +
                condition +
                "><IncludePath>$(IncludePath);$(SolutionDir)..\\lib</IncludePath>"
                "<IntDir>$(Platform)\\$(Configuration)\\</IntDir></PropertyGroup>\r\n"
                "  <ItemDefinitionGroup " +
                condition +
                "><ClCompile><PreprocessorDefinitions>WIN32;_LIB;%(PreprocessorDefinitions)"
                "</PreprocessorDefinitions><AdditionalIncludeDirectories>..\\inc;"
                "$(ProjectDir)gen;%(AdditionalIncludeDirectories)</AdditionalIncludeDirectories>"
                "<WarningLevel>Level4</WarningLevel></ClCompile></ItemDefinitionGroup>\r\n";
    }
    text += "  <ItemGroup>\r\n";
    for (int f = 0; f < files; ++f) {
        const std::string name = "src\\module" + std::to_string(f) + ".cpp";
        // The test for 100 has to come before the one for 10, since each multiple of 100 is also a
        // multiple of 10. Of 1000 files, 10 are excluded, 90 carry their own definitions and 900
        // are plain. The condition names no platform, so it covers both Release configurations.
        if (f % 100 == 0) {
            text += "    <ClCompile Include=\"" + name +
                    "\"><ExcludedFromBuild Condition=\"'$(Configuration)'=='Release'\">true"
                    "</ExcludedFromBuild></ClCompile>\r\n";
        } else if (f % 10 == 0) {
            text += "    <ClCompile Include=\"" + name +
                    "\"><PreprocessorDefinitions>OWN;%(PreprocessorDefinitions)"
                    "</PreprocessorDefinitions></ClCompile>\r\n";
        } else {
            text += "    <ClCompile Include=\"" + name + "\" />\r\n";
        }
        // Every source also gets a header item, so an argument of 1000 makes 2000 items.
        text += "    <ClInclude Include=\"src\\module" + std::to_string(f) + ".h\" />\r\n";
    }
    text +=
        "  </ItemGroup>\r\n  <Import Project=\"$(VCTargetsPath)\\Microsoft.Cpp.targets\" />\r\n"
        "</Project>\r\n";
    return text;
}

void BM_LoadVcxproj(benchmark::State& state) {
    // mkstemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/tm_bench_vcxproj_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    // Only the unique name is needed from here on; the empty file stays in place and is opened
    // again by name.
    close(fd);
    const std::string text = MakeVcxproj(static_cast<int>(state.range(0)));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. A named stream could still hold buffered text when the first Load runs.
    std::ofstream(path, std::ios::binary) << text;
    // A new project for each iteration keeps one load from building on the last; its construction
    // and destruction are timed too.
    for (auto _ : state) {
        CVcxProject project;
        benchmark::DoNotOptimize(project.Load(path));
        benchmark::DoNotOptimize(project.files.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    std::remove(path);
}
BENCHMARK(BM_LoadVcxproj)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A Wine registry file with keys of a few values each.
std::string MakeWineRegistry(int keys) {
    std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n";
    for (int k = 0; k < keys; ++k) {
        // Keys spread over 50 vendors, so key 73 becomes Vendor23 and Product73, and 20000 keys
        // put 400 products under each vendor. The four values differ in type: plain string,
        // str(2), dword and hex.
        text += "[Software\\\\Vendor" + std::to_string(k % 50) + "\\\\Product" + std::to_string(k) +
                "] 1293471829\n#time=1cba5b7d2e0f4a2\n\"InstallDir\"=\"C:\\\\Program "
                "Files\\\\Product\\\\\"\n\"Path\"=str(2):\"%ProgramFiles%\\\\x\"\n\"Flags\"=dword:"
                "0000001f\n\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f\n\n";
    }
    return text;
}

void BM_LoadProject(benchmark::State& state) {
    char path[] = "/tmp/tm_bench_vcproj_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    const std::string text = MakeProject(static_cast<int>(state.range(0)));
    // Written once, ahead of the timed loop, so generating and saving the text do not count
    // towards the load time.
    std::ofstream(path, std::ios::binary) << text;
    for (auto _ : state) {
        CVsNetProject project;
        benchmark::DoNotOptimize(project.Load(path));
        benchmark::DoNotOptimize(project.files.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    std::remove(path);
}
BENCHMARK(BM_LoadProject)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Import takes the text from memory, so unlike the project benchmarks no file is involved. The
// fresh store in each iteration means keys are always added to an empty one.
void BM_ImportWineRegistry(benchmark::State& state) {
    const std::string text = MakeWineRegistry(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        platform::CRegistryStore store;
        benchmark::DoNotOptimize(store.Import(text, "HKEY_LOCAL_MACHINE"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ImportWineRegistry)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
