/*
 * Checks the format-independent parts of the workspace model in memory, without opening a project
 * file. A small project class fills the public vectors of files and configurations, and settings
 * that only write down a tag show which project-level and file-level objects met in Resolve. The
 * tests then cover configuration lookup, mask matching, the pairing of file settings with a
 * configuration, ownership in the settings map, subtraction and the splitting of paths.
 */
#include "workspace/workspace_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Resolve records which settings took part instead of combining options.
class CTaggedSettings final : public CCompilerSettings {
public:
    explicit CTaggedSettings(std::string settingsTag) : tag(std::move(settingsTag)) {}
    void Resolve(const CCompilerSettings* fileSettings, CPreprocessorSettings& out) const override {
        // The cast holds because the tests put no other settings class into the maps; a null
        // pointer stays null through it and is recorded as "none".
        const auto* file = static_cast<const CTaggedSettings*>(fileSettings);
        out.defines.push_back(tag + "+" + (file ? file->tag : std::string("none")));
    }
    std::string tag;
};

class CTestProject final : public CProject {
public:
    int Load(const std::string&) override { return 0; }

    // The returned pointer stays valid when more configurations are added, because growing the
    // vector moves the unique_ptrs and not the objects.
    CConfiguration* AddConfiguration(const std::string& name) {
        configurations.push_back(
            std::make_unique<CConfiguration>(name, std::make_unique<CTaggedSettings>(name)));
        return configurations.back().get();
    }
    CSourceFile* AddFile(const std::string& path) {
        files.push_back(std::make_unique<CSourceFile>(std::make_unique<CSettingsMap>(), "/proj/"));
        // path must be set before SetFileNameFromPath, since masks are matched against fileName
        // and not against path.
        files.back()->path = path;
        files.back()->SetFileNameFromPath();
        return files.back().get();
    }
};

TEST(WorkspaceModelTest, FindConfigurationFallsBackToTheFirst) {
    CTestProject project;
    EXPECT_EQ(project.FindConfiguration("Win32 Debug"), nullptr);
    CConfiguration* debug = project.AddConfiguration("App - Win32 Debug");
    CConfiguration* release = project.AddConfiguration("App - Win32 Release");
    struct Case {
        const char* shortName;
        CConfiguration* expected;
    };
    // "win32 release" differs in case and "App - Win32 Release" is a full name, so neither equals
    // a shortName and both fall back to debug, the first one added.
    const Case cases[] = {
        {"Win32 Release", release},     {"Win32 Debug", debug},
        {"win32 release", debug},       {"", debug},
        {"App - Win32 Release", debug},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortName);
        EXPECT_EQ(project.FindConfiguration(c.shortName), c.expected);
    }
}

TEST(WorkspaceModelTest, FileNamesAndMasks) {
    struct Case {
        const char* path;
        const char* fileName;
    };
    const Case names[] = {
        {"C:\\proj\\a.cpp", "a.cpp"}, {"/x/y/b.h", "b.h"}, {"dir\\sub/c.c", "c.c"},
        {"dir/sub\\d.c", "d.c"},      {"plain", "plain"},  {"/ends/", ""},
    };
    CTestProject project;
    for (const Case& c : names) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(project.AddFile(c.path)->fileName, c.fileName);
    }
    auto collect = [&](const std::vector<std::string>& masks) {
        std::vector<CSourceFile*> out;
        project.CollectMatchingFiles(out, masks);
        std::string text;
        for (const CSourceFile* file : out) {
            text += "[" + file->fileName + "]";
        }
        return text;
    };
    // Letter case is ignored, so a.cpp matches both masks and comes twice in a row; "*.*" needs a
    // dot and thus passes over plain and the empty name of "/ends/".
    EXPECT_EQ(collect({"*.CPP", "*.*"}), "[a.cpp][a.cpp][b.h][c.c][d.c]");
    EXPECT_EQ(collect({"*"}), "[a.cpp][b.h][c.c][d.c][plain][]");
    EXPECT_EQ(collect({"?.c", "d.*"}), "[c.c][d.c][d.c]");
    EXPECT_EQ(collect({}), "");
}

TEST(WorkspaceModelTest, FileSettingsAreFoundByTheFullConfigurationName) {
    CTestProject project;
    CConfiguration* debug = project.AddConfiguration("App - Win32 Debug");
    CConfiguration* release = project.AddConfiguration("App - Win32 Release");
    CSourceFile* file = project.AddFile("/proj/a.c");
    ASSERT_TRUE(file->settingsMap->Insert("App - Win32 Debug",
                                          std::make_unique<CTaggedSettings>("file debug")));
    // A key equal to a short name belongs to no configuration.
    ASSERT_TRUE(
        file->settingsMap->Insert("Win32 Release", std::make_unique<CTaggedSettings>("short")));

    CPreprocessorSettings settings;
    file->GetPreprocessorSettings(*debug, settings);
    EXPECT_EQ(settings.defines, std::vector<std::string>{"App - Win32 Debug+file debug"});
    EXPECT_EQ(settings.baseDir, "/proj/");
    // Resolve here appends to defines, so the first result has to go before the object is used
    // again.
    settings.Clear();
    file->GetPreprocessorSettings(*release, settings);
    EXPECT_EQ(settings.defines, std::vector<std::string>{"App - Win32 Release+none"});
}

TEST(WorkspaceModelTest, SettingsMapKeepsTheFirstEntryOfAName) {
    CSettingsMap map;
    auto first = std::make_unique<CTaggedSettings>("first");
    CCompilerSettings* kept = first.get();
    EXPECT_TRUE(map.Insert("A", std::move(first)));
    // Held by the base type so that Insert binds to this very pointer; a CTaggedSettings pointer
    // would be converted to a temporary, and the refused object would die with it.
    std::unique_ptr<CCompilerSettings> second = std::make_unique<CTaggedSettings>("second");
    EXPECT_FALSE(map.Insert("A", std::move(second)));
    ASSERT_NE(second, nullptr) << "a refused entry stays with the caller";
    EXPECT_EQ(map.Find("A"), kept);
    EXPECT_EQ(map.Find("a"), nullptr);
    // The temporary that Take returns lives until the comparison is done and then deletes the
    // settings, so kept must not be dereferenced after this line.
    EXPECT_EQ(map.Take("A").get(), kept);
    EXPECT_EQ(map.Find("A"), nullptr);
    EXPECT_EQ(map.Take("A"), nullptr);
}

TEST(WorkspaceModelTest, IsSubtractedNeedsSameKindAndIdenticalValue) {
    CTaggedSettings settings("s");
    settings.subtracted = {{OPT_DEFINE, "_DEBUG"}, {OPT_FLAG, "X"}};
    struct Case {
        int kind;
        const char* value;
        bool expected;
    };
    const Case cases[] = {
        {OPT_DEFINE, "_DEBUG", true},   {OPT_DEFINE, "_debug", false},
        {OPT_DEFINE, "_DEBUG ", false}, {OPT_UNDEFINE, "_DEBUG", false},
        {OPT_FLAG, "X", true},          {OPT_INCLUDE_DIR, "X", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + c.value);
        EXPECT_EQ(settings.IsSubtracted(CCompilerOption(c.kind, c.value)), c.expected);
    }
}

TEST(WorkspaceModelTest, DirectoryPartEndsWithTheLastSeparator) {
    EXPECT_EQ(GetDirectoryPart("C:\\proj\\p.dsp"), "C:\\proj\\");
    EXPECT_EQ(GetDirectoryPart("a/b\\c"), "a/b\\");
    EXPECT_EQ(GetDirectoryPart("p.dsp"), "");
}

}  // namespace
