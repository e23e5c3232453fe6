/*
 * A table of command lines is split and compared, as one bracketed string, with the expected words
 * and the expected return value. A second test checks that words already in the list stay in
 * front.
 */
#include "platform/shell_words.h"

#include <gtest/gtest.h>

namespace {

// The brackets make empty words and inner blanks visible: "a", "" and "b c" give [a][][b c].
std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        out += '[' + word + ']';
    }
    return out;
}

struct CSplitCase {
    const char* name;
    const char* text;
    const char* words;  // each word in brackets
    bool complete;
};

const CSplitCase kCases[] = {
    {"blanks, tabs and line ends separate", " cc\t-c  a.c\n-o a.o ", "[cc][-c][a.c][-o][a.o]",
     true},
    {"empty text gives no word", "   ", "", true},
    {"single quotes keep everything", "-D'A=\"x y\"' 'a\\b'", "[-DA=\"x y\"][a\\b]", true},
    {"double quotes escape only five bytes", "\"a\\\"b\\\\c\\d\\$e\"", "[a\"b\\c\\d$e]", true},
    {"quoted pieces join one word", "-DX=\"a b\"'c'd", "[-DX=a bcd]", true},
    {"empty quotes give an empty word", "a '' \"\" b", "[a][][][b]", true},
    {"backslash keeps the next byte", "a\\ b c\\'d", "[a b][c'd]", true},
    {"backslash before a line end joins lines", "ab\\\ncd \"e\\\nf\"", "[abcd][ef]", true},
    {"nothing is expanded", "$HOME `id` *.c ~", "[$HOME][`id`][*.c][~]", true},
    {"unclosed single quote", "a 'b c", "[a][b c]", false},
    {"unclosed double quote", "a \"b", "[a][b]", false},
    {"lone backslash at the end", "a b\\", "[a][b]", false},
};

TEST(ShellWordsTest, SplitsAsAShellWould) {
    for (const CSplitCase& splitCase : kCases) {
        SCOPED_TRACE(splitCase.name);
        std::vector<std::string> words;
        // A false result does not end the case, because the words found before the break are
        // compared too.
        EXPECT_EQ(SplitShellWords(splitCase.text, words), splitCase.complete);
        EXPECT_EQ(Joined(words), splitCase.words);
    }
}

TEST(ShellWordsTest, AppendsToWhatTheListHeld) {
    std::vector<std::string> words{"first"};
    EXPECT_TRUE(SplitShellWords("second", words));
    EXPECT_EQ(Joined(words), "[first][second]");
}

}  // namespace
