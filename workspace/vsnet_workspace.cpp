/*
 * Loads a solution in two steps: ParseLine collects project entries, solution configuration names
 * and the mappings between solution and project configurations, and Load then opens the projects.
 * The order matters, because the mappings a project needs stand after its Project line.
 * AddSolutionProject picks the reader by extension, and AddProject uses it for a single project
 * without an id.
 */
#include "workspace/vsnet_workspace.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "platform/text_utils.h"
#include "workspace/msbuild_expression.h"
#include "workspace/standard_include_dirs.h"
#include "workspace/vcxproj_project.h"
#include "workspace/vsnet_project.h"

namespace {

constexpr char kProjectLine[] = "Project(";
constexpr size_t kFieldBufferSize = 261;
constexpr std::string_view kActiveConfiguration = ".ActiveCfg";

std::string_view Trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Compares the end of the path without regard to case. The size test comes first because the
// subtraction would wrap around for a path shorter than the extension.
bool HasExtension(std::string_view path, std::string_view extension) {
    return path.size() >= extension.size() &&
           EqualsNoCase(path.substr(path.size() - extension.size()), extension);
}

bool IsMsBuildProject(std::string_view path) {
    return HasExtension(path, ".vcxproj");
}

}  // namespace

CVsNetWorkspace::CVsNetWorkspace() {
    LoadVsNetStandardIncludeDirs();
}

int CVsNetWorkspace::Load(const std::string& path) {
    // What an earlier solution left in the parsing state is cleared first, so that its entries and
    // mappings cannot mix with the new ones.
    m_solutionPath = path;
    m_entries.clear();
    m_solutionConfigurations.clear();
    m_mappings.clear();
    m_inSolutionConfigurations = false;
    const int result = CWorkspace::Load(path);
    if (result != 0) {
        return result;
    }
    for (const CEntry& entry : m_entries) {
        // Entries that are no project (solution folders, other languages) fail here or load
        // without configurations; either way the search passes over them. Only a C++ project
        // that cannot be read is worth telling the user about.
        CEntry onDisk = entry;
        onDisk.path = ProjectPathOnDisk(entry.path);
        if (AddSolutionProject(onDisk) != 0 &&
            (HasExtension(entry.path, ".vcproj") || IsMsBuildProject(entry.path))) {
            unreadableProjects.push_back(entry.path);
        }
    }
    return 0;
}

int CVsNetWorkspace::AddProject(const std::string& path) {
    return AddSolutionProject(CEntry{path, std::string()});
}

int CVsNetWorkspace::AddSolutionProject(const CEntry& entry) {
    if (!IsMsBuildProject(entry.path)) {
        auto project = std::make_unique<CVsNetProject>(m_solutionPath);
        const int result = project->Load(entry.path);
        if (result == 0) {
            projects.push_back(std::move(project));
        }
        return result;
    }
    CVsSolutionInfo solution;
    solution.path = m_solutionPath;
    if (!entry.id.empty()) {
        // Keeps the solution's order of names. The first mapping for an id and name wins, and a
        // name without one is left out. Ids are compared without case, configuration names
        // exactly.
        for (const std::string& name : m_solutionConfigurations) {
            for (const CMapping& mapping : m_mappings) {
                if (EqualsNoCase(mapping.id, entry.id) && mapping.solutionConfiguration == name) {
                    solution.configurations.emplace_back(name, mapping.projectConfiguration);
                    break;
                }
            }
        }
    }
    auto project = std::make_unique<CVcxProject>(std::move(solution));
    const int result = project->Load(entry.path);
    // Copied before the result is checked, because a project that failed to load is destroyed on
    // return and its warnings would go with it.
    warnings.insert(warnings.end(), project->warnings.begin(), project->warnings.end());
    if (result == 0) {
        projects.push_back(std::move(project));
    }
    return result;
}

int CVsNetWorkspace::ParseLine(char* line) {
    const std::string_view text = Trimmed(line);
    // Tests the untrimmed line, so an indented Project line is not taken as an entry.
    if (std::strncmp(line, kProjectLine, sizeof kProjectLine - 1) == 0) {
        char* equals = std::strchr(line, '=');
        if (equals == nullptr) {
            return 0;
        }
        // The name is not kept; extracting it moves next on to the path. Starting at '=' skips the
        // quoted id inside the parentheses.
        char name[kFieldBufferSize] = {};
        char* next = ExtractQuoted(name, sizeof name, equals, '"');
        char projectPath[kFieldBufferSize] = {};
        next = ExtractQuoted(projectPath, sizeof projectPath, next, '"');
        char id[kFieldBufferSize] = {};
        (void)ExtractQuoted(id, sizeof id, next, '"');
        m_entries.push_back(CEntry{MakeAbsolutePath(directory, projectPath), id});
        return 0;
    }
    if (text.find("GlobalSection(") == 0) {
        // Any other section switches the flag off, so its lines are not taken for configuration
        // names.
        m_inSolutionConfigurations =
            text.find("GlobalSection(SolutionConfigurationPlatforms)") == 0;
        return 0;
    }
    if (text == "EndGlobalSection") {
        m_inSolutionConfigurations = false;
        return 0;
    }
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return 0;
    }
    const std::string_view key = Trimmed(text.substr(0, equals));
    const std::string_view value = Trimmed(text.substr(equals + 1));
    if (m_inSolutionConfigurations) {
        if (!key.empty()) {
            m_solutionConfigurations.emplace_back(key);
        }
        return 0;
    }
    // {id}.Debug|Win32.ActiveCfg = Debug|x64
    const size_t close = key.find('}');
    // The last test rejects a key with no room for a configuration: for {1}.ActiveCfg, close + 2
    // is 4 but the suffix starts at 3, and the length computed below would wrap around.
    if (key.empty() || key.front() != '{' || close == std::string_view::npos ||
        close + 1 >= key.size() || key[close + 1] != '.' ||
        key.size() < kActiveConfiguration.size() ||
        key.substr(key.size() - kActiveConfiguration.size()) != kActiveConfiguration ||
        close + 2 > key.size() - kActiveConfiguration.size()) {
        return 0;
    }
    // For {1}.Debug|Win32.ActiveCfg the length is 25 - 10 - 2 - 2 = 11, which gives Debug|Win32.
    // The id keeps its braces, as in the Project line it is compared with.
    const std::string_view configuration =
        key.substr(close + 2, key.size() - kActiveConfiguration.size() - close - 2);
    m_mappings.push_back(CMapping{std::string(key.substr(0, close + 1)), std::string(configuration),
                                  std::string(value)});
    return 0;
}
