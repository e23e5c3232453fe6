// The Visual Studio solution reader: every "Project(" line of a .sln file names a project,
// which is read as a .vcproj, or as a .vcxproj when its name ends so, and added when it can
// be read. The projects are read after the whole solution, in the order of their lines.
//
// A .vcproj takes its configurations from itself. A .vcxproj is offered the solution's own
// configurations (SolutionConfigurationPlatforms), each built in the project configuration
// that ProjectConfigurationPlatforms maps it to (".ActiveCfg"); one the solution does not map
// offers its own. Dependencies and other global sections are passed over.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "workspace/workspace_model.h"

class CVsNetWorkspace : public CWorkspace {
public:
    // Runs the Visual Studio .NET standard include directory lookup once per process.
    CVsNetWorkspace();

    // Reads the solution's lines, then its projects. An entry that cannot be read is left
    // out, and recorded in unreadableProjects when it names a .vcproj or .vcxproj. 0, or the
    // open's code.
    [[nodiscard]] int Load(const std::string& path) override;

    // Reads a .vcproj or .vcxproj (by extension, letter case ignored) and adds it; 0, or
    // 500 when it cannot be read (nothing is added). A .vcxproj's warnings join warnings.
    [[nodiscard]] int AddProject(const std::string& path) override;

    // Notes a line "Project("{type}") = "Name", "dir\p.vcproj", "{id}"" (the project at the
    // second quoted field, taken against the solution's folder) and the lines of the two
    // configuration sections. Every other line is passed over. Always 0.
    int ParseLine(char* line) override;

private:
    struct CEntry {
        std::string path;
        std::string id;  // "{...}" as written
    };
    struct CMapping {
        std::string id;
        std::string solutionConfiguration;
        std::string projectConfiguration;
    };

    [[nodiscard]] int AddSolutionProject(const CEntry& entry);

    std::string m_solutionPath;  // empty while no solution is loaded
    std::vector<CEntry> m_entries;
    std::vector<std::string> m_solutionConfigurations;
    std::vector<CMapping> m_mappings;
    bool m_inSolutionConfigurations = false;
};
