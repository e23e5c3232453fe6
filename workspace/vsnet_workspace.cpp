#include "workspace/vsnet_workspace.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "platform/text_utils.h"
#include "workspace/standard_include_dirs.h"
#include "workspace/vsnet_project.h"

namespace {

constexpr char kProjectLine[] = "Project(";
constexpr size_t kFieldBufferSize = 261;

bool IsVcprojPath(std::string_view path) {
    constexpr std::string_view kExtension = ".vcproj";
    if (path.size() < kExtension.size()) {
        return false;
    }
    const std::string_view tail = path.substr(path.size() - kExtension.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] + 32) : tail[i];
        if (c != kExtension[i]) {
            return false;
        }
    }
    return true;
}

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
    // without configurations; either way the search passes over them. Only a .vcproj that
    // cannot be read is worth telling the user about.
    const std::string path = MakeAbsolutePath(directory, projectPath);
    if (AddProject(path) != 0 && IsVcprojPath(path)) {
        unreadableProjects.push_back(path);
    }
    return 0;
}
