// The workspace model: workspaces, projects, configurations, source files and the compiler
// options they carry, as the Developer Studio 6 and Visual Studio .NET readers build it and
// the workspace search walks it.
//
// Each abstract class has one implementation per file format; the format classes add only
// the reading and the rules by which options combine (Resolve). For one source file and one
// configuration the model computes the include directories and definitions that the file
// scanner uses, together with the project's folder, against which relative include
// directories are taken.
//
// Ownership follows containment: a workspace owns its projects, a project its files and
// configurations, a configuration its project-level settings, a file its settings map, and
// the map the file-level settings. Nothing here reads files except CWorkspace::Load and the
// format classes; nothing here knows about a search.
//
// Threads: built on one thread while no search runs, then only read.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scan/search_job.h"
#include "workspace/compiler_macros.h"

// Kinds of CCompilerOption.
enum {
    OPT_FLAG = 0,         // value: the option letter, "X" or "u"
    OPT_INCLUDE_DIR = 1,  // value: a directory as written
    OPT_DEFINE = 2,       // value: NAME or NAME=VALUE as written
    OPT_UNDEFINE = 3      // value: a name
};

struct CCompilerOption {
    CCompilerOption(int optionKind, std::string optionValue)
        : kind(optionKind), value(std::move(optionValue)) {}

    int kind;
    std::string value;
};

// The options that a project file gives for one configuration, for the whole project or for
// one source file.
class CCompilerSettings {
public:
    virtual ~CCompilerSettings() = default;

    // Called on a configuration's project-level settings with the same configuration's
    // file-level settings, or null. Puts the standard include directories in front of
    // out.includeDirs (unless the configuration ignores them), appends the collected include
    // directories behind what out held, and appends the collected definitions to
    // out.defines.
    virtual void Resolve(const CCompilerSettings* fileSettings,
                         CPreprocessorSettings& out) const = 0;

    // True when subtracted holds an option of the same kind with a byte-identical value.
    bool IsSubtracted(const CCompilerOption& option) const;

    // The names that OPT_UNDEFINE options remove, of these settings (less what fileSettings
    // subtracts) and then of fileSettings; true when a "u" flag removes every predefined name.
    bool CollectUndefines(const CCompilerSettings* fileSettings,
                          std::vector<std::string>& names) const;

    std::vector<CCompilerOption> added;       // in file order
    std::vector<CCompilerOption> subtracted;  // in file order
    CCompilerSwitches switches;               // what the options say about the compiler
};

// Settings per configuration name of one scope (a project while it is read, or one source
// file). Keys are unique and ordered byte by byte; the map owns the settings.
class CSettingsMap {
public:
    virtual ~CSettingsMap() = default;

    // Takes settings under name when name is absent and returns true. When name is present
    // the existing entry stays, false is returned and settings is left as it was (so a
    // caller that needs the refused object passes a unique_ptr of this base type; one made
    // on the fly from a derived pointer dies with the call).
    bool Insert(const std::string& name, std::unique_ptr<CCompilerSettings>&& settings);
    // The settings filed under exactly name, or null. Valid while the entry stays.
    CCompilerSettings* Find(const std::string& name) const;
    // Removes the entry of name and hands its settings to the caller; null when absent.
    std::unique_ptr<CCompilerSettings> Take(const std::string& name);

    std::map<std::string, std::unique_ptr<CCompilerSettings>> settings;
};

// One build configuration of a project.
class CConfiguration {
public:
    // Takes ownership of settings, which must not be null.
    CConfiguration(std::string configurationName, std::unique_ptr<CCompilerSettings> settings);

    // The text after the first " - " of name ("App - Win32 Debug" gives "Win32 Debug"), or
    // the whole name when it has none ("Debug|Win32", "Debug-MT|Win32"). Project and
    // configuration are joined with blank, hyphen, blank, so a hyphen inside a project name
    // ("zlib-dll - Win32 Debug") does not cut it.
    static std::string MakeShortName(std::string_view name);

    std::string name;  // the full name; the key of the files' own settings
    std::string shortName;
    std::unique_ptr<CCompilerSettings> settings;  // project-level options; never null
    CCompilerFacts compiler;                      // what the reader knows of the compiler
};

// One source file of a project.
class CSourceFile {
public:
    // settingsMap is the format's own map (not null). projectDirectory is the folder of the
    // project file, ending with a separator (empty: the current directory).
    CSourceFile(std::unique_ptr<CSettingsMap> fileSettingsMap, std::string projectDirectory);
    virtual ~CSourceFile() = default;

