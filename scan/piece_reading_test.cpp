// A file larger than the read limit is read a piece at a time; everything made of it must be
// what reading it whole gives, wherever the pieces happen to cut it.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "platform/memory_disk.h"
#include "scan/char_source.h"
#include "scan/directive_scan.h"
#include "scan/exact_reduce.h"
#include "scan/name_table.h"
#include "scan/read_limits_testutil.h"
#include "scan/token_dump.h"
#include "scan/tokenizer.h"

namespace {

constexpr const char* kPath = "/src/big.c";

// Turns a reduction into text, so that two of them compare as strings and a mismatch prints
// readably. Offsets, name ids and flags go in beside the token text: pieces must not shift an
// offset or number the names in another order. A field added to these structs is compared only
// once it is added here too.
std::string DumpReduction(const CReducedFile& file) {
    std::string dump = file.startsWithDirective ? "first\n" : "later\n";
    auto token = [&](const CReducedToken& t) {
        dump += std::to_string(t.kind) + "/" + std::to_string(t.flags) + " " +
                std::to_string(t.line) + "." + std::to_string(t.column) + " @" +
                std::to_string(t.end) + " n" + std::to_string(t.name) + " [" +
                std::string(file.Text(t)) + "]\n";
    };
    for (const CReducedToken& t : file.tokens) {
        token(t);
    }
    dump += "alternates\n";
    for (const CReducedToken& t : file.alternates) {
        token(t);
    }
    for (const CDirectiveRun& run : file.runs) {
        dump += "run " + std::to_string(run.first) + "-" + std::to_string(run.end) + " j" +
                std::to_string(run.joined) + " l" + std::to_string(run.lineEnd) + " a" +
                std::to_string(run.argument) + " " + std::to_string(run.alternateFirst) + "-" +
                std::to_string(run.alternateEnd) + " d" + std::to_string(run.divergent) + "\n";
    }
    for (const CRunSummary& summary : file.summaries) {
        dump += "summary " + std::to_string(static_cast<int>(summary.directive)) + " " +
                std::to_string(summary.flags) + " " + std::to_string(summary.target) + " " +
                std::to_string(summary.value) + "\n";
    }
    return dump;
}

// What the scanner and the reduction make of text read whole, to compare with pieces.
struct CWholeReading {
    // Expected twice over: from the tokenizer reading pieces directly and from the replay of a
    // reduction made in pieces.
    std::string reads;
    std::string reduction;
};

CWholeReading ReadWhole(const std::string& text, const std::string& choices) {
    CWholeReading whole;
    CMemoryCursor cursor(text.data(), text.data() + text.size());
    CTokenizer tokenizer;
    tokenizer.AttachBytes(&cursor);
    whole.reads = DumpDirectiveReads(tokenizer, choices, 100000);
    // A new table makes the ids in the dump depend on this text alone; the piecewise reduction
    // starts with a new one too, so equal texts must get equal ids.
    CNameTable names;
    CReducedFile reduced;
    ReduceBytes(text.data(), text.data() + text.size(), names, reduced);
    whole.reduction = DumpReduction(reduced);
    return whole;
}

// Reads text in pieces of the given size three ways (the scanner's direct reading, the
// reduction, and the replay of that reduction, which goes back to the file in pieces where
// it needs the bytes) and expects each to be what the whole file gives.
void ExpectPiecesReadAsWhole(const std::string& text, const std::string& choices, size_t piece,
                             const CWholeReading& whole) {
    SCOPED_TRACE("piece " + std::to_string(piece) + ", choices " + choices);
    // Set before the files are opened, and kept until the function returns, so that the replay's
    // own trips to the disk come under it as well.
    CReadLimitsScope limits(piece);
    platform::CMemoryDisk disk;
    disk.AddFile(kPath, text);

    CMappedFileCharSource direct;
    ASSERT_EQ(direct.Open(disk, kPath), 0);
    // Asserted so that the comparison can't pass by reading the file whole. A file shorter than
    // the limit still counts as read in pieces, such as a 14-byte text with piece 4096; an empty
    // one doesn't.
    ASSERT_EQ(direct.InPieces(), !text.empty());
    CTokenizer tokenizer;
    tokenizer.Attach(&direct);
    EXPECT_EQ(DumpDirectiveReads(tokenizer, choices, 100000), whole.reads);

    CMappedFileCharSource source;
    ASSERT_EQ(source.Open(disk, kPath), 0);
    CNameTable names;
    CReducedFile reduced;
    ReduceSource(source.Bytes(), names, reduced);
    EXPECT_EQ(DumpReduction(reduced), whole.reduction);

    CReplayTokenizer replay;
    // Takes addresses: reduced and disk are declared earlier and so outlive replay. The path must
    // name the file the reduction was made from, since the replay goes back there for bytes.
    replay.Start(&reduced, kPath, &disk);
    EXPECT_EQ(DumpDirectiveReads(replay, choices, 100000), whole.reads);
}

struct CPieceCase {
    const char* name;
    std::string text;
    std::string choices;  // extra tokens each directive reads, as digits
};

std::vector<CPieceCase> PieceCases() {
    // Longer than the pieces of up to 250 bytes, so those must cut it, and shorter than the
    // 4096-byte one, which can hold it whole.
    const std::string longLine(300, 'x');
    // Gives w0+ w1+ up to w39+, 80 tokens in 190 bytes, so a single line has many tokens and
    // crosses many small pieces.
    std::string words;
    for (int i = 0; i < 40; ++i) {
        words += " w" + std::to_string(i) + "+";
    }
    // The texts put marks that take several bytes, or several lines, where a cut can part them:
    // comment ends, splices, CR LF, literals and header names. The NUL case passes its length of
    // 11, because a string built from the bare literal would end before the NUL. The order matters
    // to GeneratedSource, which picks by index: adding or moving a case changes the text it makes
    // from the same seed.
    return {
        {"includes, defines and code", "#include <a.h>\n#include \"b.h\"\nint x;\n#define A 1\n",
         "0"},
        {"comments over lines",
         "/* a\n b */ #define X 1\nint y; /* x\n*/\n# include <c.h>\n/** x **/\n  /**/#b\n", "1"},
        {"a comment closed by stars", "/* ***\n****/#if 1\n#endif\nx /* \n\n **/ # y\n", "0"},
        {"line comments ended by LF and CR", "// c \\\n#include <d.h>\n// x\r\n#define Y\r\n", "0"},
        {"literals with escapes and line ends",
         "char* s = \"a\\\"b\\\n#c\"; #x\n'\\'' '#'\n#include <e.h>\n\"open\n#define Q\n", "2"},
        {"line splices", "#def\\\nine Z 1\n#include \\\n<f.h>\nint a\\\nb;\n#if 1\\\n+2\n", "3"},
        {"CR LF and a CR alone", "#include <g.h>\r\n\r\n#if A\r\n#endif\r\nint a;\r#define B\n\r",
         "1"},
        {"an include name read to the next line", "#include\n<a.h>\nint x;\n#if 1\n", "0"},
        {"header-name readings apart",
         "#include \"a\\\nb\" x\n#define X 1\n#include \"a\\\"b\" c\n", "1"},
        {"a long line of code then a directive", longLine + " = 1; /* q */ - 2;\n#include <h.h>\n",
         "0"},
        {"a long line ending in a literal", longLine + " \"lit\" + 'c';\n#define L 2\n", "0"},
        {"a long line holding a hash", longLine + " # define NOT\n#define YES\n", "0"},
        {"many tokens on a line, a literal, then the end", "#if 1\n" + words + " \"lit\" " + words,
         "0"},
        {"many tokens on a line, then the end", "#if 1\n" + words, "0"},
        {"many tokens on a line ending in an open comment", "#if 1\n" + words + " /* x", "0"},
        {"a long line at the end without a line end", "#if 1\n" + longLine + " ; " + longLine, "0"},
        {"a long line ending in a comment over lines", longLine + " /* a\nb */ #define C\n#x\n",
         "0"},
        {"a long comment over lines", "/*" + std::string(200, '\n') + longLine + "*/#define D\n",
         "0"},
        {"a comment open at the end", "#include <i.h>\nint x; /* open\n\n  ", "0"},
        {"a comment open at the end on its line", "#include <i.h>\nx /* open", "0"},
        {"a long line comment", "//" + longLine + "\n#include <j.h>\n", "0"},
        {"long line comments within a line",
         "#if 1\nx //" + longLine + "\r y \"s\" + z //" + longLine + "\r\n#endif\n// " + longLine,
         "0"},
        {"a long line comment ended by a CR, then a literal",
         "a" + words + " //" + longLine + "\r'c' " + words + "\n#x\n", "0"},
        {"a long literal", "#define S \"" + std::string(700, 's') + "\" x\n#if\n", "3"},
        {"a long identifier", longLine + longLine + "\n#endif\n", "0"},
        {"blank lines only", "\n\n\n\n", "0"},
        {"empty", "", "0"},
        {"no line end at the end", "#include <k.h>", "7"},
        {"many blank lines between directives", "#if A\n" + std::string(400, '\n') + "#endif\n",
         "4"},
        {"NUL and high bytes", std::string("a\0b\xff\n#x\n\xfe#y", 11), "0"},
        {"a division before a line comment", "x\na = b / c; // x\n#if 1\n/", "0"},
        {"a comment closed at the end", std::string(30, '\xff') + "\a\a/* x */", "\a\a\xff\xff"},
    };
}

TEST(PieceReadingTest, EveryCutReadsAsTheWholeFile) {
    for (const CPieceCase& c : PieceCases()) {
        SCOPED_TRACE(c.name);
        const CWholeReading whole = ReadWhole(c.text, c.choices);
        // Small sizes move the cuts step by step through the text; size 1 asks for a cut between
        // any two bytes, and so within each escape, splice or comment mark.
        for (size_t piece = 1; piece <= 19; ++piece) {
            ExpectPiecesReadAsWhole(c.text, c.choices, piece, whole);
        }
        // 31, 64 and 250 bytes still cut the 300-byte lines, while 4096 exceeds each text here, so
        // the piece code also runs with nothing to cut.
        for (size_t piece : {31, 64, 250, 4096}) {
            ExpectPiecesReadAsWhole(c.text, c.choices, piece, whole);
        }
    }
}

// Several megabytes of everything above, shuffled, cut into pieces of odd sizes.
std::string GeneratedSource(size_t bytes, unsigned seed) {
    const std::vector<CPieceCase> cases = PieceCases();
    // The standard fixes what mt19937 gives for a seed, and the remainders below avoid
    // distributions, whose results may vary by library, so a seed stands for one text.
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < bytes) {
        // One draw in six gives a line of up to 19,999 letters, one a function whose / starts no
        // comment, and four a fixture.
        switch (random() % 6) {
            case 0:
                text += std::string(random() % 20000, 'y') + ";\n";
                break;
            case 1:
                text += "int f" + std::to_string(random()) + "(int a) { return a / 2; }\n";
                break;
            default: {
                const std::string& piece = cases[random() % cases.size()].text;
                // Fixtures that end inside a comment or a literal would swallow the rest.
                if (piece.find("open") == std::string::npos) {
                    text += piece;
                    // Some fixtures have no line end; without this one, a directive that follows
                    // would sit in the middle of a line and no longer count as one.
                    text += '\n';
                }
                break;
            }
        }
    }
    return text;
}

