#include "workspace/vsnet_workspace.h"

#include <cstring>
#include <memory>

#include "platform/text_utils.h"
#include "workspace/standard_include_dirs.h"
#include "workspace/vsnet_project.h"

namespace {

constexpr char kProjectLine[] = "Project(";
constexpr size_t kFieldBufferSize = 261;

}  // namespace

CVsNetWorkspace::CVsNetWorkspace() {
    LoadVsNetStandardIncludeDirs();
}

int CVsNetWorkspace::AddProject(const std::string& path) {
    auto project = std::make_unique<CVsNetProject>();
    const int result = project->Load(path);
    if (result == 0) {
        projects.push_back(std::move(project));
    }
    return result;
}

int CVsNetWorkspace::ParseLine(char* line) {
    if (std::strncmp(line, kProjectLine, sizeof kProjectLine - 1) != 0) {
        return 0;
    }
    char* equals = std::strchr(line, '=');
    if (equals == nullptr) {
        return 0;
    }
    char name[kFieldBufferSize] = {};
    char* next = ExtractQuoted(name, sizeof name, equals, '"');
    char projectPath[kFieldBufferSize] = {};
    (void)ExtractQuoted(projectPath, sizeof projectPath, next, '"');
    // Entries that are no .vcproj (solution folders, other languages) fail here or load
    // without configurations; either way the search passes over them.
    (void)AddProject(MakeAbsolutePath(directory, projectPath));
    return 0;
}
