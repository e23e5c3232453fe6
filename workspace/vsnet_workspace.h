// The Visual Studio .NET solution reader: every "Project(" line of a .sln file names a
// project, which is read as a .vcproj and added when it can be read. Configuration tables,
// dependencies and global sections are passed over; configurations come from the projects.
#pragma once

#include <string>

#include "workspace/workspace_model.h"

class CVsNetWorkspace : public CWorkspace {
public:
    // Runs the Visual Studio .NET standard include directory lookup once per process.
    CVsNetWorkspace();

    // Reads a .vcproj and adds it; 0, or 500 when it cannot be read (nothing is added).
    [[nodiscard]] int AddProject(const std::string& path) override;

    // A line "Project("{type}") = "Name", "dir\p.vcproj", "{id}"" adds the project at the
    // second quoted field, taken against the solution's folder; an entry that cannot be read
    // is left out, and recorded in unreadableProjects when it names a .vcproj. Every other
    // line is passed over. Always 0.
    int ParseLine(char* line) override;
};
