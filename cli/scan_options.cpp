/*
 * Turns the argument list into a filled CScanOptions and one outcome. ParseScanArguments walks the
 * arguments with a shared index, and ParseLong, ParseShort and ParseOptionalCount advance it when
 * they take the next argument as a value. They hand the matching row of kOptions to Apply, which
 * stores the option and notes in CSeen what the later checks need. Malformed arguments stop the
 * walk at once; unusable formats and thread counts and conflicting options wait until the walk is
 * over, so that help and version can win over them.
 */
#include "cli/scan_options.h"

#include <cstring>
#include <string>

#include "platform/text_utils.h"
#include "scan/search_job.h"

namespace {

enum class COptionId {
    kDir,
    kMask,
    kIncludes,
    kRecurse,
    kNoMacros,
    kOutput,
    kLoad,
    kUnfound,
    kFailOnUnfound,
    kQuiet,
    kHelp,
    kVersion,
    kWorkspace,
    kConfig,
    kListConfigs,
    kNoCompilerMacros,
    kExactCase,
    kIgnoreCase,
    kFormat,
    kWhy,
    kIncludedBy,
    kCycles,
    kCost,
    kExplain,
    kDiff,
    kCompileCommands,
    kQueryDriver,
    kExact,
    kJobs,
};

struct COptionEntry {
    char shortName;  // '\0' when there is none
    const char* longName;
    // True means a value is required. The optional count of cost fits neither setting, so its row
    // says false and ParseLong branches off before it looks at this flag.
    bool takesValue;
    COptionId id;
};

// Both lookups go through the rows from the top and stop at the first match, so long names and the
// short letters in use must be unique. A new option needs an enumerator, a row here, a case in
// Apply and a line in ScanUsageText.
const COptionEntry kOptions[] = {
    {'d', "dir", true, COptionId::kDir},
    {'m', "mask", true, COptionId::kMask},
    {'I', "includes", true, COptionId::kIncludes},
    {'r', "recurse", false, COptionId::kRecurse},
    {'\0', "no-macros", false, COptionId::kNoMacros},
    {'o', "output", true, COptionId::kOutput},
    {'\0', "load", true, COptionId::kLoad},
    {'\0', "unfound", false, COptionId::kUnfound},
    {'\0', "fail-on-unfound", false, COptionId::kFailOnUnfound},
    {'q', "quiet", false, COptionId::kQuiet},
    {'h', "help", false, COptionId::kHelp},
    {'\0', "version", false, COptionId::kVersion},
    {'w', "workspace", true, COptionId::kWorkspace},
    {'c', "config", true, COptionId::kConfig},
    {'\0', "list-configs", false, COptionId::kListConfigs},
    {'\0', "no-compiler-macros", false, COptionId::kNoCompilerMacros},
    {'\0', "exact-case", false, COptionId::kExactCase},
    {'\0', "ignore-case", false, COptionId::kIgnoreCase},
    {'\0', "format", true, COptionId::kFormat},
    {'\0', "why", true, COptionId::kWhy},
    {'\0', "included-by", true, COptionId::kIncludedBy},
    {'\0', "cycles", false, COptionId::kCycles},
    {'\0', "cost", false, COptionId::kCost},
    {'\0', "explain", false, COptionId::kExplain},
    {'\0', "diff", true, COptionId::kDiff},
    {'p', "compile-commands", true, COptionId::kCompileCommands},
    {'\0', "query-driver", true, COptionId::kQueryDriver},
    {'\0', "exact", false, COptionId::kExact},
    {'j', "jobs", true, COptionId::kJobs},
};

struct CFormatName {
    const char* name;
    CScanOptions::CFormat format;
};

// Matched exactly, in lower case. The names are also spelled out in the message of ApplyFormat and
// in the usage text, which must change with them.
const CFormatName kFormats[] = {
    {"xml", CScanOptions::CFormat::kXml},   {"json", CScanOptions::CFormat::kJson},
    {"dot", CScanOptions::CFormat::kDot},   {"make", CScanOptions::CFormat::kMake},
    {"tree", CScanOptions::CFormat::kTree},
};

// Accepts one to nine decimal digits. The length limit keeps the largest value at 999999999, which
// fits a 32-bit int, so callers can pass the text to std::stoul and cast the result without an
// exception or an overflow. A sign, a space or an empty text is refused, and so is 0000000001,
// which has ten digits.
bool IsCount(const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

const COptionEntry* FindLong(const std::string& name) {
    for (const COptionEntry& option : kOptions) {
        if (name == option.longName) {
            return &option;
        }
    }
    return nullptr;
}

const COptionEntry* FindShort(char name) {
    for (const COptionEntry& option : kOptions) {
        // Rows without a short form hold '\0'; skipping them keeps a zero character inside an
        // argument from matching the first such row.
        if (option.shortName != '\0' && option.shortName == name) {
            return &option;
        }
    }
    return nullptr;
}

// Which options were given, for the checks of combinations after parsing.
struct CSeen {
    bool searchOption = false;   // -d, -I, -r
    // Kept apart from searchOption because a workspace or a compilation database accepts these,
    // while --load refuses both groups. --exact sets it too.
    bool maskOrMacros = false;   // -m, --no-macros
    bool workspaceOnly = false;  // --no-compiler-macros
    bool letterCase = false;     // --exact-case, --ignore-case
    // Noted here and acted on after the walk, so an unknown option that follows --help is still an
    // error.
    bool help = false;
    bool version = false;
    int answers = 0;  // --why, --included-by, --cycles, --cost, --diff, --unfound given
    bool format = false;
    std::string badValue;  // the first value an option could not take, as an error
};

// Counts an answer only when it differs from the one held so far. --why a.h --why b.h therefore
// counts once and keeps b.h, while --why a.h --cycles counts twice and is refused by
// CheckCombinations. The comparison has to come before the assignment, or nothing would be counted
// here.
void SetAnswer(CScanOptions& options, CSeen& seen, CScanOptions::CAnswer answer,
               const std::string& value) {
    if (options.answer != answer) {
        ++seen.answers;
    }
    options.answer = answer;
    options.answerName = value;
}

void ApplyFormat(const std::string& value, CScanOptions& options, CSeen& seen) {
    // Set even for an explicit xml, which leaves options.format at its default; CheckCombinations
    // could not tell from the options alone that a format was given.
    seen.format = true;
    for (const CFormatName& format : kFormats) {
        if (value == format.name) {
            options.format = format.format;
            return;
        }
    }
    // The error is stored, not returned, so parsing goes on and --help still wins. The first bad
    // value is kept and a later valid one does not clear it: --format XML --format json is
    // refused.
    if (seen.badValue.empty()) {
        seen.badValue = "unknown format '" + value + "' (xml, json, dot, make or tree)";
    }
}

void Apply(const COptionEntry& option, const std::string& value, CScanOptions& options,
           CSeen& seen) {
    switch (option.id) {
        case COptionId::kDir:
            options.directories = value;
            seen.searchOption = true;
            break;
        case COptionId::kMask:
            options.masks = value;
            seen.maskOrMacros = true;
            break;
        case COptionId::kIncludes:
            options.includes = value;
            seen.searchOption = true;
            break;
        case COptionId::kRecurse:
            options.recurse = true;
            seen.searchOption = true;
            break;
        case COptionId::kNoMacros:
            options.parseMacros = false;
            seen.maskOrMacros = true;
            break;
        case COptionId::kExact:
            options.exact = true;
            seen.maskOrMacros = true;
            break;
        case COptionId::kOutput:
            options.hasOutput = true;
            options.output = value;
            break;
        case COptionId::kLoad:
            options.hasLoad = true;
            options.load = value;
            break;
        case COptionId::kUnfound:
            // --unfound is a flag of its own, not a CAnswer, but shares the answers count so that
            // it conflicts with the others. Testing the flag before setting it makes a repeated
            // --unfound count once.
            if (!options.unfound) {
                ++seen.answers;
            }
            options.unfound = true;
            break;
        case COptionId::kFailOnUnfound:
            options.failOnUnfound = true;
            break;
        case COptionId::kQuiet:
            options.quiet = true;
            break;
        case COptionId::kHelp:
            seen.help = true;
            break;
        case COptionId::kVersion:
            seen.version = true;
            break;
        case COptionId::kWorkspace:
            options.hasWorkspace = true;
            options.workspace = value;
            break;
        case COptionId::kConfig:
            options.hasConfig = true;
            options.config = value;
            break;
        case COptionId::kListConfigs:
            options.listConfigs = true;
            break;
        case COptionId::kCompileCommands:
            options.hasCompileCommands = true;
            options.compileCommands = value;
            break;
        case COptionId::kQueryDriver:
            SplitList(value, ",", options.queryDrivers);
            break;
        case COptionId::kNoCompilerMacros:
            options.compilerMacros = false;
            seen.workspaceOnly = true;
            break;
        case COptionId::kExactCase:
            options.letterCase = CLetterCase::kExact;
            seen.letterCase = true;
            break;
        case COptionId::kIgnoreCase:
            options.letterCase = CLetterCase::kIgnore;
            seen.letterCase = true;
            break;
        case COptionId::kFormat:
            ApplyFormat(value, options, seen);
            break;
        case COptionId::kWhy:
            SetAnswer(options, seen, CScanOptions::CAnswer::kWhy, value);
            break;
        case COptionId::kIncludedBy:
            SetAnswer(options, seen, CScanOptions::CAnswer::kIncludedBy, value);
            break;
        case COptionId::kCycles:
            SetAnswer(options, seen, CScanOptions::CAnswer::kCycles, value);
            break;
        case COptionId::kCost:
            // The count goes to costCount, so answerName stays empty. value is empty or already
            // checked by ParseOptionalCount, which lets std::stoul run unguarded. A bare --cost
            // sets 20 again, so --cost 5 --cost ends at 20; the same default stands in
            // CScanOptions and in the usage text.
            SetAnswer(options, seen, CScanOptions::CAnswer::kCost, std::string());
            options.costCount = value.empty() ? 20 : static_cast<size_t>(std::stoul(value));
            break;
        case COptionId::kExplain:
            options.explain = true;
            break;
        case COptionId::kJobs:
            // IsCount runs first because std::stoul throws on a text such as all. Zero is refused,
            // since 0 in options.jobs already means one thread per core.
            if (IsCount(value) && std::stoul(value) >= 1) {
                options.jobs = static_cast<int>(std::stoul(value));
            } else if (seen.badValue.empty()) {
                seen.badValue = "option '--jobs' takes a number of threads, not '" + value + "'";
            }
            break;
        case COptionId::kDiff:
            SetAnswer(options, seen, CScanOptions::CAnswer::kDiff, value);
            break;
    }
}

// "--cost", "--cost=N" or "--cost N": the next argument is the count only when it is made of
// digits, so a following option is never taken for it.
bool ParseOptionalCount(const std::vector<std::string>& args, size_t& index,
                        const COptionEntry& option, CScanOptions& options, CSeen& seen,
                        std::string& error) {
    const std::string& arg = args[index];
    const size_t equals = arg.find('=');
    std::string count;
    if (equals != std::string::npos) {
        count = arg.substr(equals + 1);
        // After '=' a count is required: --cost=0 gives 0, while --cost= and --cost=-1 fail.
        if (!IsCount(count)) {
            error = std::string("option '--") + option.longName +
                    "' takes a count of files, not '" + count + "'";
            return false;
        }
    } else if (index + 1 < args.size() && IsCount(args[index + 1])) {
        // An argument that is no count is left in place and parsed next on its own, so --cost
        // r.xml ends as an unexpected argument.
        count = args[++index];
    }
    // An empty count tells Apply that none was given; it cannot come from --cost=, which was
    // refused above.
    Apply(option, count, options, seen);
    return true;
}

// Parses one "--name[=value]" argument; index may advance past a separate value.
bool ParseLong(const std::vector<std::string>& args, size_t& index, CScanOptions& options,
               CSeen& seen, std::string& error) {
    const std::string& arg = args[index];
    // The first '=' splits the argument, so --dir=a=b has the value a=b. In --dir=src it stands at
    // 5, and 5 - 2 = 3 characters from position 2 give the name dir; without '=' the name runs to
    // the end.
    size_t equals = arg.find('=');
    std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const COptionEntry* option = FindLong(name);
    if (!option) {
        error = "unknown option '--" + name + "'";
        return false;
    }
    // Must come before the takesValue test: the row of cost says false, and --cost=5 would be
    // refused there as a flag with a value.
    if (option->id == COptionId::kCost) {
        return ParseOptionalCount(args, index, *option, options, seen, error);
    }
    if (!option->takesValue) {
        if (equals != std::string::npos) {
            error = "option '--" + name + "' takes no value";
            return false;
        }
        Apply(*option, std::string(), options, seen);
        return true;
    }
    if (equals != std::string::npos) {
        Apply(*option, arg.substr(equals + 1), options, seen);
        return true;
    }
    if (index + 1 >= args.size()) {
        error = "option '--" + name + "' needs a value";
        return false;
    }
    // The next argument is taken whatever it looks like, even with a leading '-': --why -x.h asks
    // for -x.h. Advancing index here keeps the loop in ParseScanArguments from reading the value
    // again as an option.
    Apply(*option, args[++index], options, seen);
    return true;
}

// Parses one "-x..." cluster of short options.
bool ParseShort(const std::vector<std::string>& args, size_t& index, CScanOptions& options,
                CSeen& seen, std::string& error) {
    const std::string& arg = args[index];
    for (size_t at = 1; at < arg.size(); ++at) {
        const COptionEntry* option = FindShort(arg[at]);
        if (!option) {
            error = std::string("unknown option '-") + arg[at] + "'";
            return false;
        }
        if (!option->takesValue) {
            Apply(*option, std::string(), options, seen);
            continue;
        }
        if (at + 1 < arg.size()) {
            Apply(*option, arg.substr(at + 1), options, seen);
            return true;
        }
        if (index + 1 >= args.size()) {
            error = std::string("option '-") + arg[at] + "' needs a value";
            return false;
        }
        Apply(*option, args[++index], options, seen);
        return true;
    }
    return true;
}

// Options that make no sense together.
bool CheckCombinations(const CScanOptions& options, const CSeen& seen, std::string& error) {
    const bool project = options.hasWorkspace || options.hasCompileCommands;
    // The first check that fails supplies the one message, so the order matters. Loading comes
    // first: --load r.xml --no-compiler-macros is told that --load takes no search options, not
    // that a workspace is needed.
    if (options.hasLoad && (seen.searchOption || seen.maskOrMacros || project ||
                            options.hasConfig || options.listConfigs || seen.workspaceOnly ||
                            seen.letterCase || !options.queryDrivers.empty())) {
        error = "--load reads a results file instead of searching; it takes no search options";
        return false;
    }
    if (options.exact && !options.parseMacros) {
        error = "--exact and --no-macros choose two different modes";
        return false;
    }
    // With this pair refused here, at most one of the two is set in the checks below, and the
    // message about --dir can pick the option's name by testing hasWorkspace alone.
    if (options.hasWorkspace && options.hasCompileCommands) {
        error = "--workspace and --compile-commands name two different builds";
        return false;
    }
    // Comes after the three checks above, so --load r.xml -r --format XML reports the conflict and
    // not the format.
    if (!seen.badValue.empty()) {
        error = seen.badValue;
        return false;
    }
    if (seen.answers > 1) {
        error =
            "--why, --included-by, --cycles, --cost, --diff and --unfound each print "
            "their own answer; give one";
        return false;
    }
    if (seen.format && seen.answers > 0) {
        error =
            "--format chooses how the results are printed; it takes no --why, "
            "--included-by, --cycles, --cost, --diff or --unfound";
        return false;
    }
    if (options.explain && !options.unfound) {
        error = "--explain needs --unfound";
        return false;
    }
    if (project && seen.searchOption) {
        error = std::string(options.hasWorkspace ? "--workspace" : "--compile-commands") +
                " cannot be combined with --dir, --includes or --recurse";
        return false;
    }
    if (!project && (options.hasConfig || options.listConfigs)) {
        error =
            options.hasConfig ? "--config needs --workspace" : "--list-configs needs --workspace";
        return false;
    }
    // A compilation database is not enough here: the test asks for a workspace itself, not for
    // project.
    if (!options.hasWorkspace && seen.workspaceOnly) {
        error = "--no-compiler-macros needs --workspace";
        return false;
    }
    if (!options.hasCompileCommands && !options.hasWorkspace && !options.queryDrivers.empty()) {
        error = "--query-driver needs --compile-commands";
        return false;
    }
    return true;
}

}  // namespace

CParseOutcome ParseScanArguments(const std::vector<std::string>& args, CScanOptions& options,
                                 std::string& error) {
    // Starts from the defaults, so nothing of an earlier parse stays in an object used again. On
    // an error, the options met before it have already been stored; error is written only when the
    // outcome is kError.
    options = CScanOptions();
    CSeen seen;
    for (size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        bool ok = true;
        // Has to be tested before the "--" prefix, which this argument also matches; ParseLong
        // would look up an empty name.
        if (arg == "--") {
            // Ends the options; nothing may follow, as the program takes no operands.
            if (index + 1 < args.size()) {
                error = "unexpected argument '" + args[index + 1] + "'";
                return CParseOutcome::kError;
            }
            break;
        }
        // rfind with position 0 matches only at the start, so this is a prefix test. A lone '-'
        // fails the size test of the next branch and ends as an unexpected argument.
        if (arg.rfind("--", 0) == 0) {
            ok = ParseLong(args, index, options, seen, error);
        } else if (arg.size() > 1 && arg[0] == '-') {
            ok = ParseShort(args, index, options, seen, error);
        } else {
            error = "unexpected argument '" + arg + "'";
            ok = false;
        }
        if (!ok) {
            return CParseOutcome::kError;
        }
    }
    // Help is looked at before version, and both before the combination checks and the stored bad
    // value: --help --format XML still gives kHelp. A malformed argument has already returned
    // above, so --help --bogus is an error.
    if (seen.help) {
        return CParseOutcome::kHelp;
    }
    if (seen.version) {
        return CParseOutcome::kVersion;
    }
    return CheckCombinations(options, seen, error) ? CParseOutcome::kRun : CParseOutcome::kError;
}

// Returns one string literal, so the caller has nothing to free and the pointer stays valid for
// the whole run. Neighbouring literals join without a break, so each printed line needs its own
// line feed.
const char* ScanUsageText() {
    return "Usage: tallowmere-scan [options]\n"
           "Finds the files that C and C++ sources include and the includes that cannot be\n"
           "found, and writes the results file to standard output.\n"
           "\n"
           "  -d, --dir TEXT        directories to look in, separated by \";\"\n"
           "  -m, --mask TEXT       file masks, separated by \";\" (a workspace search without "
           "masks\n"
           "                        takes \"*.c;*.cpp;*.cxx;*.cc\")\n"
           "  -I, --includes TEXT   include directories, separated by \";\"; \"%NAME\" stands "
           "for the\n"
           "                        directories listed in environment variable NAME\n"
           "  -r, --recurse         search subdirectories too\n"
           "      --no-macros       follow every include (\"Parse preprocessor macros\" off; on "
           "by default)\n"
           "      --exact           preprocess as the compiler would: every macro, __has_include,\n"
           "                        #include_next, #pragma once; -I dirs as the compiler's -I\n"
           "                        (the default for --compile-commands)\n"
           "  -w, --workspace FILE  a .dsw, .dsp, .sln or .vcproj file (letter case of the "
           "extension ignored)\n"
           "  -c, --config NAME     configuration short name (default: the first one offered)\n"
           "      --no-compiler-macros\n"
           "                        in a workspace search, leave out the macros the compiler "
           "defines\n"
           "                        itself (_WIN32, _MSC_VER and the like)\n"
           "      --exact-case      in a workspace search, take paths in their letter case "
           "only\n"
           "                        (by default a path missing as written is looked up again "
           "ignoring\n"
           "                        ASCII case, as on Windows)\n"
           "      --ignore-case     in a directory search, look a missing path up again ignoring "
           "ASCII\n"
           "                        case (off by default)\n"
           "  -p, --compile-commands PATH\n"
           "                        search what a compilation database compiles: PATH is a\n"
           "                        compile_commands.json or a folder holding one; each entry is "
           "one\n"
           "                        top-level file with its own options\n"
           "      --query-driver GLOB\n"
           "                        compilers outside /usr/bin and /usr/local/bin that may be "
           "run to\n"
           "                        learn their built-in directories and macros (a pattern "
           "of full\n"
           "                        paths; repeatable, or separated by \",\")\n"
           "      --list-configs    print the configuration short names that would be offered, "
           "one per line\n"
           "  -o, --output FILE     write the results file there instead of standard output\n"
           "      --load FILE       instead of searching, open a results file as the Open "
           "command does\n"
           "                        and write it out again as saving would\n"
           "      --unfound         print instead each unresolved include name once, in "
           "first-seen order\n"
           "                        of a walk over the top-level files (after a search or a "
           "--load)\n"
           "      --explain         with --unfound: after each name, one indented line "
           "per file of that\n"
           "                        name found elsewhere and the include directory that "
           "would find it\n"
           "      --fail-on-unfound exit with status 3 when any include was not found\n"
           "      --format FORMAT   print the results as xml (the results file, default), "
           "json, dot,\n"
           "                        make or tree; -o still saves the results file\n"
           "      --why NAME        the shortest include chain from each top-level file to "
           "NAME\n"
           "      --included-by NAME the files that include NAME directly, sorted\n"
           "      --cost [N]        the N (default 20) files pulling in the most lines:\n"
           "                        TOTAL<TAB>TOP-LEVEL FILES<TAB>PATH\n"
           "      --cycles          each set of files that include each other, as one cycle\n"
           "      --diff OLD.xml    includes added (+) and removed (-) since a results "
           "file, and names\n"
           "                        no longer found (!)\n"
           "                        NAME is a full path or its end (\"z.h\", "
           "\"sys/z.h\"); every match counts\n"
           "  -j, --jobs N          threads to search with (default: every core; 1: one "
           "thread)\n"
           "  -q, --quiet           no progress\n"
           "  -h, --help            usage;   --version   the version\n"
           "\n"
           "Exit status: 0 when the search ran, 1 when a file cannot be read or written,\n"
           "2 for a usage error, 3 with --fail-on-unfound when an include was not found,\n"
           "130 when interrupted (the results so far are written).\n";
}

// The database is passed on beside the two flags because it changes the default: with -p build
// alone the mode is exact, with --no-macros added it is plain.
int SearchMode(const CScanOptions& options) {
    return ChooseParseMode(options.parseMacros, options.exact, options.hasCompileCommands);
}
