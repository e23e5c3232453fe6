/*
 * Checks that reading a reduced file gives what the tokenizer gives over the same bytes. Short
 * texts are read three ways, by a tokenizer that visits every token, by one that passes over
 * lines, and by the replay of the reduction; the first is the reference the other two must equal.
 * Each case also states whether the replay has to go back to the file. Two further tests look at
 * what a reduction stores and at a replay whose file cannot be read.
 */
#include "scan/directive_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/temp_tree_testutil.h"
#include "scan/name_table.h"
#include "scan/token_dump.h"

namespace {

// What the scanner would read through the tokenizer reading every token, through the
// tokenizer passing over lines, and through the replay of the reduced file, for the same
// choices of how far each directive reads on.
struct CReads {
    std::string full;
    std::string skipped;
    std::string replayed;
    bool readBytes = false;
};

// The text is written to disk as well as read from memory, because the replay knows the file only
// by its path when it goes back to the bytes. The tree must last until the dumps are done.
CReads ReadBoth(CTempTree& tree, const std::string& text, const std::string& choices) {
    const std::string path = tree.Write("f.c", text);
    CReads reads;
    CMemoryCursor cursor(text.data(), text.data() + text.size());
    CEveryTokenTokenizer full;
    full.AttachBytes(&cursor);
    reads.full = DumpDirectiveReads(full, choices, 10000);
    CMemoryCursor again(text.data(), text.data() + text.size());
    CTokenizer skipping;
    skipping.AttachBytes(&again);
    reads.skipped = DumpDirectiveReads(skipping, choices, 10000);

    // The replay keeps a pointer to the reduction, not a copy, so reduced is declared before
    // replay and outlives it.
    CNameTable names;
    CReducedFile reduced;
    ReduceBytes(text.data(), text.data() + text.size(), names, reduced);
    CReplayTokenizer replay;
    replay.Start(&reduced, path);
    reads.replayed = DumpDirectiveReads(replay, choices, 10000);
    reads.readBytes = replay.ReadsBytes();
    return reads;
}

// The bytes of a literal that holds NUL bytes, all of them but the terminator.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    // The length is passed because the constructor without one would stop at the first NUL: for
    // "a\0b" N is 4 and the string keeps 3 bytes.
    return std::string(text, N - 1);
}

struct CReplayCase {
    const char* name;
    std::string text;
    std::string choices;  // extra tokens each directive reads, as digits
    bool readsBytes;      // the replay has to go back to the bytes
};