TEST(PieceReadingTest, MegabytesCutIntoPiecesReadAsTheWholeFile) {
    // 3 << 20 is 3,145,728 bytes: at least 769 pieces of 4093 bytes, or 4 of 1,000,003.
    const std::string text = GeneratedSource(size_t{3} << 20, 7);
    for (const char* choices : {"0", "2"}) {
        const CWholeReading whole = ReadWhole(text, choices);
        for (size_t piece : {4093, 65536, 1000003}) {
            ExpectPiecesReadAsWhole(text, choices, piece, whole);
        }
    }
}

// Lines, comments and blank stretches far longer than a piece keep the window near a piece:
// the memory a file takes does not grow with them.
TEST(PieceReadingTest, LongLinesAndCommentsKeepTheWindowSmall) {
    // With pieces of 64 bytes the window may hold at most 4 * 64 = 256 bytes, while the cases have
    // stretches of 3,000 bytes and more.
    constexpr size_t kPiece = 64;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"code lines and blank lines",
         [] {
             std::string lines = "#include <a.h>\n";
             // Each round adds 22 bytes, 6,600 in all, of code, a comment and blank lines; the
             // text then ends in 3,000 spaces with no line end.
             for (int i = 0; i < 300; ++i) {
                 lines += "a = b + c;  // sum\n\n\n\n";
             }
             return lines + "#if 1\n" + std::string(3000, '\n') + "  \t" + std::string(3000, ' ');
         }()},
        {"a comment after a directive", "#if 1\n/*" + std::string(3000, '\n') + "*/\n#endif\n"},
        {"long line comments", "#if 1\n//" + std::string(3000, '/') + "\nx //" +
                                   std::string(3000, 'c') + "\r y \"s\" //" +
                                   std::string(3000, '*') + "\n#endif\n"},
        {"words on a long line",
         [] {
             std::string line;
             // No line end comes until all 2,000 words are in: one line of nearly 29,000 bytes,
             // over 100 times the window's bound.
             for (int i = 0; i < 2000; ++i) {
                 line += "word" + std::to_string(i) + " += 1; ";
             }
             return line + "\n#define X\n";
         }()},
        {"a comment over many lines", "/*" + std::string(20000, '\n') + "*/\n#endif\n"},
        {"many short lines",
         [] {
             std::string lines;
             for (int i = 0; i < 3000; ++i) {
                 lines += "int v" + std::to_string(i) + ";\n";
             }
             return lines + "#if X\n";
         }()},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const CWholeReading whole = ReadWhole(text, "0");
        CReadLimitsScope limits(kPiece);
        platform::CMemoryDisk disk;
        disk.AddFile(kPath, text);
        CMappedFileCharSource source;
        ASSERT_EQ(source.Open(disk, kPath), 0);
        CTokenizer tokenizer;
        tokenizer.Attach(&source);
        EXPECT_EQ(DumpDirectiveReads(tokenizer, "0", 1000), whole.reads);
        ASSERT_NE(source.Pieces(), nullptr);
        EXPECT_LE(source.Pieces()->Capacity(), 4 * kPiece);
    }
}

