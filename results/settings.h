// Everything the program remembers between runs, held in memory for the whole run.
//
// CSettings keeps the histories and options of the search pages, the parse-macros option, the
// active search page, the main window's rectangle and state, and the source viewer choice.
// Load reads them once at start through a CSettingsStore; Save writes them once at exit. In
// between the user interface reads and writes the fields directly. The store is an abstract
// key-value interface over one section, so this file knows nothing of where values live (the
// desktop program backs it with QSettings, tests with a map). Store failures are silent: a
// value that cannot be read takes its default, a failed write is ignored.
#pragma once

#include <string>
#include <vector>

// One section of named integer and string values.
class CSettingsStore {
public:
    virtual ~CSettingsStore() = default;
    // The stored integer, or defaultValue when the value is missing or not an integer.
    virtual int GetProfileInt(const std::string& name, int defaultValue) const = 0;
    // The stored string, or empty when the value is missing.
    virtual std::string GetProfileString(const std::string& name) const = 0;
    virtual void WriteProfileInt(const std::string& name, int value) = 0;
    virtual void WriteProfileString(const std::string& name, const std::string& value) = 0;
};

class CSettings {
public:
    CSettings() = default;
    virtual ~CSettings() = default;

    // Reads every field, applying the defaults for missing values, then checks the window
    // rectangle against a screen of screenWidth x screenHeight pixels. Lists are appended to.
    void Load(const CSettingsStore& store, int screenWidth, int screenHeight);
    // Writes every field. Entries of an earlier, longer list stay in the store; the count
    // written keeps them from being read.
    void Save(CSettingsStore& store) const;

    static void LoadStringList(const CSettingsStore& store, std::vector<std::string>& list,
                               const char* pattern, const char* countName);
    static void SaveStringList(CSettingsStore& store, const std::vector<std::string>& list,
                               const char* pattern, const char* countName);

    // True when the saved window rectangle may be used (no edge is -1).
    bool HasWindowRect() const {
        return windowLeft != -1 && windowTop != -1 && windowRight != -1 && windowBottom != -1;
    }

    // Directory page.
    std::vector<std::string> directoryHistory;  // DirectoryCount, Directory%d; index 0 first
    std::vector<std::string> maskHistory;       // MaskCount, Mask%d
    std::string includeDirs;                    // IncludeDirs
    int recurse = 0;                            // Recurse
    int directoryIgnoreCase = 0;                // DirectoryIgnoreCase
    // Main view.
    int preprocess = 1;       // Preprocess
    int preprocessExact = 0;  // PreprocessExact
    // Threads a search uses; 0: one per core.
    int searchThreads = 0;  // SearchThreads
    // Workspace page.
    std::vector<std::string> workspaceHistory;      // WorkspaceCount, Workspace%d
    std::vector<std::string> workspaceMaskHistory;  // WorkspaceMaskCount, WorkspaceMask%d
    int workspaceCompilerMacros = 1;                // WorkspaceCompilerMacros
    int workspaceIgnoreCase = 1;                    // WorkspaceIgnoreCase
    // Patterns of compilers outside the system folders that a compilation database may have
    // run to learn their facts, separated by ',' or ';'.
    std::string queryDriver;  // QueryDriver
    // The main window's normal rectangle in pixels (WindowX, WindowY, WindowWidth,
    // WindowHeight); -1 in any edge means there is no usable saved geometry.
    int windowLeft = -1;
    int windowTop = -1;
    int windowRight = -1;
    int windowBottom = -1;
    int windowMaximized = 0;  // WindowMaximized
    int activeSearchTab = 0;  // ActiveSearchTab
    // Source viewer.
    std::string customViewerCmd;  // CustomViewerCmd
    int viewWithAssocViewer = 1;  // ViewWithAssocViewer
};

// The program's one settings object; only the user-interface thread uses it.
extern CSettings g_settings;
