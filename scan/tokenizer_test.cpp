/*
 * Renders token streams as one line of text and compares them with expected lines. DumpBoth writes
 * an input to disk, reads it through a mapped source, reads the same bytes again through a memory
 * source, and expects equal dumps; the caller gets the mapped one. The table tests run it once per
 * row, and the long-line and random-byte tests use the same route with a token limit raised to fit
 * their input. The test of the unattached state and of repeated end of data drives a tokenizer
 * directly, since it checks return codes, counters and a reused token.
 */
#include "scan/tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/temp_tree_testutil.h"
#include "scan/char_source.h"
#include "scan/token_dump.h"

namespace {

// Reads to TK_EOF (or options.maxTokens) and renders "kind:text/flags" per token.
std::string Dump(CTokenizer& tokenizer, const CTokenDumpOptions& options,
                 bool* reachedEof = nullptr) {
    // The expectation below does not stop the test: the text gathered so far is still returned, so
    // the caller's comparison also shows how far the tokens agreed.
    const CTokenDump dump = DumpTokens(tokenizer, options);
    EXPECT_FALSE(dump.failed) << "NextToken failed or left a token unterminated after: "
                              << dump.text;
    if (reachedEof != nullptr) {
        *reachedEof = dump.reachedEof;
    }
    return dump.text;
}

// Google Test builds a new fixture for each test, so tests do not share a temporary tree.
class TokenizerTest : public ::testing::Test {
protected:
    // The dump through the mapped source; the generic path must give the same dump.
    std::string DumpBoth(const std::string& input, const CTokenDumpOptions& options = {},
                         bool* reachedEof = nullptr) {
        // One file name serves every call. The mapped source is local, so it is gone before the
        // next row of a table writes its own input.
        const std::string path = m_tree.Write("input.c", input);
        CMappedFileCharSource mapped;
        EXPECT_EQ(mapped.Open(path.c_str()), 0);
        // The tokenizer does not own its source, so the source is declared first and destroyed
        // last; the same order holds for the memory source below.
        CTokenizer fast;
        fast.Attach(&mapped);
        std::string fastDump = Dump(fast, options, reachedEof);

        // The second reading takes the bytes from memory. It passes no reachedEof, so the caller's
        // flag tells of the mapped reading only; equal dumps carry the result over.
        CMemoryCharSource plain(input);
        CTokenizer slow;
        slow.Attach(&plain);
        EXPECT_EQ(Dump(slow, options), fastDump) << "generic and mapped paths differ";
        return fastDump;
    }

