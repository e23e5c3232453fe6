// Feeds arbitrary bytes to the Visual Studio .NET readers: once as a project file and once
// as a solution, whose lines may name the same bytes again as "p.vcproj". Every file and
// configuration that comes out is resolved, so the option rules run on what was read.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_work_directory.h"

#include "workspace/vsnet_project.h"
#include "workspace/vsnet_workspace.h"

namespace {

const char* WorkDirectory() {
    return FuzzWorkDirectory("fuzz_vsnet");
}

void ResolveAll(const CProject& project) {
    for (const auto& file : project.files) {
        for (const auto& configuration : project.configurations) {
            CPreprocessorSettings settings;
            file->GetPreprocessorSettings(*configuration, settings);
        }
    }
    (void)project.FindConfiguration("Debug|Win32");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = WorkDirectory();
    const std::string project = dir + "/p.vcproj";
    const std::string solution = dir + "/s.sln";
    for (const std::string& path : {project, solution}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CVsNetProject single;
    if (single.Load(project) == 0) {
        ResolveAll(single);
    }
    CVsNetWorkspace workspace;
    (void)workspace.Load(solution);
    for (const auto& each : workspace.projects) {
        ResolveAll(*each);
    }
    return 0;
}
