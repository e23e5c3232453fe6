// The compiler's own facts for a compile command: its built-in include directories, its
// predefined macros, and what it reads before every file (gcc's stdc-predef.h).
//
// They are had by asking the compiler itself ("-E -dM -v" on empty input, with its dependency
// list), once per distinct compiler, language and fact-changing options in one run. Running a
// program named in a database is dangerous when the database comes from someone else, so only a
// compiler under /usr/bin or /usr/local/bin, or one that matches a pattern the user gave, is asked;
// for any other the system's cc or c++ is asked instead and a warning says so.
//
// Not here: parsing command lines (compile_command.h), the preprocessing itself.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "workspace/compile_command.h"

struct CCompilerBuiltins {
    bool known = false;                   // false: the compiler could not be asked
    std::vector<std::string> systemDirs;  // the "#include <...>" list, in order
    std::string predefines;               // "#define NAME VALUE" lines
    // What the compiler reads before every source (gcc's stdc-predef.h), as it reported
    // reading it on empty input: absolute paths, in order.
    std::vector<std::string> implicitIncludes;
    std::string asked;  // the program that answered
};

// Runs a program with arguments and no shell; the test seam of the query.
class CProgramRunner {
public:
    virtual ~CProgramRunner() = default;
    // argv[0] is the program's path. Standard input is empty. True when the program ran and
    // exited with status 0; output and errors hold what it wrote to stdout and stderr.
    virtual bool Run(const std::vector<std::string>& argv, std::string& output,
                     std::string& errors) = 0;
};

// The real runner: posix_spawn with the arguments as given, stdin from /dev/null, ended
// after a time limit.
std::unique_ptr<CProgramRunner> MakeSystemProgramRunner();

// Answers and caches the facts for compile commands of one run. Not thread-safe: loading a
// database asks from one thread.
class CCompilerBuiltinsCache {
public:
    // runner is borrowed and must outlive the cache. queryDrivers are fnmatch patterns of
    // compiler paths that may be asked although they lie outside the system folders.
    CCompilerBuiltinsCache(CProgramRunner* runner, std::vector<std::string> queryDrivers);

    // The facts for command (never null; valid as long as the cache). A compiler that must
    // not be asked, or cannot be found, gives a warning in warnings, once per compiler.
    const CCompilerBuiltins* Get(const CCompileCommand& command,
                                 std::vector<std::string>& warnings);

    // How many times a compiler was actually run.
    int QueryCount() const { return m_queries; }

    // The absolute path of compiler as it would run in directory: taken against directory
    // when it holds a '/', else looked up in PATH. Empty when no executable file is there.
    static std::string ResolveProgram(const std::string& compiler, const std::string& directory);
    // Parses what "-E -dM -v" wrote into facts (the macros from output; the directories and
    // the implicitly read files, from the dependency list, from errors).
    static void ParseAnswer(const std::string& output, const std::string& errors,
                            CCompilerBuiltins& facts);

private:
    bool MayAsk(const std::string& path) const;

    CProgramRunner* m_runner;
    std::vector<std::string> m_queryDrivers;
    std::map<std::string, std::unique_ptr<CCompilerBuiltins>> m_facts;  // by query key
    std::map<std::string, std::string> m_programs;  // compiler as written + directory -> asked
    int m_queries = 0;
};