TEST(DirectiveScanTest, ReplayReadsWhatTheTokenizerReads) {
    // In "#if A\n+ B - C" the run stores '#', if, A and '+', so reading on to B needs the file and
    // the case says true. "#if A" at the end of the text is followed by the stored TK_EOF, so even
    // 7 extra tokens stay within the reduction.
    const std::vector<CReplayCase> cases = {
        {"no directives", "int x;\nint y;", "0", false},
        {"empty file", "", "0", false},
        {"directive first and last without a line feed", "#define A 1\nint a;\n#endif", "0", false},
        {"line counts across comments and literals",
         "/* one\ntwo */\n#if A\n\"str\\\nstill\" x\n// c\n#endif\n", "0", false},
        {"a directive after a comment on its line is none", "/* c */ #include <a.h>\n#x\n", "0",
         false},
        {"directives back to back stay joined", "#\n#\n#include\n#include <a.h>\n", "1111", false},
        {"include arguments in both readings",
         "#include <a.h>\n#include \"a\\\\b.h\"\n#include \"x\\\"y\"\n", "0", false},
        {"header-name mode reads the rest of the line apart",
         "#include \"a\\\"b\" c\n#define X 1\n", "0", false},
        {"the two readings end the line apart", "#include \"a\\\nb\" x\n#define X 1\n", "1", true},
        {"an argument on the next line", "#include\n<a.h>\nint x;\n#if 1\n", "0", true},
        {"reading on past the next line's first token", "#if A\n+ B - C\n#endif\n", "4", true},
        {"reading on into the end", "#if A", "7", false},
        {"unterminated literal and comment",
         "#define S \"abc\n#if 1\n#endif\n/* open\n#include <x.h>", "0", false},
        {"long literal ending in code", "#define L \"" + std::string(600, 'a') + "\" #x\n", "3",
         false},
        {"CR LF lines", "#if 1\r\n#include <a.h>\r\n#endif\r\n", "2", false},
        {"a comment ending on a later line puts a directive first", "/* a\n*/# define X\n#if\n",
         "0", false},
        {"blanks before the hash, a hash after code", "  \t#include <a.h>\nx # y\n#z\n", "0",
         false},
        {"code lines between directives", "int a = 1;\nf(a, b);\n#if B\nint c;\n#endif\n", "0",
         false},
        {"a literal running on past its line end", "s = \"a\\\n#include <x.h>\";\n#include <y.h>\n",
         "0", false},
        {"a hash in a character constant and a division", "c = '#'; d = a / b;\n#define A\n", "0",
         false},
        {"a CR alone ends no line", "int a;\r#define A\n#define B\n", "0", false},
        {"NUL and high bytes", Bytes("a\0b\xff\n#x\n\xfe#y"), "0", false},
        {"no line end at the end", "int x;\n#if 1\nint y", "0", false},
        {"line comment ended by a CR", "x\n// c\r#define A\n#define B\n", "0", false},
        {"a comment over lines puts the hash after it first",
         "x\nint a; /* x\ny */ #define A\n#if\n", "0", false},
        {"comment closers", "x\n/*/ open */#a\n/** x **/\n  /**/#b\n#c /* d\n*/\n", "1", false},
        {"a comment, a literal, then a comment over lines",
         "x\n/* a */ \"s\" /* b\n */ #define C\n", "0", false},
        {"a name on the next line read to the end of data in header-name mode",
         Bytes("#\ninclude \"\xff_h\\x\0.h>"), "\7", true},
        {"a literal ended by its line feed before a directive", "'\n#", "Hh>", false},
        {"a division before a line comment", "x\na = b / c; // x\n#if 1\n/", "0", false},
    };
    for (const CReplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTempTree tree;
        const CReads reads = ReadBoth(tree, c.text, c.choices);
        EXPECT_EQ(reads.skipped, reads.full);
        EXPECT_EQ(reads.replayed, reads.full);
        // Equal dumps would also come from a replay that read the file for every case, so going
        // back to the bytes is checked by itself, in both directions.
        EXPECT_EQ(reads.readBytes, c.readsBytes);
    }
}

TEST(DirectiveScanTest, KeepsOnlyTheDirectiveLines) {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        text += "int function" + std::to_string(i) + "(int a, int b) { return a + b; }\n";
    }
    text += "#include <a.h>\n";
    CNameTable names;
    CReducedFile reduced;
    ReduceBytes(text.data(), text.data() + text.size(), names, reduced);
    ASSERT_EQ(reduced.runs.size(), 1u);
    EXPECT_EQ(reduced.tokens.size(), 8u);  // "#", include, "<", a, ".", h, ">", TK_EOF
    EXPECT_EQ(reduced.LineCount(), 1002);
    // Header-name mode reads <a.h> as one token whose text leaves out the brackets, while the
    // normal reading above splits it into five.
    EXPECT_EQ(reduced.Text(reduced.alternates.at(0)), "a.h");
    EXPECT_EQ(names.Find("function7"), -1);
    EXPECT_EQ(reduced.tokens[1].name, names.Find("include"));
}

TEST(DirectiveScanTest, AFileGoneBeforeTheBytesAreNeededEndsTheRead) {
    CTempTree tree;
    const std::string text = "#if A\n+ B\n";
    CNameTable names;
    CReducedFile reduced;
    ReduceBytes(text.data(), text.data() + text.size(), names, reduced);
    CReplayTokenizer replay;
    // gone.c is never written; the reduction was made from memory. The replay can give if, A and
    // '+', but B lies past the run's last token, so it turns to the file, fails and gives TK_EOF
    // with the line counter still at 2.
    replay.Start(&reduced, tree.Path("gone.c"));
    EXPECT_EQ(DumpDirectiveReads(replay, std::string(1, '\4'), 10),
              "#1: 1.1 id:if 1.2 id:A 2.0 13:+ 2.0 eof:\nend 2\n");
}

}  // namespace
