// The command line of tallowmere-scan: what it accepts and the usage text.
//
// Long options take their value as "--dir=TEXT" or as the next argument, short ones as
// "-dTEXT" or the next argument; flags may be bundled ("-rq"). "--cost" takes an optional
// count, as "--cost=N" or a next argument made of digits only, so a following option is
// never taken for it. A repeated option keeps its last value. Texts are kept exactly as typed,
// empty ones included: the directory search splits them itself. Not here: running the search or
// printing anything.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Whether paths missing as written are looked up again ignoring letter case.
enum class CLetterCase {
    kDefault,  // the search kind's own: ignored for a workspace, exact for directories
    kExact,
    kIgnore,
};

struct CScanOptions {
    std::string directories;  // ';'-separated, as typed
    std::string masks;
    std::string includes;
    bool recurse = false;
    bool parseMacros = true;
    bool exact = false;  // --exact: preprocess as the compiler would
    bool hasOutput = false;
    std::string output;
    bool hasLoad = false;
    std::string load;
    bool unfound = false;
    bool failOnUnfound = false;
    bool quiet = false;
    int jobs = 0;  // threads to search with; 0: one per core
    bool hasWorkspace = false;
    std::string workspace;
    bool hasConfig = false;
    std::string config;
    bool listConfigs = false;
    bool hasCompileCommands = false;
    std::string compileCommands;            // a compile_commands.json or a folder holding one
    std::vector<std::string> queryDrivers;  // patterns of compilers that may be asked
    bool compilerMacros = true;             // workspace searches only
    CLetterCase letterCase = CLetterCase::kDefault;  // the last of the two options wins
    // What to print instead of the results file; at most one of these is set.
    enum class CAnswer { kNone, kWhy, kIncludedBy, kCycles, kCost, kDiff };
    CAnswer answer = CAnswer::kNone;
    std::string answerName;  // NAME of --why and --included-by, OLD.xml of --diff
    size_t costCount = 20;
    bool explain = false;  // with --unfound: hints after each name
    enum class CFormat { kXml, kJson, kDot, kMake, kTree };
    CFormat format = CFormat::kXml;
};

// The engine's mode for these options: --no-macros plain, --exact (or a compilation
// database without --no-macros) exact, macro mode otherwise.
int SearchMode(const CScanOptions& options);

enum class CParseOutcome {
    kRun,      // options hold what to do
    kHelp,     // print the usage text, exit 0
    kVersion,  // print the version, exit 0
    kError,    // error holds one line (without the program name), exit 2
};

// Parses args (without the program name).
CParseOutcome ParseScanArguments(const std::vector<std::string>& args, CScanOptions& options,
                                 std::string& error);

// The --help text, ending with a line feed.
const char* ScanUsageText();
