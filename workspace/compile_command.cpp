/*
 * Turns a compiler's argument list into what is needed to follow its includes: search directories
 * by kind, macro operations, forced includes, the language, and the options worth passing on when
 * the compiler is asked for its facts. ParseCompileCommand resets the result, runs one
 * CCommandParser over the arguments and finishes it; for a cl driver the cl spellings are tried
 * first and the GCC ones after them. The parser does not expand @file arguments:
 * ExpandResponseFiles is a separate step, to be run before it where they matter.
 */
#include "workspace/compile_command.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include <sys/stat.h>

#include "platform/shell_words.h"
#include "platform/text_utils.h"

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Both separators count, whatever the platform, so C:\VC\bin\cl.exe gives cl.exe. The result is a
// view into path and lives no longer than its text; a path ending in a separator gives an empty
// name.
std::string_view BaseName(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// An empty directory becomes "/", the root, not the current directory.
std::string WithSlash(std::string_view directory) {
    std::string out(directory);
    if (out.empty() || out.back() != '/') {
        out += '/';
    }
    return out;
}

// path taken against directory (ending with '/') unless it is absolute, normalised.
std::string Against(const std::string& directory, std::string_view path) {
    return MakeAbsolutePath(!path.empty() && path[0] == '/' ? "" : directory, path);
}

// substr clamps to the length of text, so a text shorter than prefix simply compares unequal. An
// empty prefix matches everything.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Options whose value is the next argument when not joined, and that matter for nothing
// here: skipped with their value, so that the value is not taken for an input or option.
constexpr std::array<std::string_view, 26> kSkippedWithValue = {
    "-o",           "-MF",
    "-MT",          "-MQ",
    "-Xclang",      "-Xpreprocessor",
    "-Xlinker",     "-Xassembler",
    "-arch",        "-aux-info",
    "-L",           "-l",
    "-T",           "-u",
    "-z",           "-e",
    "-include-pch", "-iprefix",
    "-iwithprefix", "-iwithprefixbefore",
    "-imultilib",   "-dumpbase",
    "-dumpdir",     "--param",
    "-Xcuda-ptxas", "-mllvm"};

// Only the exact spelling counts. A joined value, as in -lm, takes no further argument, and -undef
// must not be taken for -u.
bool IsSkippedWithValue(std::string_view arg) {
    return std::find(kSkippedWithValue.begin(), kSkippedWithValue.end(), arg) !=
           kSkippedWithValue.end();
}

// -f options that change predefined macros (__PIC__, __EXCEPTIONS, _OPENMP, ...). Only these
// reach the compiler when it is asked for its facts: others, such as -fplugin, can make it
// load or write files.
constexpr std::array<std::string_view, 40> kFactFlagPrefixes = {"-fPIC",
                                                                "-fpic",
                                                                "-fPIE",
                                                                "-fpie",
                                                                "-fno-pic",
                                                                "-fno-PIC",
                                                                "-fno-pie",
                                                                "-fno-PIE",
                                                                "-fexceptions",
                                                                "-fno-exceptions",
                                                                "-frtti",
                                                                "-fno-rtti",
                                                                "-fopenmp",
                                                                "-fno-openmp",
                                                                "-fshort-wchar",
                                                                "-funsigned-char",
                                                                "-fsigned-char",
                                                                "-fno-signed-char",
                                                                "-fno-unsigned-char",
                                                                "-ffast-math",
                                                                "-fno-fast-math",
                                                                "-ffinite-math-only",
                                                                "-fno-math-errno",
                                                                "-fstack-protector",
                                                                "-fno-stack-protector",
                                                                "-fno-builtin",
                                                                "-fhosted",
                                                                "-fgnu89-inline",
                                                                "-fcf-protection",
                                                                "-fsanitize=",
                                                                "-fchar8_t",
                                                                "-fno-char8_t",
                                                                "-fcoroutines",
                                                                "-fms-extensions",
                                                                "-fdeclspec",
                                                                "-fblocks",
                                                                "-fwrapv",
                                                                "-fshort-enums",
                                                                "-fgnu-keywords",
                                                                "-fno-gnu-keywords"};

// Decides which otherwise unclaimed arguments go into factOptions. The -f table is matched by
// prefix, so -fsanitize=address and -fstack-protector-strong pass while -fplugin=x.so does not.
// The array size has to equal the number of entries: a surplus slot would hold an empty prefix,
// which matches every argument.
bool IsFactFlag(std::string_view arg) {
    if (StartsWith(arg, "-std=") || arg == "-ansi" || arg == "-pthread" || arg == "-undef" ||
        StartsWith(arg, "--target=") || StartsWith(arg, "-O")) {
        return true;
    }
    if (StartsWith(arg, "-m") && arg != "-mllvm") {
        return true;
    }
    return std::any_of(kFactFlagPrefixes.begin(), kFactFlagPrefixes.end(),
                       [arg](std::string_view prefix) { return StartsWith(arg, prefix); });
}

// Reads one command line into out, which it holds by reference together with args; both must
// outlive it. The order is constructor, Run once, then Finish, because -I directories stay in
// m_pendingIncludeDirs until it is known whether a -I- follows.
class CCommandParser {
public:
    CCommandParser(const std::vector<std::string>& args, std::string_view directory,
                   CCompileCommand& out)
        : m_args(args), m_out(out) {
        m_out.invocation.workingDirectory = WithSlash(MakeAbsolutePath("", WithSlash(directory)));
    }

    bool Run(std::string_view file, std::string& error) {
        // compiler, msvcDriver and file must be filled in before the language, which is worked out
        // from them. It is only the default: a later -x, /TP or /TC overrides it.
        m_out.compiler = m_args.empty() ? std::string() : m_args[0];
        m_out.msvcDriver = IsMsvcDriver(m_args);
        m_out.file = Against(m_out.invocation.workingDirectory, file);
        m_out.invocation.language = LanguageOfFile(m_out.compiler, m_out.file, m_out.msvcDriver);
        // Starts at 1 to pass over the compiler. Value and the skipped options move m_index on
        // themselves, possibly beyond the end, so the test has to be < and not !=.
        for (m_index = 1; m_index < m_args.size(); ++m_index) {
            if (!ParseOne(error)) {
                return false;
            }
        }
        return true;
    }

private:
    std::string Directory(std::string_view path) const {
        return Against(m_out.invocation.workingDirectory, path);
    }

    // The value of an option spelled name: joined ("-Idir", "-I=dir" is left as written)
    // or the next argument. False when it is missing.
    bool Value(std::string_view arg, std::string_view name, std::string& value,
               std::string& error) {
        // For -Iinc with the name -I the value is inc. For a bare -I the next argument is taken
        // whatever it looks like, even if it starts with '-'.
        if (arg.size() > name.size()) {
            value = std::string(arg.substr(name.size()));
            return true;
        }
        if (m_index + 1 >= m_args.size()) {
            error = "option " + std::string(name) + " needs a value";
            return false;
        }
        value = m_args[++m_index];
        return true;
    }

    // The last -x wins, wherever the input file stands. An unknown name leaves the language as it
    // was; none goes back to what the file name and the driver say.
    void SetLanguage(std::string_view name) {
        if (name == "c" || name == "c-header" || name == "cpp-output" || name == "objective-c" ||
            name == "objective-c-header") {
            m_out.invocation.language = ESourceLanguage::C;
        } else if (name == "c++" || name == "c++-header" || name == "c++-cpp-output" ||
                   name == "objective-c++" || name == "objective-c++-header") {
            m_out.invocation.language = ESourceLanguage::Cxx;
        } else if (name == "none") {
            m_out.invocation.language =
                LanguageOfFile(m_out.compiler, m_out.file, m_out.msvcDriver);
        }
    }

    // In -Ia -I- -Ib, a waits in the pending list and is moved to quoteDirs by -I-, while b goes
    // straight to includeDirs.
    void AddInclude(const std::string& dir) {
        (m_sawSplit ? m_out.invocation.includeDirs : m_pendingIncludeDirs)
            .push_back(Directory(dir));
    }

    bool ParseOne(std::string& error);
    bool ParseMsvc(const std::string& arg, bool& handled, std::string& error);

    const std::vector<std::string>& m_args;
    CCompileCommand& m_out;
    size_t m_index = 0;
    bool m_sawSplit = false;
    std::vector<std::string> m_pendingIncludeDirs;  // -I dirs that a later -I- makes quote dirs

public:
    // Without -I-, the -I directories held back for it are ordinary ones after all.
    void Finish() {
        // Once -I- was seen the pending list stays empty and this adds nothing; otherwise
        // includeDirs is still empty and receives the directories in command-line order.
        m_out.invocation.includeDirs.insert(m_out.invocation.includeDirs.begin(),
                                            m_pendingIncludeDirs.begin(),
                                            m_pendingIncludeDirs.end());
    }
};

bool CCommandParser::ParseOne(std::string& error) {
    const std::string& arg = m_args[m_index];
    std::string value;
    // The cl spellings go first, because a '/' option would otherwise pass for an input file
    // below.
    if (m_out.msvcDriver && (arg[0] == '/' || arg[0] == '-') && arg.size() > 1) {
        bool handled = false;
        if (!ParseMsvc(arg, handled, error)) {
            return false;
        }
        if (handled) {
            return true;
        }
    }
    if (arg.size() < 2 || arg[0] != '-') {
        return true;  // an input file or a lone "-"
    }
    // Must come before the one-letter options, where it would be read as -I with the directory
    // "-".
    if (arg == "-I-") {
        m_sawSplit = true;
        m_out.invocation.quoteSkipsSourceDir = true;
        m_out.invocation.quoteDirs.insert(m_out.invocation.quoteDirs.end(),
                                          m_pendingIncludeDirs.begin(), m_pendingIncludeDirs.end());
        m_pendingIncludeDirs.clear();
        return true;
    }
    struct CDirOption {
        std::string_view name;
        std::vector<std::string>* list;
    };
    // Each kind keeps its own list, and within it the order of the command line, because the order
    // of the directories decides which header is found first.
    const CDirOption dirOptions[] = {{"-isystem", &m_out.invocation.systemDirs},
                                     {"-iquote", &m_out.invocation.quoteDirs},
                                     {"-idirafter", &m_out.invocation.afterDirs}};
    for (const CDirOption& option : dirOptions) {
        if (StartsWith(arg, option.name)) {
            if (!Value(arg, option.name, value, error)) {
                return false;
            }
            option.list->push_back(Directory(value));
            return true;
        }
    }
    if (StartsWith(arg, "-imacros")) {
        if (!Value(arg, "-imacros", value, error)) {
            return false;
        }
        // Kept as written, unlike the directories, which are made absolute here.
        m_out.invocation.imacrosFiles.push_back(value);
        return true;
    }
    // -include-pch is left to the skipped options; here it would be read as -include with the
    // joined value -pch.
    if (StartsWith(arg, "-include") && !StartsWith(arg, "-include-pch")) {
        if (!Value(arg, "-include", value, error)) {
            return false;
        }
        m_out.invocation.includeFiles.push_back(value);
        return true;
    }
    if (StartsWith(arg, "-isysroot")) {
        if (!Value(arg, "-isysroot", value, error)) {
            return false;
        }
        m_out.factOptions.push_back("-isysroot");
        m_out.factOptions.push_back(Directory(value));
        return true;
    }
    if (arg == "--sysroot" || StartsWith(arg, "--sysroot=")) {
        // The name passed includes the '=' in the joined form, so --sysroot=/opt/sdk gives
        // /opt/sdk and not =/opt/sdk.
        if (arg == "--sysroot" ? !Value(arg, "--sysroot", value, error)
                               : !Value(arg, "--sysroot=", value, error)) {
            return false;
        }
        m_out.factOptions.push_back("--sysroot=" + Directory(value));
        return true;
    }
    if (arg == "-target") {
        if (!Value(arg, "-target", value, error)) {
            return false;
        }
        m_out.factOptions.push_back("--target=" + value);
        return true;
    }
    const char letter = arg[1];
    if (letter == 'I' || letter == 'D' || letter == 'U' || letter == 'x') {
        if (!Value(arg, arg.substr(0, 2), value, error)) {
            return false;
        }
        if (letter == 'I') {
            AddInclude(value);
        } else if (letter == 'x') {
            SetLanguage(value);
        } else {
            // Definitions and undefinitions share one list, because -DA -UA and -UA -DA end
            // differently. The flag is true for -U.
            m_out.invocation.macroOperations.push_back({letter == 'U', value});
        }
        return true;
    }
    if (arg == "-nostdinc") {
        m_out.noStandardIncludes = true;
        m_out.factOptions.push_back(arg);
        return true;
    }
    if (arg == "-nostdinc++") {
        m_out.noStandardCxxIncludes = true;
        m_out.factOptions.push_back(arg);
        return true;
    }
    if (arg == "-ffreestanding" || arg == "-fno-hosted") {
        m_out.freestanding = true;
        m_out.factOptions.push_back("-ffreestanding");
        return true;
    }
    if (IsSkippedWithValue(arg)) {
        // When the option is the last argument this moves past the end, which ends the loop in Run
        // without an error, unlike a missing value in Value.
        ++m_index;
        return true;
    }
    if (IsFactFlag(arg)) {
        m_out.factOptions.push_back(arg);
    }
    return true;
}

// The cl spelling, with '/' or '-'. Sets handled when the argument was one of its options.
bool CCommandParser::ParseMsvc(const std::string& arg, bool& handled, std::string& error) {
    // Appended, not `"-" + arg.substr(1)`, which GCC 12 at -O3 takes for an overlapping copy.
    const std::string option = std::string(1, '-').append(arg, 1);
    std::string value;
    handled = true;
    if (option == "-TP" || option == "-TC") {
        m_out.invocation.language = option == "-TP" ? ESourceLanguage::Cxx : ESourceLanguage::C;
        return true;
    }
    if (StartsWith(option, "-FI")) {
        if (!Value(option, "-FI", value, error)) {
            return false;
        }
        m_out.invocation.includeFiles.push_back(value);
        return true;
    }
    if (option == "-X") {
        m_out.noStandardIncludes = true;
        m_out.factOptions.push_back("-nostdinc");
        return true;
    }
    if (StartsWith(option, "-std:")) {
        // -std:c++17 becomes -std=c++17; the prefix cut off is five characters long.
        m_out.factOptions.push_back("-std=" + option.substr(5));
        return true;
    }
    // Only '/' here: -I, -D and -U are left to ParseOne, which also knows -I-. option carries the
    // '-' spelling, so for /DX=1 the name is -D and the value X=1.
    if (arg[0] == '/' && (arg[1] == 'I' || arg[1] == 'D' || arg[1] == 'U')) {
        if (!Value(option, option.substr(0, 2), value, error)) {
            return false;
        }
        if (arg[1] == 'I') {
            AddInclude(value);
        } else {
            m_out.invocation.macroOperations.push_back({arg[1] == 'U', value});
        }
        return true;
    }
    // Any other '/' option is cl's and says nothing here; '-' options go on to the GCC
    // spelling, which clang-cl shares.
    handled = arg[0] == '/';
    return true;
}

}  // namespace