// The window hands out every byte once, at its file offset, and steps back as promised.
TEST(PieceReadingTest, ThePiecesHandOutTheFileByOffset) {
    // Neighbouring letters differ, so a byte lost, repeated or read from one place off changes the
    // result.
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    CReadLimitsScope limits(10);
    platform::CMemoryDisk disk;
    disk.AddFile(kPath, text);

    CMappedFileCharSource source;
    ASSERT_EQ(source.Open(disk, kPath), 0);
    std::string read;
    for (int c = source.GetChar(); c != -1; c = source.GetChar()) {
        read += static_cast<char>(c);
        // 500 is a multiple of the limit of 10, so with full pieces the step back starts right on
        // a cut. Unget and read cancel out, and the loop goes on from offset 500.
        if (read.size() == 500) {
            EXPECT_EQ(source.Tell(), 500);
            source.UngetChar(c);
            EXPECT_EQ(source.GetChar(), c);
        }
    }
    EXPECT_EQ(read, text);
    EXPECT_EQ(source.Tell(), 1000);

    CMappedFileCharSource lines;
    ASSERT_EQ(lines.Open(disk, kPath), 0);
    // A line longer than the buffer comes back as its first 299 bytes, with the last place left
    // for the NUL; with a limit of 10 it has to be gathered from many pieces.
    char buffer[300];
    ASSERT_NE(lines.ReadLine(buffer, sizeof buffer), nullptr);
    EXPECT_EQ(std::string(buffer), text.substr(0, 299));

    CMappedFileCharSource kept;
    ASSERT_EQ(kept.Open(disk, kPath), 0);
    CMemoryCursor& bytes = kept.Bytes();
    bytes.AdvanceTo(123);
    EXPECT_EQ(kept.Tell(), 123);
    // Keeping from 123 holds on to what lies behind the cursor, so Seek can go back from 400 by
    // 277 bytes, far more than a piece.
    bytes.Keep(123);
    bytes.AdvanceTo(400);
    EXPECT_EQ(kept.Seek(123), 0);
    EXPECT_EQ(kept.GetChar(), static_cast<unsigned char>(text[123]));
    // Releases the mark, so advancing may drop old pieces. 5000 lies past the end, and the cursor
    // stops at 1000.
    bytes.Keep(CMemoryCursor::kKeepNothing);
    bytes.AdvanceTo(5000);
    EXPECT_EQ(kept.Tell(), 1000);
    EXPECT_NE(kept.Seek(123), 0);  // dropped with its piece
}