    CTempTree m_tree;
};

// One table row; name appears in the failure trace, and expected is written in the dump's own
// notation.
struct TokenCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST_F(TokenizerTest, TokenTable) {
    // An entry reads kind:text/flags, with words for some kinds and the TokenKind number for the
    // others. "0x1F 10" gives int:0x1F/CH and int:10/C: both are constants, and only the first is
    // hexadecimal. The suffix rows pin where a number ends: 10ULL takes UL as its suffix and
    // leaves the last L as an identifier, while 0x10UL leaves the whole UL. In numeric_escapes
    // \1012 is the octal escape 101 (A) followed by a plain 2, and \777 is cut to the byte 0xFF.
    const std::vector<TokenCase> cases = {
        {"less_equal", "a<=b", "id:a 38:<= id:b eof:"},
        {"greater_equal", "a>=b", "id:a 37:>= id:b eof:"},
        {"no_slash_assign", "x/=2", "id:x 16:/ 19:= int:2/C eof:"},
        {"hex_then_decimal", "0x1F 10", "int:0x1F/CH int:10/C eof:"},
        {"octal_zero_nine", "017 0 09", "int:017/CO int:0/C int:09/CO eof:"},
        {"integer_suffixes", "10UL 10L 0x10UL 10lu 10uL 10U 10ULL",
         "int:10/CU int:10/C int:0x10/CH id:UL int:10/CU int:10/CU int:10/C int:10/CU id:L eof:"},
        {"octal_and_zero_suffix", "017L 0L 0ul 0g",
         "int:017/CO id:L int:0/C int:0/CU int:0/C id:g eof:"},
        {"hex_without_digits", "0x; 0xg 0xL", "int:0x/CH 11:; int:0x/CH id:g int:0x/CH eof:"},
        {"floats", "1.5f .5 0. 1.2.3 1e5",
         "float:1.5/CF float:.5/C float:0./C float:1.2/C float:.3/C int:1e5/C eof:"},
        {"float_forms", "1.5L 2.0e-3 1e+5f 1.5fx 1.x 00.5 017.5",
         "float:1.5/CL float:2.0e-3/C int:1e+5/CF float:1.5/C id:x float:1./C id:x "
         "float:00.5/C float:017.5/C eof:"},
        {"member_pointers", "a.*b p->*m a.b",
         "id:a 27:.* id:b id:p 40:->* id:m id:a 26:. id:b eof:"},
        {"no_ellipsis_or_paste", "... ##", "26:. 26:. 26:. 34:# 34:# eof:"},
        {"operators", "!= ! %= % *= * ^= ^ == = :: : && &= & ++ += + || |= | -- -= -> -",
         "53:!= 28:! 45:%= 17:% 43:*= 15:* 52:^= 31:^ 18:== 19:= 9::: 12:: 49:&& 48:&= 29:& "
         "41:++ 46:+= 13:+ 51:|| 50:|= 30:| 42:-- 47:-= 39:-> 14:- eof:"},
        {"shifts_and_singles", ">>= >> > <<= << < ( ) , ; ? [ ] { } ~ #",
         "55:>>= 54:>> 35:> 57:<<= 56:<< 36:< 24:( 25:) 10:, 11:; 33:? 20:[ 21:] 22:{ 23:} "
         "32:~ 34:# eof:"},
        {"header_name_mode", "#include <sys/types.h>", "34:# id:include hdr:sys/types.h eof:"},
        {"angle_in_normal_mode", "<sys/types.h>", "36:< id:sys 16:/ id:types 26:. id:h 35:> eof:"},
        {"header_mode_keeps_backslashes", "#include \"sub\\x.h\"",
         "34:# id:include str:sub\\x.h eof:"},
        {"header_name_holds_quote", "#include <a\"b>", "34:# id:include hdr:a\"b eof:"},
        {"escapes", "\"\\a\\b\\f\\n\\r\\t\\v\\\"\\'\\?\\\\\"",
         "str:\\x07\\x08\\x0C\\n\\r\\x09\\x0B\"'?\\ eof:"},
        {"numeric_escapes", "\"\\101\\1012\\x41g\\xg\\q\\777\"", "str:AA2Aggq\\xFF eof:"},
        {"string_keeps_angle", "\"a>b\"", "str:a>b eof:"},
        {"char_literals", "'a' '\\n' '\\'' 'ab'", "char:a/C char:\\n/C char:'/C char:ab/C eof:"},
        {"unterminated_char_at_eof", "'ab", "eof:ab/C"},
        {"string_at_eof", "\"abc", "eof:abc"},
        {"backslash_at_eof", "\"ab\\", "eof:ab"},
        {"escaped_line_feed", "\"a\\\nb\" c", "str:a\\nb id:c eof:"},
        {"other_characters", "@ $ ` \\ \x80 \x01",
         "other:@ other:$ other:` other:\\ other:\\x80 "
         "other:\\x01 eof:"},
        {"no_line_continuation", "a\\\nb", "id:a other:\\ id:b eof:"},
        {"identifiers", "_x1 a_b2 9a", "id:_x1 id:a_b2 int:9/C id:a eof:"},
        {"comments", "a//c\nb/*x*/c/**/d/***/e", "id:a id:b id:c id:d id:e eof:"},
        {"line_comment_keeps_cr", "a // c\r\nb", "id:a other:\\r id:b eof:"},
        {"unterminated_block_comment", "a /* x", "id:a eof:"},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DumpBoth(c.input), c.expected);
    }
}

// Line and column after each token, as the scanner sees them when it looks for directives.
TEST_F(TokenizerTest, LinesAndColumns) {
    // Each token is preceded by line.column as they stand after it was read. A line end sets the
    // column to -1, so the next line's first token has column 0. In apostrophe_in_error the quote
    // in don't opens a literal that ends with the line and consumes its line feed: the counters
    // are already 2.-1 there, and the '#' that follows still gets 2.0. A comment on one line
    // counts as an item, so the '#' after it is at 1.1, not 1.0.
    const std::vector<TokenCase> cases = {
        {"crlf", "#a\r\n#b\r\n",
         "1.0 34:# 1.1 id:a 1.2 other:\\r 2.0 34:# 2.1 id:b 2.2 other:\\r 3.0 eof:"},
        {"apostrophe_in_error", "#error don't\n#include <a.h>\n",
         "1.0 34:# 1.1 id:error 1.2 id:don 2.-1 char:t/C 2.0 34:# 2.1 id:include 2.2 hdr:a.h "
         "3.0 eof:"},
        {"unterminated_string", "\"abc\nx", "2.-1 str:abc 2.0 id:x 2.1 eof:"},
        {"one_line_block_comment", "/* c */ #x\n", "1.1 34:# 1.2 id:x 2.0 eof:"},
        {"multi_line_block_comment", "/* a\n b */ #x", "2.0 34:# 2.1 id:x 2.2 eof:"},
        {"leading_blanks", " \t #x", "1.0 34:# 1.1 id:x 1.2 eof:"},
        {"hash_after_identifier", "a #", "1.0 id:a 1.1 34:# 1.2 eof:"},
        {"only_line_comment", "// only", "1.1 eof:"},
        {"hex_prefix_before_line_end", "0x\n#i", "1.0 int:0x/CH 2.0 34:# 2.1 id:i 2.2 eof:"},
    };
    CTokenDumpOptions options;
    options.positions = true;
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DumpBoth(c.input, options), c.expected);
    }
}

