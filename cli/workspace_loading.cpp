/*
 * Chooses a reader by file extension, loads the file through it, and lists or checks the
 * configuration names of the result. LoadWorkspaceFile looks the extension up in kReaders, whose
 * row gives both the class to build and the call to make on it. Failures add messages ending with
 * kCannotStartText and yield null. The two configuration functions query the workspace afresh on
 * each call and keep no state.
 */
#include "cli/workspace_loading.h"

#include <algorithm>
#include <set>

#include "workspace/dev_studio_workspace.h"
#include "workspace/vsnet_workspace.h"
#include "workspace/workspace_model.h"

namespace {

const char kUnsupportedText[] = "The file type you selected is not supported.";
const char kReadErrorText[] = "One or more errors occurred while reading the workspace.";
const char kCannotStartText[] = "Failed to load workspace.  Cannot start file search.";

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Takes its argument by value, so the caller's string keeps its spelling.
std::string LowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return LowerAscii(c); });
    return text;
}

struct CReaderRow {
    const char* extension;
    bool devStudio;       // else Visual Studio .NET
    bool wholeWorkspace;  // Load; else AddProject
};

// Extensions must be lower case and include the dot, since they are compared with an already
// lowered suffix.
const CReaderRow kReaders[] = {
    {".dsw", true, true},
    {".dsp", true, false},
    {".sln", false, true},
    {".vcproj", false, false},
};

}  // namespace

std::unique_ptr<CWorkspace> LoadWorkspaceFile(const std::string& path,
                                              std::vector<std::string>& messages) {
    // Searches the whole path: "dir.d/app" gives ".d/app", which matches no row and is reported as
    // unsupported.
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        messages.push_back(kCannotStartText);
        return nullptr;
    }
    std::string extension = LowerAscii(path.substr(dot));
    const CReaderRow* row = nullptr;
    for (const CReaderRow& candidate : kReaders) {
        if (extension == candidate.extension) {
            row = &candidate;
        }
    }
    if (!row) {
        messages.push_back(kUnsupportedText);
        messages.push_back(kCannotStartText);
        return nullptr;
    }
    std::unique_ptr<CWorkspace> workspace;
    if (row->devStudio) {
        workspace = std::make_unique<CDevStudioWorkspace>();
    } else {
        workspace = std::make_unique<CVsNetWorkspace>();
    }
    // Nonzero means failure; the workspace is then destroyed on return, so callers never receive a
    // partly loaded one.
    int result = row->wholeWorkspace ? workspace->Load(path) : workspace->AddProject(path);
    if (result != 0) {
        messages.push_back(kReadErrorText);
        messages.push_back(kCannotStartText);
        return nullptr;
    }
    return workspace;
}

std::vector<std::string> OfferedConfigurations(const CWorkspace& workspace) {
    std::vector<CConfiguration*> configurations;
    workspace.GetConfigurations(configurations);
    std::vector<std::string> names;
    std::set<std::string> folded;
    for (const CConfiguration* configuration : configurations) {
        // Only the folded key decides duplicates: "Debug" then "DEBUG" yields just "Debug".
        if (folded.insert(LowerAscii(configuration->shortName)).second) {
            names.push_back(configuration->shortName);
        }
    }
    return names;
}

// Case matters here, so "DEBUG" is accepted if a project has it, even when OfferedConfigurations
// lists only "Debug".
bool HasConfiguration(const CWorkspace& workspace, const std::string& shortName) {
    std::vector<CConfiguration*> configurations;
    workspace.GetConfigurations(configurations);
    return std::any_of(configurations.begin(), configurations.end(),
                       [&](const CConfiguration* c) { return c->shortName == shortName; });
}