    // fileName becomes the text after the last '\' or '/' of path, or the whole path.
    void SetFileNameFromPath();
    // MatchWildcard of fileName against mask.
    bool MatchesMask(std::string_view mask) const;
    // False when the configuration leaves this file out of its build.
    virtual bool IsBuiltIn(const CConfiguration& configuration) const;
    // Fills out for this file in configuration: the configuration's project-level settings
    // resolved with this file's settings of the same full name, and the project's folder
    // as the base of relative include directories. With expandInputMacros, $(InputDir),
    // $(InputName) and $(InputPath) in the result become this file's folder (ending with a
    // separator), name without extension and path. With compilerMacros, the macros the
    // configuration's compiler defines for this file come first in out.defines, less those
    // that the project defines or undefines itself.
    void GetPreprocessorSettings(const CConfiguration& configuration, CPreprocessorSettings& out,
                                 bool compilerMacros = false) const;

    std::unique_ptr<CSettingsMap> settingsMap;  // the file's own settings per configuration
    std::string path;                           // absolute; empty when the project file gave none
    std::string fileName;                       // last component of path
    std::string projectDir;
    bool expandInputMacros = false;

private:
    void PrependCompilerMacros(const CConfiguration& configuration,
                               const CCompilerSettings* fileSettings,
                               CPreprocessorSettings& out) const;
};

// One project.
class CProject {
public:
    CProject() = default;
    virtual ~CProject();
    CProject(const CProject&) = delete;
    CProject& operator=(const CProject&) = delete;

    // Reads the project file; 0 on success, nonzero when it cannot be read.
    [[nodiscard]] virtual int Load(const std::string& path) = 0;

    // The configuration whose shortName equals shortName (with case), else the first one,
    // else null. Valid as long as the project.
    CConfiguration* FindConfiguration(std::string_view shortName) const;
    // Appends each file, in project order, once for every mask it matches; with a
    // configuration, only the files built in it.
    void CollectMatchingFiles(std::vector<CSourceFile*>& out, const std::vector<std::string>& masks,
                              const CConfiguration* configuration = nullptr) const;
    void AppendConfigurations(std::vector<CConfiguration*>& out) const;

    std::vector<std::unique_ptr<CSourceFile>> files;              // in project-file order
    std::vector<std::unique_ptr<CConfiguration>> configurations;  // in the reader's order
};

// One loaded workspace, solution or single project.
class CWorkspace {
public:
    CWorkspace() = default;
    virtual ~CWorkspace();
    CWorkspace(const CWorkspace&) = delete;
    CWorkspace& operator=(const CWorkspace&) = delete;

    // Sets directory, then passes every line of the file (as ReadProjectLine gives it) to
    // ParseLine until the end or a nonzero ParseLine. 0, or the open's code (102 when the
    // file cannot be opened).
    [[nodiscard]] virtual int Load(const std::string& path);
    // Reads a project of the workspace's format and appends it when its Load returns 0;
    // returns that code, and adds nothing on failure.
    [[nodiscard]] virtual int AddProject(const std::string& path) = 0;
    // One line of the workspace file (writable, NUL-terminated). Nonzero stops Load.
    virtual int ParseLine(char* line);

    // Appends the configurations of all projects, project by project. Ownership stays.
    void GetConfigurations(std::vector<CConfiguration*>& out) const;

    // The path of a project the loaded file names: as written when it exists so or when
    // ignoreCase is off or nothing matches, else as it is on disk in other letter case.
    std::string ProjectPathOnDisk(const std::string& path) const;

    // Whether project entries missing as written are looked up again ignoring ASCII letter
    // case, as on the Windows file system the workspace was written on. Set before Load.
    bool ignoreCase = true;
    std::vector<std::unique_ptr<CProject>> projects;  // in the order added
    std::string directory;  // folder of the loaded file, ending with a separator
    // The projects that the loaded file names but that could not be read, as looked for, in
    // file order; loading goes on without them.
    std::vector<std::string> unreadableProjects;
    // What the readers could not evaluate ("file(line): text"), for the caller to show;
    // loading went on without it.
    std::vector<std::string> warnings;
};

class CCharSource;

// Size of the line buffer of the project-file readers.
constexpr int kProjectLineSize = 2048;

// Reads the next line of a project or workspace file into line (kProjectLineSize bytes),
// NUL-terminated and ending with its line feed; the last line of a file gets one when it has
// none. A longer line keeps its first kProjectLineSize - 1 bytes, without a line feed, and
// the rest of it is skipped, so that a line's tail is never taken for a line of its own.
// Returns false at the end of the data.
bool ReadProjectLine(CCharSource& source, char* line);

// The directory part of path up to and including its last '/' or '\'; empty when it has
// none. Drive and directory, as the readers take a file's folder.
std::string GetDirectoryPart(std::string_view path);