bool IsMsvcDriver(const std::vector<std::string>& args) {
    if (args.empty()) {
        return false;
    }
    std::string name = Lower(BaseName(args[0]));
    // Only a name longer than the suffix is cut; CL.EXE, already in lower case here, becomes cl.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) {
        name.resize(name.size() - 4);
    }
    if (name == "cl" || name == "clang-cl" || StartsWith(name, "clang-cl-")) {
        return true;
    }
    return std::find(args.begin(), args.end(), "--driver-mode=cl") != args.end();
}

// The extension is compared with its case, so main.C and a name without an extension count as C++.
// For the C extensions the driver decides: gcc-12 gives C, g++-12 gives C++, and a cl driver gives
// C.
ESourceLanguage LanguageOfFile(std::string_view compiler, std::string_view file, bool msvcDriver) {
    const std::string_view name = BaseName(file);
    const size_t dot = name.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
    const bool cExtension =
        extension == "c" || extension == "h" || extension == "i" || extension == "m";
    if (!cExtension) {
        return ESourceLanguage::Cxx;
    }
    if (msvcDriver) {
        return ESourceLanguage::C;
    }
    // g++, clang++ and c++ compile .c files as C++.
    std::string driver = Lower(BaseName(compiler));
    const size_t dash = driver.rfind('-');
    // A dash starts a version only when a digit follows: g++-12 is cut to g++, while
    // x86_64-linux-gnu-g++ is left whole and still ends in ++.
    const bool versioned = dash != std::string::npos && dash + 1 < driver.size() &&
                           std::isdigit(static_cast<unsigned char>(driver[dash + 1]));
    if (versioned) {
        driver.resize(dash);  // "g++-12"
    }
    const bool cxxDriver = driver.size() >= 2 && driver.compare(driver.size() - 2, 2, "++") == 0;
    return cxxDriver ? ESourceLanguage::Cxx : ESourceLanguage::C;
}

