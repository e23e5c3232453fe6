// Developer Studio 6 workspaces (.dsw) and projects (.dsp) read into the workspace model.
//
// A .dsw lists projects by "Project:" lines. A .dsp lists its configurations after
// "# Begin Target" ("# Name" lines), its source files in "# Begin Source File" blocks, and
// the compiler options per configuration in condition blocks (!IF "$(CFG)" == "...") for
// the whole project and inside single files' blocks. Only "# ADD CPP" and "# SUBTRACT CPP"
// lines are read, for the options /I, /D, /U, /X and /u; everything else (other tools,
// property lines, groups, the header) is passed over, and nothing in a file's content is an
// error. A configuration is offered only when a project-level block gave it compiler lines.
//
// Codes: 0 success, 102 a file cannot be opened. A project of a .dsw that cannot be read is
// left out and its path kept in unreadableProjects.
#pragma once

#include <string>

#include "workspace/workspace_model.h"

class CFileCharSource;

// Options of one configuration from its "# ADD CPP" and "# SUBTRACT CPP" lines.
class CDevStudioCompilerSettings final : public CCompilerSettings {
public:
    // Include directories: the standard ones (unless an /X is in effect), the project's /I
    // that the file does not subtract, then the file's own; definitions likewise. /u empties
    // and /U removes from the definitions that out already held.
    void Resolve(const CCompilerSettings* fileSettings, CPreprocessorSettings& out) const override;

    // Appends the options of one "# ADD CPP" line to added, of one "# SUBTRACT CPP" line to
    // subtracted; other lines are ignored. line is writable: argument ends are overwritten.
    void ParseOptionLine(char* line);
};

class CDevStudioSettingsMap final : public CSettingsMap {
public:
    // Reads one condition block, from its opening !IF line (where source must stand) to the
    // first line whose characters two to six are "ENDIF", or to the end of the file. The
    // compiler lines after a condition on "$(CFG)" are filed under the configuration it
    // names; a second section for a name already present is read and discarded. Returns 0.
    int ReadConditionBlock(CFileCharSource& source);
};

class CDevStudioSourceFile final : public CSourceFile {
public:
    explicit CDevStudioSourceFile(std::string projectDirectory);

    // Reads the rest of a "# Begin Source File" block up to "# End Source File" (or the end
    // of the file): the path from "SOURCE=", made absolute against projectDirectory, and the
    // file's own condition blocks. Returns 0.
    int ReadBlock(const std::string& projectDirectory, CFileCharSource& source);
};

class CDevStudioProject final : public CProject {
public:
    // Reads a .dsp; 0, or 102 when it cannot be opened. Configurations come in the order of
    // the "# Name" lines.
    [[nodiscard]] int Load(const std::string& path) override;
};

class CDevStudioWorkspace final : public CWorkspace {
public:
    // Looks up the Developer Studio 6 standard include directories, once per process.
    CDevStudioWorkspace();

    [[nodiscard]] int AddProject(const std::string& path) override;
    // Adds the project of a "Project:" line, made absolute against directory, or records it
    // in unreadableProjects. Always 0.
    int ParseLine(char* line) override;
};