// Counters stop at INT_MAX instead of overflowing, on every path that counts lines.
TEST(PieceReadingTest, LineCountersStopAtTheLargestInt) {
    // Counting starts at INT_MAX - 2 and each text has at least three line ends before #if, so an
    // unbounded counter would overflow: the second case would reach INT_MAX + 1. Signed overflow
    // is undefined, hence the stop.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"blank lines", "\n\n\n\n#if\n"},
        {"skipped code lines", "x\ny\nz\n#if\n"},
        {"a comment over lines", "x /*\n\n\n*/\n#if\n"},
        {"a literal over lines", "\"a\\\n\n\n#if\n"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        for (bool pieces : {false, true}) {
            // Declared for both runs, as a scope inside an if would end too soon. For the
            // whole-file run the default limits replace it at once, and InPieces below confirms
            // which way the file is read.
            CReadLimitsScope limits(pieces ? 3 : 1);
            if (!pieces) {
                SetReadLimits(CReadLimits());
            }
            platform::CMemoryDisk disk;
            disk.AddFile(kPath, text);
            CMappedFileCharSource source;
            ASSERT_EQ(source.Open(disk, kPath), 0);
            ASSERT_EQ(source.InPieces(), pieces);
            CTokenizer tokenizer;
            tokenizer.Attach(&source);
            tokenizer.SetPosition(INT_MAX - 2, -1);
            CToken token;
            tokenizer.NextToken(token);
            // SkipToDirective leaves token at a # or at the end of the file. Stepping past the #
            // lets the next skip look for a later one; without it the loop could meet the same #
            // again.
            while (token.kind != TK_EOF) {
                tokenizer.SkipToDirective(token);
                if (token.kind == TK_HASH) {
                    EXPECT_EQ(tokenizer.GetLine(), INT_MAX);
                    tokenizer.NextToken(token);
                }
            }
            EXPECT_EQ(tokenizer.GetLine(), INT_MAX);
        }
    }
}

