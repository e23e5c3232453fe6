/*
 * Tests of the text and path helpers, mostly tables of inputs and expected results run in a loop
 * with a trace naming the failing row. The quote tests use writable buffers, since ExtractQuoted
 * cuts the text in place, and they check both the piece and the returned position. The path tests
 * take the real current directory into account, because relative bases are resolved against it.
 */
#include "platform/text_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace {

using Strings = std::vector<std::string>;

TEST(SplitListTest, Pieces) {
    struct Case {
        const char* name;
        std::string text;
        std::string delimiters;
        Strings expected;
    };
    // In "x; ;y;;z " the blank after the first delimiter is skipped, which leaves an empty piece
    // that is dropped, while the blank after z stays. In the registry path the doubled backslash
    // likewise gives an empty piece. With no delimiters nothing is ever found, so the text is one
    // piece.
    const std::vector<Case> cases = {
        {"leading_blanks_skipped_trailing_kept", "  x y ;z", ";", {"x y ", "z"}},
        {"empty_text", "", ";", {}},
        {"only_delimiters", ";;", ";", {}},
        {"no_delimiter", "abc", ";", {"abc"}},
        {"blank_and_empty_pieces_dropped", "x; ;y;;z ", ";", {"x", "y", "z "}},
        {"tab_is_not_skipped", "\tx;\t", ";", {"\tx", "\t"}},
        {"any_of_the_set", "a,b;c, d", ";,", {"a", "b", "c", "d"}},
        {"registry_path",
         "HKEY_CURRENT_USER\\\\Software\\ Vendor\\",
         "\\",
         {"HKEY_CURRENT_USER", "Software", "Vendor"}},
        {"empty_delimiter_set", " a;b", "", {"a;b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Strings list;
        SplitList(c.text, c.delimiters, list);
        EXPECT_EQ(list, c.expected);
    }
}

TEST(SplitListTest, AppendsWithoutClearing) {
    Strings list = {"kept"};
    SplitList("a;b", ";", list);
    EXPECT_EQ(list, (Strings{"kept", "a", "b"}));
}

TEST(MakeAbsolutePathTest, JoinsAndNormalises) {
    const std::string cwd = platform::GetCurrentDirectory();
    // The rows with a relative or empty base build their expected paths from cwd, so the test
    // stops here without it.
    ASSERT_FALSE(cwd.empty());
    // Long enough to show a cut at 260 bytes.
    const std::string longName(600, 'n');
    struct Case {
        const char* name;
        std::string base;
        std::string path;
        std::string expected;
    };
    // For base "C:" and path "..\..\a.cpp" the part after the drive has no leading separator, so
    // one is put in front. The dot segments then stop at that root and the result is "C:/a.cpp",
    // whatever the current directory is.
    const std::vector<Case> cases = {
        {"dot_segments", "/proj/", "./src/../a.cpp", "/proj/a.cpp"},
        {"backslashes", "/proj/", ".\\src\\..\\a.cpp", "/proj/a.cpp"},
        {"drive_path_unchanged", "/proj/", "D:\\x.h", "D:\\x.h"},
        {"drive_path_not_normalised", "/proj/", "D:\\a\\..\\x.h", "D:\\a\\..\\x.h"},
        {"leading_backslash_still_joined", "/proj/", "\\inc\\x.h", "/proj/inc/x.h"},
        {"drive_base_keeps_drive", "C:\\proj\\", ".\\src\\..\\a.cpp", "C:/proj/a.cpp"},
        {"drive_base_never_uses_cwd", "C:", "..\\..\\a.cpp", "C:/a.cpp"},
        {"repeated_separators_fold", "/proj//", "a//b\\\\c", "/proj/a/b/c"},
        {"above_root_stays_at_root", "/proj/", "../../../x", "/x"},
        {"relative_base_uses_cwd", "rel/", "x.h", cwd + "/rel/x.h"},
        {"empty_base", "", "x.h", cwd + "/x.h"},
        {"long_path_kept_whole", "/proj/", longName + "/x.h", "/proj/" + longName + "/x.h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MakeAbsolutePath(c.base, c.path), c.expected);
    }
}

TEST(ExtractQuotedTest, CopiesThePieceAndCutsTheLine) {
    char line[] = "Project: \"App\"=.\\App.dsp";
    char destination[261] = "";
    char* rest = ExtractQuoted(destination, sizeof destination, line, '"');
    EXPECT_STREQ(destination, "App");
    // The position is counted in the original text: 14 bytes, up to and including the closing
    // quote.
    EXPECT_EQ(rest, line + std::strlen("Project: \"App\""));
    EXPECT_STREQ(rest, "=.\\App.dsp");
    EXPECT_STREQ(line, "Project: \"App");  // the closing quote became the terminator
}

TEST(ExtractQuotedTest, NullDestinationReturnsThePiece) {
    char line[] = "a \"first\" \"second\"";
    char* piece = ExtractQuoted(nullptr, 0, line, '"');
    EXPECT_STREQ(piece, "first");
    // Offset 3 is the byte after the opening quote, so the piece lies inside the line itself and
    // lives only as long as the line does.
    EXPECT_EQ(piece, line + 3);
}

TEST(ExtractQuotedTest, WalksSuccessivePieces) {
    char line[] = "\"one\", \"two\"";
    char destination[261] = "";
    char* rest = ExtractQuoted(destination, sizeof destination, line, '"');
    EXPECT_STREQ(destination, "one");
    // The search for an opening quote skips the comma and blank left in front of "two", so the
    // returned position can be passed straight back in.
    rest = ExtractQuoted(destination, sizeof destination, rest, '"');
    EXPECT_STREQ(destination, "two");
    EXPECT_STREQ(rest, "");
}

TEST(ExtractQuotedTest, WithoutTwoQuotesNothingChanges) {
    for (const char* text : {"no quotes", "one \" quote", ""}) {
        SCOPED_TRACE(text);
        std::string copy = text;
        char destination[16] = "untouched";
        char* result = ExtractQuoted(destination, sizeof destination, copy.data(), '"');
        EXPECT_EQ(result, copy.data());
        EXPECT_EQ(copy, text);
        EXPECT_STREQ(destination, "untouched");
        EXPECT_EQ(ExtractQuoted(nullptr, 0, copy.data(), '"'), copy.data());
    }
}

// Four bytes hold three letters and the terminator. The returned position still follows the
// closing quote in the source, so the letters that did not fit are skipped, not handed back as
// remaining text.
TEST(ExtractQuotedTest, SmallDestinationIsTruncatedAndTerminated) {
    char line[] = "\"abcdefgh\" tail";
    char destination[4] = "xyz";
    char* rest = ExtractQuoted(destination, sizeof destination, line, '"');
    EXPECT_STREQ(destination, "abc");
    EXPECT_STREQ(rest, " tail");
}

TEST(MatchWildcardTest, Table) {
    struct Case {
        std::string name;
        std::string pattern;
        bool expected;
    };
    // Rows with a repeated start exercise the backtracking: for "abcbd" and "*bd" the b at index 1
    // matches but c is not d, so the search resumes at index 2 and succeeds from index 3. In
    // "mississippi" the run "sip" is found only at index 6, after partial matches at 2, 3 and 5.
    const std::vector<Case> cases = {
        {"Main.CPP", "*.cpp", true},
        {"main.cpp", "*.CPP", true},
        {"a.c", "*.cpp", false},
        {"a.cpp", "*.c", false},
        {"x", "", false},
        {"", "", true},
        {"", "*", true},
        {"", "?", false},
        {"makefile", "*.*", false},
        {"a.b", "*.*", true},
        {".", "*.*", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"aXbXc", "a*c", true},
        {"abcbd", "*bd", true},
        {"ab.cd.ef", "*.ef", true},
        {"a.b", "*.*.*", false},
        {"a.b.c", "*.*.*", true},
        {"xyz", "x**", true},
        {"xyz", "x*z*", true},
        {"xyzq", "x*z", false},
        {"aXb", "*a*b", true},
        {"mississippi", "*sip*", true},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*x*ppi", false},
        {"ABC", "abc", true},
        {"\xC4", "\xE4", false},  // only ASCII letters fold
        {"abc", "abcd", false},
        {"abcd", "abc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " ~ " + c.pattern);
        EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.expected);
    }
}

}  // namespace
