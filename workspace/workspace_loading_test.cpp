/*
 * Checks how a path's extension picks the reader, which messages a failed load gives, and how
 * configuration names are offered. The loading tests work on files in a temporary tree and go
 * through LoadWorkspaceFile, so the real readers run. Each test is a table of cases, with
 * SCOPED_TRACE naming the case that fails.
 */
#include "workspace/workspace_loading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/workspace_model.h"
#include "workspace/workspace_testutil.h"

namespace {

// A .dsp whose configurations have the given short names, each with a compiler line so that
// it is offered.
std::string DspWithConfigurations(const std::string& project,
                                  const std::vector<std::string>& shortNames) {
    std::string text = "# Begin Project\n";
    for (size_t i = 0; i < shortNames.size(); ++i) {
        // The first name opens the block with !IF and later ones continue it with !ELSEIF. Project
        // "one" with "Win32 Debug" is written as "one - Win32 Debug", from which CConfiguration
        // cuts the short name again.
        text += std::string(i == 0 ? "!IF" : "!ELSEIF") + "  \"$(CFG)\" == \"" + project + " - " +
                shortNames[i] + "\"\n# ADD CPP /nologo\n";
    }
    text += "!ENDIF\n# Begin Target\n";
    for (const std::string& name : shortNames) {
        text += "# Name \"" + project + " - " + name + "\"\n";
    }
    return text + "# End Target\n# End Project\n";
}

TEST(WorkspaceLoadingTest, TheExtensionPicksTheReader) {
    struct Case {
        const char* path;
        EWorkspaceFileKind kind;
    };
    // Beside the known extensions in mixed case, the table holds the edge cases of the last dot: a
    // second extension, a dot in a folder name, no dot and an empty path.
    const Case cases[] = {
        {"/p/a.dsw", EWorkspaceFileKind::kDevStudioWorkspace},
        {"/p/a.DSW", EWorkspaceFileKind::kDevStudioWorkspace},
        {"/p/a.Dsp", EWorkspaceFileKind::kDevStudioProject},
        {"/p/a.sln", EWorkspaceFileKind::kVsNetSolution},
        {"/p/a.VCPROJ", EWorkspaceFileKind::kVsNetProject},
        {"/p/a.vcxproj", EWorkspaceFileKind::kVsNetProject},
        {"/p/a.VcxProj", EWorkspaceFileKind::kVsNetProject},
        {"/p/a.cpp", EWorkspaceFileKind::kUnsupported},
        {"/p/a.dsw.bak", EWorkspaceFileKind::kUnsupported},
        {"/My.Projects/file", EWorkspaceFileKind::kUnsupported},
        {"workspace", EWorkspaceFileKind::kNoExtension},
        {"", EWorkspaceFileKind::kNoExtension},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(WorkspaceFileKindOf(c.path), c.kind);
    }
}

TEST(WorkspaceLoadingTest, FailuresGiveTheMessagesInOrder) {
    CTempTree tree;
    // A folder whose name ends in .dsw passes the extension check, so its failure has to come from
    // the read.
    tree.MakeDirectory("folder.dsw");
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"no dot", "workspace", {kWorkspaceCannotStartMessage}},
        {"unsupported",
         tree.Path("a.txt"),
         {kWorkspaceUnsupportedMessage, kWorkspaceCannotStartMessage}},
        {"missing workspace",
         tree.Path("none.dsw"),
         {kWorkspaceReadErrorMessage, kWorkspaceCannotStartMessage}},
        {"missing project",
         tree.Path("none.vcproj"),
         {kWorkspaceReadErrorMessage, kWorkspaceCannotStartMessage}},
        {"folder",
         tree.Path("folder.dsw"),
         {kWorkspaceReadErrorMessage, kWorkspaceCannotStartMessage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> messages;
        EXPECT_EQ(LoadWorkspaceFile(c.path, messages), nullptr);
        // Comparing the whole vector checks the number of messages and their order as well as
        // their text.
        EXPECT_EQ(messages, c.messages);
    }
}

// Short names that differ only in letter case are offered once, in the first spelling, also
// for letters beyond ASCII; anything else that differs is offered.
TEST(WorkspaceLoadingTest, OfferedConfigurationsFoldLetterCase) {
    struct Case {
        const char* name;
        std::vector<std::string> first;
        std::vector<std::string> second;
        std::vector<std::string> offered;
    };
    // Several literals are split because a hex escape takes every hex digit that follows: in
    // "\xA9bug" the b would join the escape. C5 81 decodes to 0x141 and C5 82 to 0x142, which fold
    // alike. A lone C3 folds to 0x1100C3, while C3 83 decodes to 0xC3 and folds to 0xE3, so both
    // names are offered.
    const std::vector<Case> cases = {
        {"ASCII",
         {"Win32 Debug"},
         {"WIN32 DEBUG", "Win32 Profile"},
         {"Win32 Debug", "Win32 Profile"}},
        {"Latin-1",
         {"Win32 D\xC3\xA9"
          "bug"},
         {"Win32 D\xC3\x89"
          "BUG"},
         {"Win32 D\xC3\xA9"
          "bug"}},
        {"Latin Extended-A",
         {"\xC5\x81\xC3\xB3"
          "d\xC5\xBA"},
         {"\xC5\x82\xC3\x93"
          "D\xC5\xB9"},
         {"\xC5\x81\xC3\xB3"
          "d\xC5\xBA"}},
        {"Greek and Cyrillic", {"\xCE\x94 \xD0\x94"}, {"\xCE\xB4 \xD0\xB4"}, {"\xCE\x94 \xD0\x94"}},
        {"accent is not case",
         {"Win32 Debug"},
         {"Win32 D\xC3\xA9"
          "bug"},
         {"Win32 Debug",
          "Win32 D\xC3\xA9"
          "bug"}},
        {"a bad byte stays itself", {"A\xFF"}, {"a\xFF", "A\xFE"}, {"A\xFF", "A\xFE"}},
        {"a bad byte is no letter", {"x\xC3"}, {"X\xC3\x83"}, {"x\xC3", "X\xC3\x83"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempTree tree;
        tree.Write("one/one.dsp", DspWithConfigurations("one", c.first));
        tree.Write("two/two.dsp", DspWithConfigurations("two", c.second));
        // Project "one" is listed first, so its spelling is the one expected when both projects
        // hold the same name.
        tree.Write("ws.dsw",
                   "Project: \"one\"=.\\one\\one.dsp - Package Owner=<4>\n"
                   "Project: \"two\"=.\\two\\two.dsp - Package Owner=<4>\n");
        std::vector<std::string> messages;
        std::unique_ptr<CWorkspace> workspace = LoadWorkspaceFile(tree.Path("ws.dsw"), messages);
        ASSERT_NE(workspace, nullptr);
        EXPECT_TRUE(messages.empty());
        // Without this check a second project that failed to load could go unnoticed in the cases
        // that expect the first project's names alone.
        EXPECT_EQ(workspace->projects.size(), 2u);
        EXPECT_EQ(OfferedConfigurations(*workspace), c.offered);
        // A name is known only in its exact spelling.
        EXPECT_TRUE(HasConfiguration(*workspace, c.second.front()));
    }
}

}  // namespace
