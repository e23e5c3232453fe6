/*
 * Checks the argument parser by tables: a row holds a command line, the outcome expected from it
 * and, for two of the tests, a text to compare. Dump and DumpAnswer turn the parsed options into
 * such a text, so a stray change in a field they print shows as a difference, not only the field a
 * row is about. The two helpers print different fields, and a row belongs in the test whose helper
 * shows what it sets. SearchMode has a table of its own, run on options that went through the
 * parser first.
 */
#include "cli/scan_options.h"

#include <gtest/gtest.h>

#include "scan/search_job.h"

#include <string>
#include <vector>

namespace {

// Every field that was set, in a fixed order; texts in brackets so empty ones show.
std::string Dump(const CScanOptions& o) {
    // Directories, masks and includes are printed in every case, the other fields handled here
    // only when they were set or differ from the default. Each entry ends with a space, so an
    // expected text does too. Answers and formats are left to DumpAnswer.
    std::string out;
    // has comes from the presence flag and not from the text, so an option given an empty value
    // would still appear, as out[] after --output=.
    auto text = [&](const char* name, bool has, const std::string& value) {
        if (has) {
            out += std::string(name) + "[" + value + "] ";
        }
    };
    auto flag = [&](const char* name, bool on) {
        if (on) {
            out += std::string(name) + " ";
        }
    };
    text("dir", true, o.directories);
    text("mask", true, o.masks);
    text("inc", true, o.includes);
    flag("recurse", o.recurse);
    // parseMacros and compilerMacros are on by default, so they are negated to print the name of
    // the option that turns them off.
    flag("no-macros", !o.parseMacros);
    flag("exact", o.exact);
    text("out", o.hasOutput, o.output);
    text("load", o.hasLoad, o.load);
    flag("unfound", o.unfound);
    flag("fail", o.failOnUnfound);
    flag("quiet", o.quiet);
    text("ws", o.hasWorkspace, o.workspace);
    text("config", o.hasConfig, o.config);
    flag("list", o.listConfigs);
    flag("no-compiler-macros", !o.compilerMacros);
    // Two names for one field: after --exact-case --ignore-case just ignore-case is printed, which
    // shows that the last option replaced the first.
    flag("exact-case", o.letterCase == CLetterCase::kExact);
    flag("ignore-case", o.letterCase == CLetterCase::kIgnore);
    // Zero stands for no --jobs at all; the parser refuses a typed 0, so leaving it out hides
    // nothing.
    if (o.jobs != 0) {
        out += "jobs=" + std::to_string(o.jobs) + " ";
    }
    return out;
}

struct CCase {
    const char* name;
    std::vector<std::string> args;
    CParseOutcome outcome;
    const char* expected;  // Dump for kRun, the error for kError
};

// The rows pair accepted spellings with refused ones. -rqI inc sets two flags and then lets I,
// last in its cluster, take the next argument; -j 3 --jobs=1 -rj12 ends at 12 because each later
// value replaces the one before. Refused combinations fix the order of the checks as well: --load
// r.xml --no-compiler-macros must give the --load message, though no workspace is named either.
TEST(ScanOptionsTest, ParsesAsTyped) {
    const CCase cases[] = {
        {"nothing given: empty texts, macros on", {}, CParseOutcome::kRun, "dir[] mask[] inc[] "},
        {"long options with separate values",
         {"--dir", "a;b", "--mask", "*.c; *.h", "--includes", "%INCLUDE;x", "--recurse"},
         CParseOutcome::kRun,
         "dir[a;b] mask[*.c; *.h] inc[%INCLUDE;x] recurse "},
        {"long options with '=' and an empty value",
         {"--dir=", "--mask=*.c", "--output=o.xml"},
         CParseOutcome::kRun,
         "dir[] mask[*.c] inc[] out[o.xml] "},
        {"short options attached, separate and bundled",
         {"-dsrc", "-m", "*.cpp", "-rqI", "inc", "--no-macros"},
         CParseOutcome::kRun,
         "dir[src] mask[*.cpp] inc[inc] recurse no-macros quiet "},
        {"jobs, short, long and bundled",
         {"-j", "3", "--jobs=1", "-rj12"},
         CParseOutcome::kRun,
         "dir[] mask[] inc[] recurse jobs=12 "},
        {"jobs must be a positive count",
         {"-j", "0"},
         CParseOutcome::kError,
         "option '--jobs' takes a number of threads, not '0'"},
        {"jobs is not a word",
         {"--jobs", "all"},
         CParseOutcome::kError,
         "option '--jobs' takes a number of threads, not 'all'"},
        {"a value may begin with '-'",
         {"-m", "-x.c"},
         CParseOutcome::kRun,
         "dir[] mask[-x.c] inc[] "},
        {"the last of a repeated option wins",
         {"-d", "a", "-d", "b"},
         CParseOutcome::kRun,
         "dir[b] mask[] inc[] "},
        {"load with output flags",
         {"--load", "r.xml", "--unfound", "--fail-on-unfound", "-o", "x"},
         CParseOutcome::kRun,
         "dir[] mask[] inc[] out[x] load[r.xml] unfound fail "},
        {"workspace with masks and configuration",
         {"-w", "a.DSW", "-m", "*.cpp", "-c", "Win32 Debug", "--list-configs"},
         CParseOutcome::kRun,
         "dir[] mask[*.cpp] inc[] ws[a.DSW] config[Win32 Debug] list "},
        {"workspace without the compiler's macros",
         {"--no-compiler-macros", "-w", "a.dsp"},
         CParseOutcome::kRun,
         "dir[] mask[] inc[] ws[a.dsp] no-compiler-macros "},
        {"letter case for a workspace and for directories",
         {"-w", "a.dsw", "--exact-case"},
         CParseOutcome::kRun,
         "dir[] mask[] inc[] ws[a.dsw] exact-case "},
        {"the last letter-case option wins",
         {"--exact-case", "-d", "src", "--ignore-case"},
         CParseOutcome::kRun,
         "dir[src] mask[] inc[] ignore-case "},
        {"exact mode",
         {"-d", "src", "--exact"},
         CParseOutcome::kRun,
         "dir[src] mask[] inc[] exact "},
        {"help wins over other options", {"-d", "x", "--help"}, CParseOutcome::kHelp, ""},
        {"short help", {"-h"}, CParseOutcome::kHelp, ""},
        {"version", {"--version"}, CParseOutcome::kVersion, ""},
        {"a trailing -- is allowed",
         {"-r", "--"},
         CParseOutcome::kRun,
         "dir[] mask[] inc[] recurse "},

        {"unknown long option", {"--bogus"}, CParseOutcome::kError, "unknown option '--bogus'"},
        {"unknown short option", {"-rx"}, CParseOutcome::kError, "unknown option '-x'"},
        {"missing value", {"--dir"}, CParseOutcome::kError, "option '--dir' needs a value"},
        {"missing short value", {"-r", "-o"}, CParseOutcome::kError, "option '-o' needs a value"},
        {"flag with a value",
         {"--recurse=yes"},
         CParseOutcome::kError,
         "option '--recurse' takes no value"},
        {"operand", {"src"}, CParseOutcome::kError, "unexpected argument 'src'"},
        {"operand after --", {"--", "src"}, CParseOutcome::kError, "unexpected argument 'src'"},
        {"lone dash", {"-"}, CParseOutcome::kError, "unexpected argument '-'"},
        {"load with a search option",
         {"--load", "r.xml", "-d", "src"},
         CParseOutcome::kError,
         "--load reads a results file instead of searching; it takes no search options"},
        {"workspace with a directory",
         {"-w", "a.dsw", "-r"},
         CParseOutcome::kError,
         "--workspace cannot be combined with --dir, --includes or --recurse"},
        {"config without workspace",
         {"-c", "Debug"},
         CParseOutcome::kError,
         "--config needs --workspace"},
        {"list-configs without workspace",
         {"--list-configs"},
         CParseOutcome::kError,
         "--list-configs needs --workspace"},
        {"compiler macros without workspace",
         {"-d", "src", "--no-compiler-macros"},
         CParseOutcome::kError,
         "--no-compiler-macros needs --workspace"},
        {"letter case with load",
         {"--load", "r.xml", "--ignore-case"},
         CParseOutcome::kError,
         "--load reads a results file instead of searching; it takes no search options"},
        {"exact mode without macros",
         {"--exact", "--no-macros"},
         CParseOutcome::kError,
         "--exact and --no-macros choose two different modes"},
        {"exact mode with load",
         {"--load", "r.xml", "--exact"},
         CParseOutcome::kError,
         "--load reads a results file instead of searching; it takes no search options"},
        {"compiler macros with load",
         {"--load", "r.xml", "--no-compiler-macros"},
         CParseOutcome::kError,
         "--load reads a results file instead of searching; it takes no search options"},
    };
    for (const CCase& c : cases) {
        // All rows fail on the same source lines, so the row's name is added to the failure
        // message to tell them apart.
        SCOPED_TRACE(c.name);
        // New for each row, so nothing left by one row can satisfy the next; ParseScanArguments
        // does not clear error when it succeeds.
        CScanOptions options;
        std::string error;
        CParseOutcome outcome = ParseScanArguments(c.args, options, error);
        // ASSERT_EQ leaves the whole test on a wrong outcome, so later rows do not run; a wrong
        // text, compared with EXPECT_EQ, lets them go on.
        ASSERT_EQ(outcome, c.outcome);
        if (outcome == CParseOutcome::kRun) {
            EXPECT_EQ(Dump(options), c.expected);
        } else if (outcome == CParseOutcome::kError) {
            EXPECT_EQ(error, c.expected);
        }
    }
}

// Goes through the parser instead of filling CScanOptions by hand, so the modes hold for command
// lines that can be typed. A compilation database moves the default from macro mode to exact, a
// workspace does not, and --no-macros gives plain mode in both rows that use it.
TEST(ScanOptionsTest, ChoosesTheSearchMode) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int mode;
    } cases[] = {
        {"directories: macro mode", {"-d", "src"}, PARSE_MACROS},
        {"--no-macros", {"-d", "src", "--no-macros"}, PARSE_PLAIN},
        {"--exact", {"-d", "src", "--exact"}, PARSE_EXACT},
        {"a workspace: macro mode", {"-w", "a.dsw"}, PARSE_MACROS},
        {"a compilation database: exact", {"-p", "build"}, PARSE_EXACT},
        {"a compilation database without macros", {"-p", "build", "--no-macros"}, PARSE_PLAIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScanOptions options;
        std::string error;
        // A mode is compared only for options that were accepted; a refused row stops the test and
        // prints the parser's message.
        ASSERT_EQ(ParseScanArguments(c.args, options, error), CParseOutcome::kRun) << error;
        EXPECT_EQ(SearchMode(options), c.mode);
    }
}

