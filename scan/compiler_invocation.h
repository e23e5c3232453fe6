// What the compiler-exact mode needs to know about one compilation: the include search
// chains, the command line's macro operations and forced files, the language, and the
// compiler's own facts (its predefined macros and its answers to __has_attribute and the
// other query operators).
//
// A CCompilerInvocation is plain data, filled once by whoever knows the build (a
// compilation database reader, or a directory search from its -I dirs and definitions) and
// then shared read-only between threads through CPreprocessorSettings::invocation. It
// holds no resolved state: the scanner drops missing and repeated directories the way the
// compiler does, and takes relative paths against workingDirectory.
//
// Left out on purpose: options that never change which files are read (warnings,
// optimisation, output files), and the target (-m32, --target), which reaches the mode
// only through the predefined macros it produces.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct CPreprocessorSettings;

enum class ESourceLanguage { C, Cxx };

// One -D or -U, kept in command-line order: "-DA -UA" and "-UA -DA" differ.
struct CMacroOperation {
    bool undefine = false;
    // -D: "NAME" (defined as 1), "NAME=BODY" or "NAME(a,b)=BODY"; -U: "NAME".
    std::string text;
};

// Which of the feature query operators the compiler defines and what each answers.
// An operator that is not defined makes `defined(__has_feature)` false and its use in #if
// an error, as with GCC 12, which has no __has_feature. Attribute names are looked up with
// surrounding double underscores removed ("__noreturn__" asks for "noreturn"), scoped ones
// with the scope normalised the same way ("__gnu__::__unused__" asks for "gnu::unused");
// built-ins, features and extensions as written.
struct CFeatureQueries {
    enum EQuery {
        HAS_ATTRIBUTE,
        HAS_CPP_ATTRIBUTE,
        HAS_C_ATTRIBUTE,
        HAS_BUILTIN,
        HAS_FEATURE,
        HAS_EXTENSION,
        QUERY_COUNT
    };
    struct CTable {
        bool defined = false;
        std::unordered_map<std::string, long long> answers;  // absent: 0
    };
    std::array<CTable, QUERY_COUNT> tables;

    // The answer for a name already normalised as above; 0 when the table has none.
    long long Answer(EQuery query, std::string_view name) const;

    // The name as the tables key it: "__x__" -> "x", "__gnu__::__x__" -> "gnu::x".
    static std::string Normalise(std::string_view name);

    // A close match of what GCC 12 answers, used when the compiler's own answers are not
    // known. The built-ins listed are the common ones; unknown names answer 0.
    static std::shared_ptr<const CFeatureQueries> Gcc12(ESourceLanguage language);
};

struct CCompilerInvocation {
    // Where the compiler runs: relative directories, forced files and top-level files are
    // taken against it. Empty: the process's current directory.
    std::string workingDirectory;

    // The search chains, each in order. A quoted include tries the includer's folder (unless
    // quoteSkipsSourceDir), then quoteDirs, then the angle chain; an angle include tries
    // includeDirs, then systemDirs, then afterDirs. #include_next continues after the
    // directory the current file was found in.
    std::vector<std::string> quoteDirs;    // -iquote, and -I dirs given before -I-
    std::vector<std::string> includeDirs;  // -I (after -I-, if any)
    std::vector<std::string> systemDirs;   // -isystem, then the compiler's built-in dirs
    std::vector<std::string> afterDirs;    // -idirafter
    bool quoteSkipsSourceDir = false;      // -I- was given

    std::vector<CMacroOperation> macroOperations;

    // Read before the file: all -imacros files (only their macros are kept; what they
    // include still counts as read), then stdc-predef.h when readStdcPredef (looked up on the
    // angle chain, silently skipped when absent), then each -include. A forced file is looked
    // up in workingDirectory first, then on the quoted chain.
    std::vector<std::string> imacrosFiles;
    std::vector<std::string> includeFiles;
    bool readStdcPredef = false;  // gcc: true unless -ffreestanding or -nostdinc

    ESourceLanguage language = ESourceLanguage::C;

    // The compiler's predefined macros as `cc -E -dM` prints them, one "#define" a line.
    // Entered before macroOperations. Empty: none (a directory search without facts).
    std::string predefinedMacros;

    // The compiler's query answers; null: CFeatureQueries::Gcc12(language).
    std::shared_ptr<const CFeatureQueries> features;
};

// The invocation a directory or workspace search implies when nothing better is known:
// its include dirs as -I (relative ones against baseDir), its definitions as -D, its forced
// includes as -include, no built-in dirs and no predefined macros.
std::shared_ptr<const CCompilerInvocation> InvocationFromSettings(
    const CPreprocessorSettings& settings, ESourceLanguage language);
