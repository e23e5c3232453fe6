/*
 * Tests how CSettings loads from and saves to a CSettingsStore, using an in-memory store in place
 * of a real one. Each test either seeds the store and calls Load, or fills a CSettings, calls Save
 * and loads the result into a fresh object. Load also takes the screen size, 1024 by 768
 * throughout, against which the stored window geometry is checked. Every test and table case
 * builds its own store, so no value carries over between them.
 */
#include "results/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// A store that keeps integers and strings apart, so a value of the wrong kind reads as missing.
class CMapStore : public CSettingsStore {
public:
    int GetProfileInt(const std::string& name, int defaultValue) const override {
        // Looks up with find rather than operator[], which would insert the missing key and cannot
        // be used in a const method.
        auto it = ints.find(name);
        return it == ints.end() ? defaultValue : it->second;
    }
    std::string GetProfileString(const std::string& name) const override {
        auto it = strings.find(name);
        return it == strings.end() ? std::string() : it->second;
    }
    void WriteProfileInt(const std::string& name, int value) override { ints[name] = value; }
    void WriteProfileString(const std::string& name, const std::string& value) override {
        strings[name] = value;
    }

    // Public so that tests can seed raw entries and inspect what Save wrote under each key.
    std::map<std::string, int> ints;
    std::map<std::string, std::string> strings;
};

// Joins the four edges into one string, so a single comparison covers them and a failure prints
// the whole rectangle.
std::string Rect(const CSettings& s) {
    return std::to_string(s.windowLeft) + "," + std::to_string(s.windowTop) + "," +
           std::to_string(s.windowRight) + "," + std::to_string(s.windowBottom);
}

// With an empty store, each value checked here comes from the fallbacks Load uses.
TEST(SettingsTest, FirstRunGivesTheDefaults) {
    CMapStore store;
    CSettings s;
    s.Load(store, 1024, 768);
    EXPECT_TRUE(s.directoryHistory.empty());
    EXPECT_TRUE(s.maskHistory.empty());
    EXPECT_TRUE(s.workspaceHistory.empty());
    EXPECT_TRUE(s.workspaceMaskHistory.empty());
    EXPECT_EQ(s.workspaceCompilerMacros, 1);
    EXPECT_EQ(s.workspaceIgnoreCase, 1);
    EXPECT_EQ(s.directoryIgnoreCase, 0);
    EXPECT_EQ(s.includeDirs, "");
    EXPECT_EQ(s.recurse, 0);
    EXPECT_EQ(s.preprocess, 1);
    EXPECT_EQ(s.preprocessExact, 0);
    EXPECT_EQ(s.searchThreads, 0);
    EXPECT_FALSE(s.HasWindowRect());
    EXPECT_EQ(s.windowMaximized, 0);
    EXPECT_EQ(s.activeSearchTab, 0);
    EXPECT_EQ(s.customViewerCmd, "");
    EXPECT_EQ(s.viewWithAssocViewer, 1);
}

