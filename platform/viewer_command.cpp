#include "platform/viewer_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"
#include "platform/shell_words.h"

namespace platform {

namespace {

// The word with %f, %l and %% replaced; usedPath is set when %f was met.
std::string ExpandWord(std::string_view word, const std::string& path, const std::string& line,
                       bool& usedPath) {
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%' || i + 1 == word.size()) {
            out += word[i];
            continue;
        }
        char code = word[i + 1];
        if (code == 'f') {
            out += path;
            usedPath = true;
        } else if (code == 'l') {
            out += line;
        } else if (code == '%') {
            out += '%';
        } else {
            out += '%';
            continue;
        }
        ++i;
    }
    return out;
}

// The program to run for name: name itself when it holds a '/', else the first executable
// file of that name in PATH. Empty when there is none.
std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return platform::IsExecutableFile(name) ? name : std::string();
    }
    if (name.empty()) {
        return std::string();
    }
    const char* path = getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
        candidate += '/';
        candidate += name;
        if (platform::IsExecutableFile(candidate)) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return std::string();
        }
        dirs.remove_prefix(colon + 1);
    }
}

// In the grandchild, between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecInChild(const char* program, char* const* argv, int reportFd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // What we ignore (a closed pipe, the file-size limit) the viewer must not.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action;
        if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
            signal(sig, SIG_DFL);
        }
    }
    execv(program, argv);
    int error = errno;
    (void)!write(reportFd, &error, sizeof error);
    _exit(127);
}

}  // namespace

bool SplitCommandLine(std::string_view text, std::vector<std::string>& words) {
    words.clear();
    if (!::SplitShellWords(text, words)) {
        words.clear();
        return false;
    }
    return true;
}

std::string QuoteCommandWord(std::string_view word) {
    auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               strchr("_@%+=:,./-", c) != nullptr;
    };
    if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) {
        return std::string(word);
    }
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

bool BuildViewerArguments(std::string_view command, const std::string& path, int line,
                          std::vector<std::string>& argv) {
    argv.clear();
    if (platform::IsExecutableFile(std::string(command))) {
        argv = {std::string(command), path};
        return true;
    }
    std::vector<std::string> words;
    if (!SplitCommandLine(command, words) || words.empty()) {
        return false;
    }
    const std::string lineText = std::to_string(line);
    bool usedPath = false;
    argv.push_back(words.front());
    for (size_t i = 1; i < words.size(); ++i) {
        argv.push_back(ExpandWord(words[i], path, lineText, usedPath));
    }
    if (!usedPath) {
        argv.push_back(path);
    }
    return true;
}

bool StartDetachedProcess(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return false;
    }
    const std::string program = FindProgram(argv.front());
    if (program.empty()) {
        return false;
    }
    // Everything the children need is built here: after fork only exec-safe calls remain.
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& arg : args) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        // The middle process ends at once, so the viewer is nobody's child to reap.
        setsid();
        pid_t grandchild = fork();
        if (grandchild == 0) {
            ExecInChild(program.c_str(), pointers.data(), report[1]);
        }
        if (grandchild < 0) {
            int error = errno;
            (void)!write(report[1], &error, sizeof error);
        }
        _exit(0);
    }
    close(report[1]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a word when exec succeeds; a failure sends its errno.
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    return got == 0;
}

}  // namespace platform
