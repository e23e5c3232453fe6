// What one compiler command line says about preprocessing: the language, the include
// directories by kind, the macro definitions in command-line order, the files read before
// the source, and the options that change the compiler's own built-in facts.
//
// Both spellings are understood: GCC/Clang ("-I dir", "-Idir", "-isystem", ...) and, for
// the cl and clang-cl drivers, the Microsoft one ("/I dir", "/Dname", "/FI", "/TP", ...).
// Options that do not matter for preprocessing are passed over, their values with them.
//
// Not here: reading the database, asking the compiler, any search.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scan/compiler_invocation.h"

struct CCompileCommand {
    std::string compiler;     // the program as written (the first argument)
    std::string file;         // the source file: absolute and normalised
    bool msvcDriver = false;  // cl or clang-cl: options may start with '/'

    // The working directory (absolute, ending with '/'), the search chains (absolute), the
    // macro operations, the forced files as written, and the language. The compiler's own
    // facts are not in it yet: its systemDirs hold only the -isystem directories.
    CCompilerInvocation invocation;

    bool noStandardIncludes = false;     // -nostdinc (/X for cl)
    bool noStandardCxxIncludes = false;  // -nostdinc++
    bool freestanding = false;           // -ffreestanding

    // The options that change the compiler's predefined macros or built-in directories, in
    // order, in GCC spelling: they are handed to the compiler when it is asked for its facts,
    // and they tell apart the answers that must be asked for separately. Only options that
    // make a compiler run nothing but itself are kept (never -B, -specs or plugins).
    std::vector<std::string> factOptions;
};

// Fills out from args (args[0] is the compiler), run in directory (absolute, with or without
// a final '/'), compiling file (as the database gives it; relative to directory). Relative
// directory options are taken against directory. Returns false, with a message in error,
// when an option that needs a value has none; out then holds what came before it.
bool ParseCompileCommand(const std::vector<std::string>& args, std::string_view directory,
                         std::string_view file, CCompileCommand& out, std::string& error);

// The language a driver gives a file of this name when no -x or /T option says otherwise.
ESourceLanguage LanguageOfFile(std::string_view compiler, std::string_view file, bool msvcDriver);

// True for the cl and clang-cl drivers (by the program's name, letter case and ".exe"
// ignored) or when the arguments say --driver-mode=cl.
bool IsMsvcDriver(const std::vector<std::string>& args);

// Replaces every argument "@FILE" naming a readable file (relative to directory) by the
// words in it, split as a shell would, recursively. A file already being expanded is left as
// written, so loops end; "@FILE" naming no file stays, as compilers keep it.
std::vector<std::string> ExpandResponseFiles(const std::vector<std::string>& args,
                                             std::string_view directory);
