/*
 * Learns what a compiler adds on its own by running it on empty input and reading what it prints.
 * Get turns the compiler's name into a path, settles which program may be run, and looks for a
 * stored answer under that path, the language and the options. On a miss it runs the program
 * through the runner and passes both output streams to ParseAnswer. The system runner spawns the
 * process with a pipe for each stream, and Drain empties them until they close or time runs out.
 * Both the chosen program and the answer are kept, failures included, so neither the work nor its
 * warning is repeated for the same key.
 */
#include "workspace/compiler_builtins.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"
#include "platform/text_utils.h"

extern char** environ;

namespace {

// The limit covers the whole reading of one query, not each wait for data.
constexpr int kQueryTimeoutMs = 30000;
// The query passes this name with -MT and ParseAnswer looks for it at the start of a line, so both
// must use this constant.
constexpr char kQueryTarget[] = "tm-query";

// When text is shorter than prefix, substr returns all of it and the comparison fails, so no
// length check is needed.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The result is both the value of -x and a part of the cache key, so each language needs a name of
// its own.
const char* LanguageOption(ESourceLanguage language) {
    switch (language) {
        case ESourceLanguage::C:
            return "c";
        case ESourceLanguage::Cxx:
            return "c++";
    }
    return "c";
}

bool IsCxx(ESourceLanguage language) {
    return language == ESourceLanguage::Cxx;
}

// The environment for a query: the caller's, with messages in English so that the search
// list's headings can be found.
std::vector<std::string> QueryEnvironment() {
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The old LC_ALL has to go before the new one is added, as a name that occurs twice may be
        // read from its first entry. LANG and the other LC_ variables can stay, because LC_ALL
        // overrides them.
        if (!StartsWith(text, "LC_ALL=") && !StartsWith(text, "LANGUAGE=")) {
            out.emplace_back(text);
        }
    }
    out.emplace_back("LC_ALL=C");
    return out;
}

// Builds the null-terminated array that posix_spawn expects. The pointers lead into the given
// strings, so the vector must outlive the call and stay unchanged meanwhile.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& text : strings) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

class CSystemProgramRunner final : public CProgramRunner {
public:
    bool Run(const std::vector<std::string>& argv, std::string& output,
             std::string& errors) override;
};

// Reads both pipes until they close or the time is up; false on time-out.
bool Drain(int outFd, int errFd, std::string& output, std::string& errors) {
    // The deadline is fixed once on the steady clock, so neither a steady trickle of output nor a
    // change of the wall clock can extend it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kQueryTimeoutMs);
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&output, &errors};
    int open = 2;
    char buffer[65536];
    // Both pipes are served in one loop because a child that fills one pipe blocks until it is
    // read. Reading stdout to its end first could leave both sides waiting.
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a whole millisecond left counts as time up. This
        // also keeps a negative value, which means waiting forever, away from poll.
        if (left.count() <= 0) {
            return false;
        }
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        // A signal is no failure; the next round works out the remaining time afresh.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a pipe closed without data may report
            // only a hang-up, and the read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                // End of file or a read error retires this pipe, and poll ignores a negative
                // descriptor. After EINTR the pipe stays open and is tried again.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