// Serves as DumpReduction does, for the compiler-exact result: guard, directives with their
// tokens, then macros with parameters, body and both hash values, so ids and hashes must not
// depend on where a cut falls.
std::string DumpExact(const exact::CReducedFile& file) {
    std::string dump = "lines " + std::to_string(file.lines) + " guard " + std::string(file.guard) +
                       " " + std::to_string(file.guardId) + "\n";
    auto token = [&](const exact::CPPToken& t) {
        dump += "[" + std::string(t.text) + "]" + std::to_string(t.kind) + "/" +
                std::to_string(t.flags) + "/" + std::to_string(t.id) + " ";
    };
    for (const exact::CDirective& d : file.directives) {
        dump += std::to_string(d.kind) + "@" + std::to_string(d.line) + " next " +
                std::to_string(d.next) + " macro " + std::to_string(d.macro) + ": ";
        for (uint32_t i = 0; i < d.count; ++i) {
            token(file.Tokens(d)[i]);
        }
        dump += "\n";
    }
    for (const exact::CMacro& m : file.macros) {
        dump += "macro " + std::string(m.name) + " " + std::to_string(m.nameId) + " f" +
                std::to_string(m.functionLike) + " v" + std::to_string(m.variadic) + " (";
        for (std::string_view param : m.params) {
            dump += std::string(param) + ",";
        }
        dump += ") ";
        for (const exact::CPPToken& t : m.body) {
            token(t);
        }
        dump += std::to_string(m.hash[0]) + ":" + std::to_string(m.hash[1]) + "\n";
    }
    return dump;
}