TEST(SettingsTest, GeometryIsCheckedAgainstTheScreen) {
    struct Case {
        const char* name;
        int x, y, width, height;
        const char* expected;  // left,top,right,bottom after the check
    };
    // Right and bottom are position plus size: 100 + 800 = 900. A left of -20 moves to 10 while
    // the right edge stays at -20 + 800 = 780, so the window narrows. An axis that cannot fit gets
    // -1 as its left or top, and the other axis is kept. A stored left of exactly -1 stays -1
    // instead of moving to 10.
    const Case cases[] = {
        {"fits", 100, 50, 800, 600, "100,50,900,650"},
        {"moved in from the left keeps its right edge", -20, 50, 800, 600, "10,50,780,650"},
        {"moved in from the top keeps its bottom edge", 30, -5, 800, 600, "30,10,830,595"},
        {"wider than the screen", 0, 0, 2000, 600, "-1,0,2000,600"},
        {"left beyond the screen", 1100, 0, 100, 100, "-1,0,1200,100"},
        {"top beyond the screen", 0, 800, 100, 100, "0,-1,100,900"},
        {"taller than the screen", 0, 0, 100, 900, "0,-1,100,900"},
        {"no saved left", -1, 50, 800, 600, "-1,50,799,650"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMapStore store;
        store.ints = {{"WindowX", c.x},
                      {"WindowY", c.y},
                      {"WindowWidth", c.width},
                      {"WindowHeight", c.height}};
        CSettings s;
        s.Load(store, 1024, 768);
        EXPECT_EQ(Rect(s), c.expected);
    }
}

TEST(SettingsTest, StringListsReadTheirCount) {
    struct Case {
        const char* name;
        int count;
        size_t expectedSize;
    };
    const Case cases[] = {
        {"missing entries read empty", 3, 3}, {"zero", 0, 0}, {"negative", -2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMapStore store;
        // A count of 3 with only Directory0 stored must still give three entries, the last two
        // empty; a count of -2 must give none.
        store.ints["DirectoryCount"] = c.count;
        store.strings["Directory0"] = "/src";
        CSettings s;
        s.Load(store, 1024, 768);
        // ASSERT rather than EXPECT, because the indexing below would run out of range on a
        // shorter list.
        ASSERT_EQ(s.directoryHistory.size(), c.expectedSize);
        if (c.expectedSize == 3) {
            EXPECT_EQ(s.directoryHistory[0], "/src");
            EXPECT_EQ(s.directoryHistory[1], "");
            EXPECT_EQ(s.directoryHistory[2], "");
        }
    }
}

TEST(SettingsTest, SaveThenLoadRestoresEveryField) {
    CSettings s;
    // The blank middle entry must survive the round trip, neither dropped nor taken as the end of
    // the list.
    s.directoryHistory = {"/a", "", "/c"};
    s.maskHistory = {"*.c;*.h"};
    s.workspaceHistory = {"/w/x.dsw"};
    s.workspaceMaskHistory = {"*.cpp", "*.c"};
    // This and the other scalar fields get values that differ from their first-run defaults, so a
    // field that Save or Load skipped would show up.
    s.workspaceCompilerMacros = 0;
    s.workspaceIgnoreCase = 0;
    s.directoryIgnoreCase = 1;
    s.includeDirs = "%INCLUDE;/usr/include";
    s.recurse = 1;
    s.preprocess = 0;
    s.preprocessExact = 1;
    s.searchThreads = 3;
    // Lies well inside the 1024 by 768 screen, so the geometry check in Load leaves it unchanged.
    s.windowLeft = 10;
    s.windowTop = 20;
    s.windowRight = 610;
    s.windowBottom = 420;
    s.windowMaximized = 1;
    s.activeSearchTab = 1;
    s.customViewerCmd = "/usr/bin/less";
    s.viewWithAssocViewer = 0;
    CMapStore store;
    s.Save(store);
    // The store holds sizes, not right and bottom edges: 610 - 10 = 600 and 420 - 20 = 400.
    EXPECT_EQ(store.ints["WindowWidth"], 600);
    EXPECT_EQ(store.ints["WindowHeight"], 400);

    CSettings r;
    r.Load(store, 1024, 768);
    EXPECT_EQ(r.directoryHistory, s.directoryHistory);
    EXPECT_EQ(r.maskHistory, s.maskHistory);
    EXPECT_EQ(r.workspaceHistory, s.workspaceHistory);
    EXPECT_EQ(r.workspaceMaskHistory, s.workspaceMaskHistory);
    EXPECT_EQ(store.ints["WorkspaceCompilerMacros"], 0);
    EXPECT_EQ(r.workspaceCompilerMacros, 0);
    EXPECT_EQ(store.ints["WorkspaceIgnoreCase"], 0);
    EXPECT_EQ(r.workspaceIgnoreCase, 0);
    EXPECT_EQ(store.ints["DirectoryIgnoreCase"], 1);
    EXPECT_EQ(r.directoryIgnoreCase, 1);
    EXPECT_EQ(r.includeDirs, s.includeDirs);
    EXPECT_EQ(r.recurse, 1);
    EXPECT_EQ(r.preprocess, 0);
    EXPECT_EQ(r.preprocessExact, 1);
    EXPECT_EQ(r.searchThreads, 3);
    EXPECT_EQ(Rect(r), "10,20,610,420");
    EXPECT_EQ(r.windowMaximized, 1);
    EXPECT_EQ(r.activeSearchTab, 1);
    EXPECT_EQ(r.customViewerCmd, "/usr/bin/less");
    EXPECT_EQ(r.viewWithAssocViewer, 0);
}

TEST(SettingsTest, ShorterListLeavesOldEntriesUnread) {
    CMapStore store;
    CSettings longer;
    longer.maskHistory = {"a", "b", "c", "d", "e"};
    longer.Save(store);
    CSettings shorter;
    shorter.maskHistory = {"x", "y"};
    // Overwrites the first two entries and the count; the old third to fifth entries stay in the
    // store.
    shorter.Save(store);
    EXPECT_EQ(store.ints["MaskCount"], 2);
    EXPECT_EQ(store.strings["Mask4"], "e");

    CSettings r;
    r.Load(store, 1024, 768);
    // The stored count of 2 limits the read, so the leftover "c", "d" and "e" do not reappear.
    EXPECT_EQ(r.maskHistory, (std::vector<std::string>{"x", "y"}));
}

}  // namespace