bool CSystemProgramRunner::Run(const std::vector<std::string>& argv, std::string& output,
                               std::string& errors) {
    int outPipe[2];
    int errPipe[2];
    // The empty check comes first so that no pipe is opened that would then need closing.
    if (argv.empty() || pipe2(outPipe, O_CLOEXEC) != 0) {
        return false;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 do not carry the close-on-exec flag, so the child keeps streams 1
    // and 2 while the original pipe ends vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = QueryEnvironment();
    std::vector<char*> argPointers = Pointers(args);
    std::vector<char*> envPointers = Pointers(environment);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so args[0] has to be a path already, as ResolveProgram
    // returns it.
    const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argPointers.data(),
                                    envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends before reading. While it held them the pipes would never
    // report end of file, and every query would last the full 30 seconds.
    close(outPipe[1]);
    close(errPipe[1]);
    bool finished = false;
    if (spawned == 0) {
        finished = Drain(outPipe[0], errPipe[0], output, errors);
        if (!finished) {
            // Without the kill, the waitpid below could block for as long as the child keeps
            // running.
            kill(pid, SIGKILL);
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    // The child is waited for even after a kill, so that no zombie remains; a signal only restarts
    // the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The status alone is not enough: a compiler can exit with 0 while a process it started holds
    // a pipe open until the time is up, and the output would then be incomplete.
    return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Trimmed(std::string_view line) {
    size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) {
        ++start;
    }
    size_t end = line.size();
    while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\r')) {
        --end;
    }
    return std::string(line.substr(start, end - start));
}

}  // namespace

std::unique_ptr<CProgramRunner> MakeSystemProgramRunner() {
    return std::make_unique<CSystemProgramRunner>();
}

CCompilerBuiltinsCache::CCompilerBuiltinsCache(CProgramRunner* runner,
                                               std::vector<std::string> queryDrivers)
    : m_runner(runner), m_queryDrivers(std::move(queryDrivers)) {}

std::string CCompilerBuiltinsCache::ResolveProgram(const std::string& compiler,
                                                   const std::string& directory) {
    if (compiler.empty()) {
        return "";
    }
    if (compiler.find('/') != std::string::npos) {
        // An absolute compiler path ignores directory, while "bin/cc" in "/w" becomes "/w/bin/cc".
        const std::string path = MakeAbsolutePath(compiler[0] == '/' ? "" : directory, compiler);
        return platform::IsExecutableFile(path) ? path : "";
    }
    const char* pathVariable = getenv("PATH");
    std::vector<std::string> folders;
    SplitList(pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin", ":",
              folders);
    for (const std::string& folder : folders) {
        const std::string path = MakeAbsolutePath("", folder + "/" + compiler);
        // Empty and relative PATH folders are passed over, since what they name depends on the
        // current directory. The first match wins, as in a shell.
        if (!folder.empty() && folder[0] == '/' && platform::IsExecutableFile(path)) {
            return path;
        }
    }
    return "";
}

bool CCompilerBuiltinsCache::MayAsk(const std::string& path) const {
    // The closing slash matters: without it "/usr/binary/cc" would match as well.
    if (StartsWith(path, "/usr/bin/") || StartsWith(path, "/usr/local/bin/")) {
        return true;
    }
    for (const std::string& pattern : m_queryDrivers) {
        if (fnmatch(pattern.c_str(), path.c_str(), 0) == 0) {
            return true;
        }
    }
    return false;
}

// Appends to facts without clearing it, so the caller passes a fresh object. The macros come from
// one pass over output, and a second pass over errors tracks whether it is inside the search list
// or the dependency rule.
void CCompilerBuiltinsCache::ParseAnswer(const std::string& output, const std::string& errors,
                                         CCompilerBuiltins& facts) {
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        const std::string_view line(output.data() + start, end - start);
        if (StartsWith(line, "#define ")) {
            facts.predefines.append(line);
            facts.predefines += '\n';
        }
        // A last line without a newline has end at the size, so start moves past it and the loop
        // ends.
        start = end + 1;
    }
    bool inSystemList = false;
    bool inDependencies = false;
    std::string dependencies;
    start = 0;
    while (start < errors.size()) {
        size_t end = errors.find('\n', start);
        if (end == std::string::npos) {
            end = errors.size();
        }
        const std::string_view line(errors.data() + start, end - start);
        start = end + 1;
        // The heading of the quoted-include list has "..." where this one has <...>, so the
        // directories between the two headings are not taken.
        if (StartsWith(line, "#include <...> search starts here:")) {
            inSystemList = true;
            continue;
        }
        if (StartsWith(line, "End of search list.")) {
            inSystemList = false;
            continue;
        }
        if (inSystemList && StartsWith(line, " ")) {
            std::string directory = Trimmed(line);
            const std::string_view framework = " (framework directory)";
            // The length check comes first because the subtraction below would wrap around for a
            // shorter name.
            if (directory.size() > framework.size() &&
                directory.compare(directory.size() - framework.size(), framework.size(),
                                  framework) == 0) {
                continue;  // Apple frameworks are searched by another rule
            }
            // Compilers print unreduced paths:
            // "/usr/lib/gcc/x86_64-linux-gnu/12/../../../../include/c++/12" becomes
            // "/usr/include/c++/12".
            facts.systemDirs.push_back(MakeAbsolutePath("", directory));
            continue;
        }
        if (StartsWith(line, std::string(kQueryTarget) + ":")) {
            inDependencies = true;
            // sizeof counts the terminating null, so it is 9, exactly the length of "tm-query:".
            dependencies = line.substr(sizeof kQueryTarget);
        } else if (inDependencies) {
            dependencies += line;
        } else {
            continue;
        }
        // A closing backslash means that the rule goes on in the next line. It becomes a blank so
        // that the words on either side stay apart, and the flag stays set. The first line without
        // one ends the rule, so that later compiler chatter is not taken for file names.
        if (!dependencies.empty() && dependencies.back() == '\\') {
            dependencies.back() = ' ';
            continue;
        }
        inDependencies = false;
    }
    // "tm-query: /dev/null /usr/include/stdc-predef.h": what follows the input itself.
    std::vector<std::string> words;
    SplitList(dependencies, " \t", words);
    for (const std::string& word : words) {
        if (word != "/dev/null" && word != "\\") {
            facts.implicitIncludes.push_back(MakeAbsolutePath("", word));
        }
    }
}