// The answers and formats, as "answer[NAME] cost=N explain format=F".
std::string DumpAnswer(const CScanOptions& o) {
    // Both tables are indexed by enumerator value, so their order must be that of CAnswer and
    // CFormat. A new enumerator needs its name at the same place, or later names shift and the
    // last one is read past the end of the array.
    static const char* const kAnswers[] = {"none", "why", "included-by", "cycles", "cost", "diff"};
    static const char* const kFormats[] = {"xml", "json", "dot", "make", "tree"};
    // The name and the count are printed whatever the answer is, so why[b.h] cost=20 also shows
    // that --why left the count alone.
    std::string out = std::string(kAnswers[static_cast<int>(o.answer)]) + "[" + o.answerName +
                      "] cost=" + std::to_string(o.costCount);
    // --unfound is kept outside CAnswer, so it prints after none[] and not in place of it.
    out += o.unfound ? " unfound" : "";
    out += o.explain ? " explain" : "";
    return out + " format=" + kFormats[static_cast<int>(o.format)];
}

// Several rows circle around the optional count of --cost. In --cost 5 the digits are taken; in
// --cost -q --load r.xml nothing is, the default of 20 stays and -q is parsed as an option of its
// own. --cost=0 is a valid count of zero. --format json --format=dot --format tree keeps tree, the
// last one given.
TEST(ScanOptionsTest, ParsesAnswersFormatsAndTheOptionalCount) {
    const CCase cases[] = {
        {"nothing: the results file", {}, CParseOutcome::kRun, "none[] cost=20 format=xml"},
        {"--cost alone", {"--cost"}, CParseOutcome::kRun, "cost[] cost=20 format=xml"},
        {"--cost with a separate count",
         {"--cost", "5"},
         CParseOutcome::kRun,
         "cost[] cost=5 format=xml"},
        {"--cost=N", {"--cost=0"}, CParseOutcome::kRun, "cost[] cost=0 format=xml"},
        {"--cost does not swallow a following option",
         {"--cost", "-q", "--load", "r.xml"},
         CParseOutcome::kRun,
         "cost[] cost=20 format=xml"},
        {"--cost does not swallow a following long option",
         {"--cost", "--load=r.xml"},
         CParseOutcome::kRun,
         "cost[] cost=20 format=xml"},
        {"--cost followed by a word that is no count",
         {"--cost", "r.xml"},
         CParseOutcome::kError,
         "unexpected argument 'r.xml'"},
        {"--cost= with no count",
         {"--cost="},
         CParseOutcome::kError,
         "option '--cost' takes a count of files, not ''"},
        {"--cost=-1",
         {"--cost=-1"},
         CParseOutcome::kError,
         "option '--cost' takes a count of files, not '-1'"},
        {"--why takes a name, even one like an option",
         {"--why", "-x.h"},
         CParseOutcome::kRun,
         "why[-x.h] cost=20 format=xml"},
        {"--included-by",
         {"--included-by=sys/z.h"},
         CParseOutcome::kRun,
         "included-by[sys/z.h] cost=20 format=xml"},
        {"--cycles", {"--cycles"}, CParseOutcome::kRun, "cycles[] cost=20 format=xml"},
        {"--diff", {"--diff", "old.xml"}, CParseOutcome::kRun, "diff[old.xml] cost=20 format=xml"},
        {"a repeated answer keeps its last name",
         {"--why", "a.h", "--why", "b.h"},
         CParseOutcome::kRun,
         "why[b.h] cost=20 format=xml"},
        {"--unfound --explain",
         {"--explain", "--unfound"},
         CParseOutcome::kRun,
         "none[] cost=20 unfound explain format=xml"},
        {"every format",
         {"--format", "json", "--format=dot", "--format", "tree"},
         CParseOutcome::kRun,
         "none[] cost=20 format=tree"},
        {"make", {"--format=make"}, CParseOutcome::kRun, "none[] cost=20 format=make"},
        {"xml", {"--format=xml"}, CParseOutcome::kRun, "none[] cost=20 format=xml"},

        {"an unknown format",
         {"--format", "XML"},
         CParseOutcome::kError,
         "unknown format 'XML' (xml, json, dot, make or tree)"},
        {"two answers",
         {"--why", "a.h", "--cycles"},
         CParseOutcome::kError,
         "--why, --included-by, --cycles, --cost, --diff and --unfound each print their own "
         "answer; give one"},
        {"an answer and --unfound",
         {"--unfound", "--cost"},
         CParseOutcome::kError,
         "--why, --included-by, --cycles, --cost, --diff and --unfound each print their own "
         "answer; give one"},
        {"a format with an answer",
         {"--format", "json", "--cycles"},
         CParseOutcome::kError,
         "--format chooses how the results are printed; it takes no --why, --included-by, "
         "--cycles, --cost, --diff or --unfound"},
        {"--explain alone", {"--explain"}, CParseOutcome::kError, "--explain needs --unfound"},
        {"--why without a name", {"--why"}, CParseOutcome::kError, "option '--why' needs a value"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CScanOptions options;
        std::string error;
        CParseOutcome outcome = ParseScanArguments(c.args, options, error);
        ASSERT_EQ(outcome, c.outcome);
        // Every row here ends in kRun or kError, so one expression picks the text: the dump for
        // the first, the parser's message for the second. A row expecting kHelp or kVersion would
        // be compared with error, which the parser does not write in those cases.
        EXPECT_EQ(outcome == CParseOutcome::kRun ? DumpAnswer(options) : error, c.expected);
    }
}

}  // namespace
