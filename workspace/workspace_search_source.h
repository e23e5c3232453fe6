// The search source of a workspace search: the source files of every project of a loaded
// workspace, each in the chosen configuration and with its own include directories and
// definitions.
//
// Files are handed out project by project in workspace order, within a project in
// project-file order, once for every file mask a file matches. A project without a
// configuration of the chosen short name is searched in its first one; a project without
// configurations gives no files. The source borrows the workspace and owns nothing of it.
//
// Threads: Init runs while no search runs; Begin and GetNextFile run on the search worker,
// which only reads the workspace.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scan/search_job.h"

// The masks of a workspace search that is given none: the files a Visual C++ compiler takes.
inline constexpr char kDefaultWorkspaceMasks[] = "*.c;*.cpp;*.cxx;*.cc";

class CConfiguration;
class CProject;
class CSourceFile;
class CWorkspace;

class CWorkspaceSearchSource final : public CSearchSource {
public:
    // Workspaces come from Windows, whose file systems ignore letter case.
    CWorkspaceSearchSource() : CSearchSource(true) {}
    ~CWorkspaceSearchSource() override = default;
    CWorkspaceSearchSource(const CWorkspaceSearchSource&) = delete;
    CWorkspaceSearchSource& operator=(const CWorkspaceSearchSource&) = delete;

    // workspace stays owned by the caller and must live, unchanged, until the last search
    // that uses this source has ended. masks is split at ';' (leading blanks dropped,
    // trailing ones kept, empty masks dropped); with no mask left, kDefaultWorkspaceMasks
    // apply. configurationName is a short name.
    void Init(CWorkspace* workspace, std::string_view masks, std::string_view configurationName);
    // Whether each file's definitions begin with the macros its compiler defines itself (see
    // compiler_macros.h); on unless turned off.
    void SetCompilerMacros(bool on) { m_compilerMacros = on; }

    // Restarts the walk from the first project of the workspace as it is now.
    void Begin(CStopEvent* stopEvent, CFileScanner* scanner) override;
    // The next file's path, after configuring the scanner (when there is one) for it; false
    // when no file is left.
    bool GetNextFile(std::string& path) override;

    // The configuration of the project whose file GetNextFile returned last; null before the
    // first file.
    const CConfiguration* GetCurrentConfiguration() const { return m_currentConfiguration; }

private:
    bool AdvanceProject();

    CWorkspace* m_workspace = nullptr;  // borrowed
    std::vector<std::string> m_masks;
    std::string m_configurationName;
    bool m_compilerMacros = true;
    CConfiguration* m_currentConfiguration = nullptr;  // borrowed; null without one
    std::vector<CProject*> m_projects;                 // borrowed
    std::vector<CSourceFile*> m_files;                 // borrowed
    int m_projectIndex = 0;
    int m_fileIndex = 0;
};