const CCompilerBuiltins* CCompilerBuiltinsCache::Get(const CCompileCommand& command,
                                                     std::vector<std::string>& warnings) {
    // A name with a '/' can mean another file in each directory, so the directory belongs to the
    // key. A bare "cc" comes from PATH and gives the key "cc" plus a newline for all directories.
    const std::string programKey =
        command.compiler + '\n' +
        (command.compiler.find('/') != std::string::npos ? command.invocation.workingDirectory
                                                         : "");
    auto program = m_programs.find(programKey);
    if (program == m_programs.end()) {
        std::string path = ResolveProgram(command.compiler, command.invocation.workingDirectory);
        const char* fallback = IsCxx(command.invocation.language) ? "c++" : "cc";
        if (command.msvcDriver) {
            warnings.push_back("not asking " + command.compiler +
                               " for its built-in directories and macros: cl-style compilers "
                               "cannot be asked");
            // An empty path means that nothing is run, so the facts for this compiler stay
            // unknown.
            path.clear();
        } else if (path.empty()) {
            warnings.push_back("cannot find the compiler " + command.compiler + "; asking " +
                               fallback + " for its built-in directories and macros instead");
            path = ResolveProgram(fallback, "/");
        } else if (!MayAsk(path)) {
            warnings.push_back("not running " + path +
                               ": it is not in /usr/bin or /usr/local/bin and matches no "
                               "--query-driver pattern; asking " +
                               fallback + " for its built-in directories and macros instead");
            path = ResolveProgram(fallback, "/");
        }
        // Storing the outcome, fallback or empty path included, is what keeps the warnings above
        // from coming again for this key.
        program = m_programs.emplace(programKey, path).first;
    }
    // The options enter the key in their given order, as "/usr/bin/cc", "c" and "-std=c89" on
    // separate lines. The same options in another order are therefore asked again.
    std::string key = program->second + '\n' + LanguageOption(command.invocation.language);
    for (const std::string& option : command.factOptions) {
        key += '\n' + option;
    }
    auto found = m_facts.find(key);
    if (found != m_facts.end()) {
        return found->second.get();
    }
    auto facts = std::make_unique<CCompilerBuiltins>();
    if (!program->second.empty() && m_runner != nullptr) {
        std::vector<std::string> argv{program->second};
        argv.insert(argv.end(), command.factOptions.begin(), command.factOptions.end());
        // The dependency list of the empty input names what the compiler reads before every
        // file; it goes to the error stream beside the search list.
        for (const char* arg :
             {"-E", "-dM", "-v", "-MD", "-MF", "/dev/stderr", "-MT", kQueryTarget, "-x"}) {
            argv.emplace_back(arg);
        }
        // -x applies to the inputs that follow it, so the language must come before /dev/null,
        // whose name has no extension to tell it.
        argv.emplace_back(LanguageOption(command.invocation.language));
        argv.emplace_back("/dev/null");
        std::string output;
        std::string errors;
        // Counted before the run, so a failed query counts too.
        ++m_queries;
        if (m_runner->Run(argv, output, errors)) {
            ParseAnswer(output, errors, *facts);
            facts->known = true;
            facts->asked = program->second;
        } else {
            const std::string firstLine = errors.substr(0, errors.find('\n'));
            warnings.push_back("cannot ask " + program->second +
                               " for its built-in directories and macros" +
                               (firstLine.empty() ? std::string() : ": " + firstLine));
        }
    }
    // A failed answer is stored as well, with known still false, so the compiler is not run again
    // for it. The map owns each object through a pointer, so addresses already given out stay
    // valid as it grows.
    return m_facts.emplace(key, std::move(facts)).first->second.get();
}