// The compiler-exact reduction of a file read in pieces is the reduction of its whole bytes,
// in C and in C++.
TEST(PieceReadingTest, ExactReductionsInPiecesAreThoseOfTheWholeFile) {
    // PieceCases returns a new vector, so the cases added here stay out of the other tests and of
    // GeneratedSource. Their choices are empty because this test doesn't use them.
    std::vector<CPieceCase> cases = PieceCases();
    const std::vector<CPieceCase> exactCases = {
        {"a guarded header", "#ifndef G_H\n#define G_H 1\n#include <a.h>\n#endif\n", ""},
        {"a guard with defined", "\n#if !defined(G)\n#define G\nint x;\n#endif", ""},
        {"raw strings over lines",
         "auto s = R\"x(\n#include <no.h>\n)x\";\n#include <yes.h>\nR\"(open", ""},
        {"digraphs and feature queries",
         "%:include <a.h>\n%:define CAT(a, b) a %:%: b\n#if __has_include(<b.h>) <% %>\n", ""},
        {"pragma operators", "_Pragma(\"once\") x;\n_Pragma ( \"message(\\\"m\\\")\" )\n#line 7\n",
         ""},
        {"splices with blanks after the backslash",
         "#define A 1 \\  \n + 2\n#inc\\\t\r\nlude <c.h>\n", ""},
        {"a byte order mark", "\xEF\xBB\xBF#include <bom.h>\n", ""},
        {"function-like and variadic macros",
         "#define F(x, ...) x __VA_ARGS__ __VA_OPT__(,)\n#define E() \n#define V(args...) args\n",
         ""},
        {"error and null directives", "#\n# 33 \"file\"\n#error stop /* x\n#pragma x\n", ""},
    };
    cases.insert(cases.end(), exactCases.begin(), exactCases.end());
    for (const CPieceCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool cxx : {false, true}) {
            exact::CReducedFile whole;
            exact::Reduce(c.text, whole, cxx);
            // Worked out per language and before the piece loop, since C and C++ may reduce the
            // same text differently, raw strings being one case.
            const std::string expected = DumpExact(whole);
            platform::CMemoryDisk disk;
            disk.AddFile(kPath, c.text);
            for (size_t piece : {1, 2, 3, 5, 7, 11, 64, 100, 4096}) {
                SCOPED_TRACE("piece " + std::to_string(piece) + (cxx ? " C++" : " C"));
                std::string error;
                std::unique_ptr<platform::CDiskFile> file = disk.OpenFile(kPath, error);
                ASSERT_NE(file, nullptr);
                exact::CReducedFile pieces;
                ASSERT_TRUE(exact::ReduceInPieces(*file, piece, pieces, cxx));
                EXPECT_EQ(DumpExact(pieces), expected);
            }
        }
    }
    // 2 << 20 is 2,097,152 bytes, at least 513 pieces of 4093. C++ mode alone runs here; C mode is
    // covered by the small cases.
    const std::string big = GeneratedSource(size_t{2} << 20, 11);
    exact::CReducedFile whole;
    exact::Reduce(big, whole, true);
    platform::CMemoryDisk disk;
    disk.AddFile(kPath, big);
    for (size_t piece : {4093, 65536}) {
        std::string error;
        std::unique_ptr<platform::CDiskFile> file = disk.OpenFile(kPath, error);
        ASSERT_NE(file, nullptr);
        exact::CReducedFile pieces;
        ASSERT_TRUE(exact::ReduceInPieces(*file, piece, pieces, true));
        EXPECT_EQ(DumpExact(pieces), DumpExact(whole));
    }
}

}  // namespace
