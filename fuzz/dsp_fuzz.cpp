// Feeds arbitrary bytes to the Developer Studio 6 readers: once as a project file and once
// as a workspace, whose lines may name the same bytes again as "p.dsp". Every file that comes
// out is handed out by a workspace search source in each configuration, so the option rules
// run on what was read.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzz/fuzz_work_directory.h"
#include "workspace/dev_studio_workspace.h"
#include "workspace/workspace_search_source.h"

namespace {

// The readers need real files beside each other, in the target's own folder.
const std::string& WorkDirectory() {
    static const std::string dir = FuzzWorkDirectory("fuzz_dsp");
    return dir;
}

void SearchAll(CWorkspace& workspace) {
    std::vector<CConfiguration*> configurations;
    workspace.GetConfigurations(configurations);
    configurations.push_back(nullptr);
    for (const CConfiguration* configuration : configurations) {
        CWorkspaceSearchSource source;
        source.Init(&workspace, "*;*.c*; x ;",
                    configuration != nullptr ? configuration->shortName : "");
        source.Begin(nullptr, nullptr);
        std::string path;
        while (source.GetNextFile(path)) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = WorkDirectory();
    const std::string project = dir + "/p.dsp";
    const std::string workspaceFile = dir + "/w.dsw";
    for (const std::string& path : {project, workspaceFile}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CDevStudioWorkspace single;
    if (single.AddProject(project) == 0) {
        SearchAll(single);
    }
    CDevStudioWorkspace workspace;
    if (workspace.Load(workspaceFile) == 0) {
        SearchAll(workspace);
    }
    return 0;
}
