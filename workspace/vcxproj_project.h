// The MSBuild project reader (.vcxproj, Visual Studio 2010 and later): configurations, the
// ClCompile sources of each, and their compiler settings, evaluated the way MSBuild
// evaluates a project for one Configuration and Platform.
//
// Evaluation runs in MSBuild's passes: properties and imports in document order (property
// sheets that exist on disk, each file once per configuration; Directory.Build.props found
// by walking up from the project's folder; imports under $(VCTargetsPath) and other absent
// toolset files are passed over), then ClCompile item definitions, then ClCompile items, both
// with the final properties. Conditions that cannot be evaluated count as false and leave a
// warning naming the file and line.
//
// Toolset defaults stand in for the props files that are passed over: IncludePath is
// "$(VC_IncludePath);$(WindowsSDK_IncludePath)", both of which stand for the standard
// include directories; IntDir and OutDir have Visual Studio's defaults; RuntimeLibrary
// follows UseDebugLibraries; exceptions and run-time type information are on.
//
// Not here: item lists in conditions, static property functions, recursive wildcards,
// targets and tasks. The solution side is in vsnet_workspace.h.
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "workspace/workspace_model.h"

// What a solution tells a project it loads.
struct CVsSolutionInfo {
    std::string path;  // the .sln file; empty when the project is loaded alone
    // The solution's configurations, in the solution's order, each with the project
    // configuration it builds this project in (its ActiveCfg). Empty: the project offers
    // its own configurations.
    std::vector<std::pair<std::string, std::string>> configurations;
};

// ClCompile settings of one configuration, for the whole project (its item definitions and
// properties) or for one file (the file's own metadata, inherited values included).
class CVcxCompilerSettings : public CCompilerSettings {
public:
    // With file-level settings, the file's metadata replaces the project's (it already holds
    // what it inherited). Include directories are AdditionalIncludeDirectories, then the
    // project's IncludePath with the standard include directories in place of
    // $(VC_IncludePath) and $(WindowsSDK_IncludePath) (none with IgnoreStandardIncludePath).
    // Definitions come after what out held; undefinitions only take away the compiler's own
    // macros, as in the other formats. Forced include files are appended to
    // out.forcedIncludes.
    void Resolve(const CCompilerSettings* fileSettings, CPreprocessorSettings& out) const override;

    // added holds OPT_INCLUDE_DIR, OPT_DEFINE and OPT_UNDEFINE options, in that order.
    std::vector<std::string> forcedIncludes;  // ForcedIncludeFiles, as written
    std::vector<std::string> includePath;     // project level: the IncludePath pieces
    bool ignoreStandardIncludePath = false;

    // The compiler facts of the configuration as MSBuild writes them (for example "v143",
    // "x64", "MultiThreadedDebugDLL", "CompileAsCpp", "Sync", "true"); switches and the
    // configuration's compiler facts hold what they mean. Platform and toolset are set on
    // project-level settings only.
    std::string platformToolset;
    std::string platform;
    std::string runtimeLibrary;     // RuntimeLibrary
    std::string compileAs;          // CompileAs: Default, CompileAsC or CompileAsCpp
    std::string exceptionHandling;  // ExceptionHandling: Sync, Async, SyncCThrow or false
    std::string runtimeTypeInfo;    // RuntimeTypeInfo: true or false
};

class CVcxSourceFile : public CSourceFile {
public:
    explicit CVcxSourceFile(std::string projectDirectory);

    // True in the configurations (by full name) whose items hold the file and do not
    // exclude it from the build.
    bool IsBuiltIn(const CConfiguration& configuration) const override;

    std::unordered_set<std::string> builtIn;  // configuration names
};

class CVcxProject : public CProject {
public:
    explicit CVcxProject(CVsSolutionInfo solution = {});

    // 0 when the file was read (a file that is no MSBuild project gives no configurations);
    // 500 when it is not a regular file, cannot be opened or is empty. Configurations come
    // in the order of the project's ProjectConfiguration items ("Debug|Win32"), or of the
    // solution's configurations when the solution maps them. Files are the ClCompile items
    // of all configurations, in document order.
    [[nodiscard]] int Load(const std::string& path) override;

    // "file(line): text" for every condition or value that could not be evaluated, each
    // once, in the order met.
    std::vector<std::string> warnings;

private:
    CVsSolutionInfo m_solution;
};
