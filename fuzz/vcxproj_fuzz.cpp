// Feeds arbitrary bytes to the MSBuild project reader and its expression evaluator: once as
// a condition and a value to expand, and once as a project that is also its own property
// sheet ("sheet.props") and the Directory.Build.props above it, so that imports, the
// walk up the folders and the once-only rule run on what was read. Every file and
// configuration that comes out is resolved.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_work_directory.h"

#include "workspace/msbuild_expression.h"
#include "workspace/vcxproj_project.h"

namespace {

// The fuzz target's folder, with the subfolder "p" the project may name files in.
const char* WorkDirectory() {
    static const char* dir = [] {
        const char* made = FuzzWorkDirectory("fuzz_vcxproj");
        std::filesystem::create_directory(std::string(made) + "/p");
        return made;
    }();
    return dir;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CMsBuildProperties properties;
    properties.SetGlobal("Configuration", "Debug");
    properties.Set("Name", text.substr(0, 64));
    properties.Keep("VC_IncludePath");
    CMsBuildScope scope;
    scope.properties = &properties;
    scope.baseDir = std::string(WorkDirectory()) + "/";
    scope.useEnvironment = false;
    scope.metadata = [&](std::string_view name) -> const std::string* {
        return properties.Find(name);
    };
    bool result = false;
    std::string error;
    (void)EvaluateMsBuildCondition(text, scope, result, error);
    std::string out;
    (void)ExpandMsBuildText(text, scope, out, error);

    const std::string dir = WorkDirectory();
    Write(dir + "/p/p.vcxproj", data, size);
    Write(dir + "/p/sheet.props", data, size);
    Write(dir + "/Directory.Build.props", data, size);
    CVcxProject project;
    if (project.Load(dir + "/p/p.vcxproj") == 0) {
        for (const auto& file : project.files) {
            for (const auto& configuration : project.configurations) {
                CPreprocessorSettings settings;
                file->GetPreprocessorSettings(*configuration, settings, true);
                (void)file->IsBuiltIn(*configuration);
            }
        }
    }
    return 0;
}
