/*
 * Moves the settings object between memory and a key-value store, with Load and Save as mirror
 * images that must use the same key names and patterns. Each history list becomes a count plus
 * numbered entries, and the window is stored as position and size but held in memory as four
 * edges. Load passes those edges through a screen check before anything can use them. A rejected
 * window is marked by an edge of -1, which Save writes back, so the rejection lasts until new
 * edges are set.
 */
#include "results/settings.h"

#include <algorithm>

#include <cstdio>

CSettings g_settings;

// The pattern must hold exactly one int conversion: "Mask%d" with index 2 gives "Mask2". A result
// longer than 127 characters is cut off.
static std::string FormatEntryName(const char* pattern, int index) {
    char name[128];
    std::snprintf(name, sizeof name, pattern, index);
    return name;
}

// A window moved in from a negative edge keeps its far edge and so becomes smaller; an edge
// beyond the screen, or a window larger than the screen, disables the saved geometry.
static void CheckAgainstScreen(CSettings& s, int screenWidth, int screenHeight) {
    if (!s.HasWindowRect()) {
        return;
    }
    if (s.windowLeft < 0) {
        s.windowLeft = 10;
    } else if (s.windowLeft > screenWidth) {
        s.windowLeft = -1;
    }
    if (s.windowTop < 0) {
        s.windowTop = 10;
    } else if (s.windowTop > screenHeight) {
        s.windowTop = -1;
    }
    // Measured after the left edge has moved, so the reduced width counts. On a 1920 pixel screen,
    // left -50 and right 1910 become 10 and 1910, and the width of 1900 passes. One edge of -1 is
    // enough to make HasWindowRect false for the whole rectangle.
    if (s.windowRight - s.windowLeft > screenWidth) {
        s.windowLeft = -1;
    }
    if (s.windowBottom - s.windowTop > screenHeight) {
        s.windowTop = -1;
    }
}

// A missing, zero or negative count adds nothing. A missing entry is still appended, as an empty
// string, so later entries keep their positions.
void CSettings::LoadStringList(const CSettingsStore& store, std::vector<std::string>& list,
                               const char* pattern, const char* countName) {
    const int count = store.GetProfileInt(countName, 0);
    for (int i = 0; i < count; ++i) {
        list.push_back(store.GetProfileString(FormatEntryName(pattern, i)));
    }
}

void CSettings::SaveStringList(CSettingsStore& store, const std::vector<std::string>& list,
                               const char* pattern, const char* countName) {
    store.WriteProfileInt(countName, static_cast<int>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        store.WriteProfileString(FormatEntryName(pattern, static_cast<int>(i)), list[i]);
    }
}

void CSettings::Load(const CSettingsStore& store, int screenWidth, int screenHeight) {
    LoadStringList(store, directoryHistory, "Directory%d", "DirectoryCount");
    LoadStringList(store, maskHistory, "Mask%d", "MaskCount");
    LoadStringList(store, workspaceHistory, "Workspace%d", "WorkspaceCount");
    LoadStringList(store, workspaceMaskHistory, "WorkspaceMask%d", "WorkspaceMaskCount");
    // The defaults given here replace the field initializers in the class, so the two sets must
    // agree.
    workspaceCompilerMacros = store.GetProfileInt("WorkspaceCompilerMacros", 1);
    workspaceIgnoreCase = store.GetProfileInt("WorkspaceIgnoreCase", 1);
    directoryIgnoreCase = store.GetProfileInt("DirectoryIgnoreCase", 0);
    queryDriver = store.GetProfileString("QueryDriver");
    includeDirs = store.GetProfileString("IncludeDirs");
    recurse = store.GetProfileInt("Recurse", 0);
    preprocess = store.GetProfileInt("Preprocess", 1);
    preprocessExact = store.GetProfileInt("PreprocessExact", 0);
    // A negative count becomes 0, which means one thread per core.
    searchThreads = std::max(0, store.GetProfileInt("SearchThreads", 0));
    windowLeft = store.GetProfileInt("WindowX", -1);
    windowTop = store.GetProfileInt("WindowY", -1);
    // The edges are derived from position and size, so the left and top must be read first: X 100
    // and width 800 give a right edge of 900. With nothing stored, -1 + 0 leaves this edge at -1
    // too.
    windowRight = windowLeft + store.GetProfileInt("WindowWidth", 0);
    windowBottom = windowTop + store.GetProfileInt("WindowHeight", 0);
    CheckAgainstScreen(*this, screenWidth, screenHeight);
    windowMaximized = store.GetProfileInt("WindowMaximized", 0);
    activeSearchTab = store.GetProfileInt("ActiveSearchTab", 0);
    customViewerCmd = store.GetProfileString("CustomViewerCmd");
    viewWithAssocViewer = store.GetProfileInt("ViewWithAssocViewer", 1);
}

void CSettings::Save(CSettingsStore& store) const {
    SaveStringList(store, directoryHistory, "Directory%d", "DirectoryCount");
    SaveStringList(store, maskHistory, "Mask%d", "MaskCount");
    SaveStringList(store, workspaceHistory, "Workspace%d", "WorkspaceCount");
    SaveStringList(store, workspaceMaskHistory, "WorkspaceMask%d", "WorkspaceMaskCount");
    store.WriteProfileInt("WorkspaceCompilerMacros", workspaceCompilerMacros);
    store.WriteProfileInt("WorkspaceIgnoreCase", workspaceIgnoreCase);
    store.WriteProfileInt("DirectoryIgnoreCase", directoryIgnoreCase);
    store.WriteProfileString("QueryDriver", queryDriver);
    store.WriteProfileString("IncludeDirs", includeDirs);
    store.WriteProfileInt("Recurse", recurse);
    store.WriteProfileInt("Preprocess", preprocess);
    store.WriteProfileInt("PreprocessExact", preprocessExact);
    store.WriteProfileInt("SearchThreads", searchThreads);
    store.WriteProfileInt("WindowX", windowLeft);
    store.WriteProfileInt("WindowY", windowTop);
    // Reverses the sum made in Load, so the same right edge comes back even when the left is -1.
    store.WriteProfileInt("WindowWidth", windowRight - windowLeft);
    store.WriteProfileInt("WindowHeight", windowBottom - windowTop);
    store.WriteProfileInt("WindowMaximized", windowMaximized);
    store.WriteProfileInt("ActiveSearchTab", activeSearchTab);
    store.WriteProfileString("CustomViewerCmd", customViewerCmd);
    store.WriteProfileInt("ViewWithAssocViewer", viewWithAssocViewer);
}