bool ParseCompileCommand(const std::vector<std::string>& args, std::string_view directory,
                         std::string_view file, CCompileCommand& out, std::string& error) {
    // Must come before the parser is built, whose constructor already writes to out.
    out = CCompileCommand();
    CCommandParser parser(args, directory, out);
    const bool parsed = parser.Run(file, error);
    // Runs after a failed parse too, so out then holds what was read up to the failing argument.
    parser.Finish();
    return parsed;
}

namespace {

// stat follows symbolic links, so a link to a file passes. Directories, pipes and devices are
// refused; reading a pipe could block.
bool IsRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Appends to text. On a read error text keeps the part read so far, so the caller must go by the
// result.
bool ReadWholeFile(const std::string& path, std::string& text) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    char buffer[65536];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, count);
    }
    const bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

// Limits the nesting, not the number of files: open holds just the files being expanded at the
// moment.
constexpr int kMaxResponseDepth = 32;

// Replaces each @file by its words, in place and recursively. Relative names are taken against the
// same directory at every depth, not against that of the file naming them.
void Expand(const std::vector<std::string>& args, const std::string& directory,
            std::vector<std::string>& open, std::vector<std::string>& out) {
    for (const std::string& arg : args) {
        if (arg.size() < 2 || arg[0] != '@') {
            out.push_back(arg);
            continue;
        }
        const std::string path = Against(directory, std::string_view(arg).substr(1));
        std::string text;
        const bool looping = std::find(open.begin(), open.end(), path) != open.end();
        // open is the chain of files now being expanded, so an a.rsp naming itself leaves @a.rsp
        // in the output, while naming one file twice in a row expands it twice. A file that is
        // missing or cannot be read also leaves its argument as written.
        if (looping || open.size() >= kMaxResponseDepth || !IsRegularFile(path) ||
            !ReadWholeFile(path, text)) {
            out.push_back(arg);
            continue;
        }
        std::vector<std::string> words;
        (void)SplitShellWords(text, words);  // an unclosed quote keeps what it has
        open.push_back(path);
        Expand(words, directory, open, out);
        open.pop_back();
    }
}

}  // namespace

std::vector<std::string> ExpandResponseFiles(const std::vector<std::string>& args,
                                             std::string_view directory) {
    std::vector<std::string> out;
    std::vector<std::string> open;
    Expand(args, WithSlash(directory), open, out);
    return out;
}