TEST_F(TokenizerTest, EndOfDataRepeatsAndUnattachedFails) {
    CMemoryCharSource source("x");
    CTokenizer tokenizer;
    CToken token;
    // The token starts out dirty so that the failing call is seen to clear its text, kind and
    // flags, not just to leave them alone.
    std::strcpy(token.text, "junk");
    token.kind = TK_STRING;
    token.flags = TF_HEX;
    EXPECT_EQ(tokenizer.GetLine(), -1);
    EXPECT_EQ(tokenizer.NextToken(token), 101);
    EXPECT_STREQ(token.text, "");
    EXPECT_EQ(token.kind, 0);
    EXPECT_EQ(token.flags, 0u);

    // Set before Attach, as a mode other than the default is needed to show that attaching keeps
    // it.
    tokenizer.SetMode(0);
    EXPECT_EQ(tokenizer.Attach(&source), 0);
    EXPECT_EQ(tokenizer.GetLine(), 1);
    EXPECT_EQ(tokenizer.GetColumn(), -1);
    EXPECT_EQ(tokenizer.GetMode(), 0);  // Attach leaves the mode alone
    EXPECT_EQ(tokenizer.GetSource(), &source);
    tokenizer.SetMode(1);
    ASSERT_EQ(tokenizer.NextToken(token), 0);
    EXPECT_EQ(token.kind, TK_IDENTIFIER);
    // The source holds a single identifier, so these reads are all past its end.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(tokenizer.NextToken(token), 0);
        EXPECT_EQ(token.kind, TK_EOF);
        EXPECT_STREQ(token.text, "");
    }
}

TEST_F(TokenizerTest, LongTokensKeep511Characters) {
    const std::string a600(600, 'a');
    const std::string d600(600, '7');
    const std::string s511(511, 's');
    const std::string a511(511, 'a');
    const std::string d511(511, '7');
    // The octal row keeps the leading 0 and 510 sevens, again 511 characters. In the string row
    // the literal stops before tail, which becomes an identifier; the quote after it then opens a
    // new literal that runs to the end of data, hence the final eof entry with the text " x".
    const std::vector<TokenCase> cases = {
        // An identifier or number past 511 characters is one token; the rest is dropped.
        {"identifier", a600 + " b", "id:" + a511 + " id:b eof:"},
        {"number", d600 + "UL x", "int:" + d511 + "/CU id:x eof:"},
        {"octal", "0" + d600 + " x", "int:0" + d511.substr(1) + "/CO id:x eof:"},
        // A literal stops at 511; what follows is read as ordinary text.
        {"string", "\"" + s511 + "tail\" x", "str:" + s511 + " id:tail eof: x"},
        // A closing quote right after 511 characters still closes the literal.
        {"string_exactly_full", "\"" + s511 + "\" x", "str:" + s511 + " id:x eof:"},
        {"header_name", "#include <" + s511 + ".h>",
         "34:# id:include hdr:" + s511 + " 26:. id:h 35:> eof:"},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DumpBoth(c.input), c.expected);
    }
}

TEST_F(TokenizerTest, MegabyteLinesTokenize) {
    CTokenDumpOptions options;
    // The second input makes 2^19 pairs of two tokens, 1,048,576 in all, and the end token, so the
    // limit must lie above that.
    options.maxTokens = 2'000'000;
    std::string word(1 << 20, 'w');
    EXPECT_EQ(DumpBoth(word, options), "id:" + std::string(511, 'w') + " eof:");

    std::string sums;
    for (int i = 0; i < (1 << 19); ++i) {
        sums += "a+";
    }
    std::string dump = DumpBoth(sums, options);
    // Entries are separated by single blanks: 2^20 blanks mean 2^20 + 1 entries, the last being
    // the end of data. Counting avoids building a second string of that size.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), ' '), (1 << 20));
    EXPECT_EQ(dump.substr(dump.size() - 14), "id:a 13:+ eof:");
}

// Random bytes, NULs included, never crash, always end in TK_EOF, and take the same path
// through the mapped and the generic reader.
TEST_F(TokenizerTest, BinaryJunkReachesEndOfData) {
    // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::string junk(4096, '\0');
        for (char& c : junk) {
            c = static_cast<char>(random() & 0xFF);
        }
        CTokenDumpOptions options;
        options.positions = true;
        // With at least one byte used per token, 4096 bytes give at most 4096 tokens and one end
        // token. A tokenizer that stopped advancing would hit this limit and leave reachedEof
        // false instead of looping on.
        options.maxTokens = junk.size() + 1;
        bool reachedEof = false;
        DumpBoth(junk, options, &reachedEof);
        EXPECT_TRUE(reachedEof);
    }
}

}  // namespace
