#include "platform/viewer_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/temp_tree_testutil.h"

namespace {

// The words joined with '|', each in brackets, so blanks and empty words show.
std::string Dump(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "[" : "|[") + word + "]";
    }
    return out;
}

TEST(ViewerCommandTest, SplitsAsAShellSplitsWords) {
    struct CCase {
        const char* name;
        const char* text;
        const char* expected;  // nullptr: the text cannot be split
    };
    const CCase cases[] = {
        {"one word", "less", "[less]"},
        {"blanks and tabs separate, runs count once", "  vim \t -R  ", "[vim]|[-R]"},
        {"nothing", "   ", ""},
        {"single quotes keep everything", "'my viewer' 'a \"b\" \\n $x'",
         "[my viewer]|[a \"b\" \\n $x]"},
        {"double quotes keep blanks", "\"/opt/my viewer/bin/v\" -x", "[/opt/my viewer/bin/v]|[-x]"},
        {"in double quotes a backslash escapes only $ ` \" \\", "\"a\\\"b\\\\c\\$d\\`e\\nf\"",
         "[a\"b\\c$d`e\\nf]"},
        {"a backslash outside quotes keeps the next character", "my\\ viewer \\'x\\\"",
         "[my viewer]|['x\"]"},
        {"quoted parts join the word around them", "a'b c'\"d e\"f", "[ab cd ef]"},
        {"an empty quoted word is a word", "v '' \"\"", "[v]|[]|[]"},
        {"a line continuation joins", "vi\\\new -R", "[view]|[-R]"},
        {"operators and expansions are plain text", "v ; rm -rf ~ | $HOME &",
         "[v]|[;]|[rm]|[-rf]|[~]|[|]|[$HOME]|[&]"},
        {"an open single quote", "v 'abc", nullptr},
        {"an open double quote", "v \"abc", nullptr},
        {"a lone backslash at the end", "v abc\\", nullptr},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"stale"};
        const bool ok = platform::SplitCommandLine(c.text, words);
        EXPECT_EQ(ok, c.expected != nullptr);
        EXPECT_EQ(Dump(words), c.expected != nullptr ? c.expected : "");
    }
}

// A quoted word splits back into itself alone.
TEST(ViewerCommandTest, QuotedWordsSplitBackIntoThemselves) {
    struct CCase {
        const char* word;
        const char* quoted;
    };
    const CCase cases[] = {
        {"/usr/bin/less", "/usr/bin/less"},
        {"/opt/my viewer/v", "'/opt/my viewer/v'"},
        {"it's", "'it'\\''s'"},
        {"", "''"},
        {"a\\b\"c$d`e\tf", "'a\\b\"c$d`e\tf'"},
        {"bad\xff", "'bad\xff'"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.word);
        const std::string quoted = platform::QuoteCommandWord(c.word);
        EXPECT_EQ(quoted, c.quoted);
        std::vector<std::string> words;
        ASSERT_TRUE(platform::SplitCommandLine(quoted, words));
        EXPECT_EQ(words, std::vector<std::string>{c.word});
    }
}

TEST(ViewerCommandTest, PlacesThePathAndTheLine) {
    CTempTree tree;
    const std::string spaced = tree.Write("my viewer", "#!/bin/sh\n");
    ASSERT_EQ(chmod(spaced.c_str(), 0755), 0);
    const std::string plain = tree.Write("not executable", "");
    const std::string path = "/src/a b/-x.h";
    struct CCase {
        std::string name;
        std::string command;
        std::string expected;  // empty: nothing to run
    };
    const CCase cases[] = {
        {"the path is appended without %f", "less", "[less]|[/src/a b/-x.h]"},
        {"%f and %l stand in place", "emacsclient -n +%l %f",
         "[emacsclient]|[-n]|[+12]|[/src/a b/-x.h]"},
        {"%f inside a word and twice", "v --file=%f --again=%f",
         "[v]|[--file=/src/a b/-x.h]|[--again=/src/a b/-x.h]"},
        {"%l alone still appends the path", "vim +%l", "[vim]|[+12]|[/src/a b/-x.h]"},
        {"%% is a percent sign, others stay", "v 100%% %x %",
         "[v]|[100%]|[%x]|[%]|[/src/a b/-x.h]"},
        {"the program word is not expanded", "%f", "[%f]|[/src/a b/-x.h]"},
        {"a quoted program path with blanks", "'" + spaced + "' -R",
         "[" + spaced + "]|[-R]|[/src/a b/-x.h]"},
        {"an unquoted path of an executable file is the program", spaced,
         "[" + spaced + "]|[/src/a b/-x.h]"},
        {"an unquoted path of a file that cannot run is split", plain,
         "[" + tree.Root() + "/not]|[executable]|[/src/a b/-x.h]"},
        {"an empty command", "", ""},
        {"a command that cannot be split", "v 'open", ""},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"stale"};
        const bool ok = platform::BuildViewerArguments(c.command, path, 12, argv);
        EXPECT_EQ(ok, !c.expected.empty());
        EXPECT_EQ(Dump(argv), c.expected);
    }
}

bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        if (access(path.c_str(), F_OK) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The program gets each argument byte for byte, one word each, found through PATH, with no
// shell between: a name that is not UTF-8 or that looks like an option or a command arrives
// as it is.
TEST(ViewerCommandTest, StartsTheProgramWithTheArgumentsByteForByte) {
    CTempTree tree;
    const std::string odd = tree.Path("bad\xff name;$(touch x).h");
    ASSERT_TRUE(platform::StartDetachedProcess({"touch", "--", odd}));
    ASSERT_TRUE(WaitForFile(odd));
    EXPECT_NE(access(tree.Path("x").c_str(), F_OK), 0) << "a shell ran";

    const std::string direct = tree.Path("+!direct");
    ASSERT_TRUE(platform::StartDetachedProcess({"/usr/bin/touch", direct}));
    EXPECT_TRUE(WaitForFile(direct));

    EXPECT_FALSE(platform::StartDetachedProcess({}));
    EXPECT_FALSE(platform::StartDetachedProcess({"no-such-program-anywhere", "x"}));
    EXPECT_FALSE(platform::StartDetachedProcess({tree.Path("missing/program")}));
    const std::string notRunnable = tree.Write("plain", "");
    EXPECT_FALSE(platform::StartDetachedProcess({notRunnable}));
}

}  // namespace
