// Runs the built tallowmere-scan on fixture trees written here and checks what it prints
// and how it exits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "platform/temp_tree_testutil.h"
#include "results/results_file.h"
#include "results/results_file_testutil.h"
#include "scan/include_node.h"

namespace {

struct CRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct CRunRequest {
    std::vector<std::string> args;
    std::string cwd;
    std::vector<std::string> env;  // NAME=VALUE added to a clean environment
    bool stderrOnTerminal = false;
    std::string stdoutPath;  // standard output goes to this file instead of a pipe
    // Called once, as soon as the program has written something to standard error.
    std::function<void(pid_t)> onFirstError;
};

void ReadSome(int fd, std::string& into, bool& open) {
    char buffer[65536];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
        open = false;  // end of file; a pty reports EIO once the program is gone
    }
}

CRun RunScan(const CRunRequest& request) {
    int outPipe[2];
    int errFds[2];  // [0] read end in this process, [1] the program's standard error
    EXPECT_EQ(pipe(outPipe), 0);
    if (request.stderrOnTerminal) {
        termios raw{};
        cfmakeraw(&raw);  // no "\r\n" for "\n": the bytes arrive as written
        EXPECT_EQ(openpty(&errFds[0], &errFds[1], nullptr, &raw, nullptr), 0);
    } else {
        EXPECT_EQ(pipe(errFds), 0);
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        if (!request.stdoutPath.empty()) {
            int file = open(request.stdoutPath.c_str(), O_WRONLY);
            dup2(file, STDOUT_FILENO);
        }
        dup2(errFds[1], STDERR_FILENO);
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        close(outPipe[0]);
        close(errFds[0]);
        if (!request.cwd.empty() && chdir(request.cwd.c_str()) != 0) {
            _exit(126);
        }
        std::vector<std::string> args = request.args;
        args.insert(args.begin(), TM_SCAN_BINARY);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> env = request.env;
        env.push_back("PATH=/usr/bin:/bin");
        env.push_back("HOME=/nonexistent");
        std::vector<char*> envp;
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        execve(TM_SCAN_BINARY, argv.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errFds[1]);
    CRun run;
    bool outOpen = true;
    bool errOpen = true;
    bool notified = false;
    while (outOpen || errOpen) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
        if (poll(fds, 2, 60000) <= 0) {
            ADD_FAILURE() << "the program did not finish";
            kill(pid, SIGKILL);
            break;
        }
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            ReadSome(outPipe[0], run.out, outOpen);
        }
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ReadSome(errFds[0], run.err, errOpen);
        }
        if (!notified && !run.err.empty() && request.onFirstError) {
            notified = true;
            request.onFirstError(pid);
        }
        if (!outOpen) {
            fds[0].fd = -1;
        }
    }
    close(outPipe[0]);
    close(errFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

CRun RunScan(std::vector<std::string> args, std::vector<std::string> env = {}) {
    CRunRequest request;
    request.args = std::move(args);
    request.env = std::move(env);
    return RunScan(request);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const char kHead[] = "<?xml version=\"1.0\"?>\n<parseResults>\n";
const char kTail[] = "</parseResults>\n";
const char kHint[] = "Try 'tallowmere-scan --help' for more information.\n";

// A small tree: two sources in src/ (one more in src/sub/), a header beside them, one in
// include/, and unresolved names met in a telling order.
class TallowmereScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.Write("src/main.c",
                   "#include \"util.h\"\n#include <config.h>\n#include \"missing_a.h\"\n"
                   "#if 0\n#include \"skipped.h\"\n#endif\n#include <missing_b.h>\n");
        tree.Write("src/util.h", "#include <config.h>\n#include \"missing_z.h\"\n");
        tree.Write("src/other.c",
                   "#include \"util.h\"\n#include \"missing_c.h\"\n#include <missing_b.h>\n");
        tree.Write("src/sub/deep.c", "#include \"missing_d.h\"\n");
        tree.Write("include/config.h", "#define CONFIG 1\n");
        tree.Write("one/one.c", "#include \"h.h\"\n#include \"nope.h\"\n");
        tree.Write("one/h.h", "");
    }

    std::vector<std::string> SearchArgs(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"-d", tree.Path("src"), "-m", "*.c",
                                         "-I", "%TM_INC",        "-r"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    std::vector<std::string> IncEnv() const { return {"TM_INC=" + tree.Path("include")}; }

    CTempTree tree;
};

TEST_F(TallowmereScanTest, WritesTheResultsFileOfTheSearch) {
    CRun run = RunScan({"--dir", tree.Path("one"), "--mask", "*.c", "-q"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::string one = tree.Path("one/one.c");
    EXPECT_EQ(run.out, kHead + OpenFileElement(1, one, 1, 0, 3, 2) +
                           OpenFileElement(2, tree.Path("one/h.h"), 1, 0, 1, 0) +
                           CloseFileElement(2) + OpenFileElement(2, "nope.h", 0, 0, 0, 0) +
                           CloseFileElement(2) + CloseFileElement(1) + kTail);

    // The same search saved with -o gives the same bytes, and nothing on standard output.
    CRun saved = RunScan({"--dir", tree.Path("one"), "--mask", "*.c", "-o", tree.Path("r.xml")});
    EXPECT_EQ(saved.status, 0);
    EXPECT_EQ(saved.out, "");
    EXPECT_EQ(ReadAll(tree.Path("r.xml")), run.out);
}

TEST_F(TallowmereScanTest, UnfoundNamesInFirstSeenOrder) {
    struct CCase {
        const char* name;
        std::vector<std::string> extra;
        std::vector<std::string> env;
        const char* expected;
    };
    const CCase cases[] = {
        {"depth first, each name once, recursing into sub/",
         {"--unfound"},
         IncEnv(),
         "missing_z.h\nmissing_a.h\nmissing_b.h\nmissing_c.h\nmissing_d.h\n"},
        {"an excluded group is followed without macros",
         {"--unfound", "--no-macros"},
         IncEnv(),
         "missing_z.h\nmissing_a.h\nskipped.h\nmissing_b.h\nmissing_c.h\nmissing_d.h\n"},
        {"an unset %NAME adds no include directory",
         {"--unfound"},
         {},
         "config.h\nmissing_z.h\nmissing_a.h\nmissing_b.h\nmissing_c.h\nmissing_d.h\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRun run = RunScan(SearchArgs(c.extra), c.env);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.expected);
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(TallowmereScanTest, FailOnUnfoundExitsWithThree) {
    CRun failing = RunScan(SearchArgs({"--fail-on-unfound"}), IncEnv());
    EXPECT_EQ(failing.status, 3);
    EXPECT_EQ(failing.out.rfind(kHead, 0), 0u);  // the results are still written

    tree.Write("clean/a.c", "#include \"b.h\"\n");
    tree.Write("clean/b.h", "");
    CRun passing = RunScan({"-d", tree.Path("clean"), "-m", "*.c", "--fail-on-unfound"});
    EXPECT_EQ(passing.status, 0);
}

TEST_F(TallowmereScanTest, UsageErrorsGiveOneLineAndAHint) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"-d"}, {"stray"}, {"--load", "x.xml", "-r"}, {"-c", "Debug"}, {"--recurse=1"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args.front());
        CRun run = RunScan(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        size_t firstBreak = run.err.find('\n');
        ASSERT_NE(firstBreak, std::string::npos);
        EXPECT_EQ(run.err.rfind("tallowmere-scan: ", 0), 0u);
        EXPECT_EQ(run.err.substr(firstBreak + 1), kHint);
    }
}

TEST_F(TallowmereScanTest, HelpAndVersion) {
    CRun help = RunScan({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tallowmere-scan [options]\n", 0), 0u);
    EXPECT_NE(help.out.find("      --fail-on-unfound exit with status 3"), std::string::npos);
    EXPECT_NE(help.out.find("  -w, --workspace FILE"), std::string::npos);
    CRun version = RunScan({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("tallowmere-scan ") + TM_VERSION + "\n");
}

TEST_F(TallowmereScanTest, UnwritableOutputFailsNamingTheFile) {
    std::string blocker = tree.Write("blocker", "x");
    for (const std::string& target : {tree.Path("no-such-dir/r.xml"), blocker + "/r.xml"}) {
        SCOPED_TRACE(target);
        CRun run = RunScan({"-d", tree.Path("one"), "-m", "*.c", "-o", target});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tallowmere-scan: cannot write the results file '" + target + "'\n");
    }
}

TEST_F(TallowmereScanTest, FullStandardOutputIsAnError) {
    CRunRequest request;
    request.args = {"-d", tree.Path("one"), "-m", "*.c"};
    request.stdoutPath = "/dev/full";
    CRun run = RunScan(request);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tallowmere-scan: cannot write to standard output\n");
}

TEST_F(TallowmereScanTest, LoadWritesTheFileAsSavingWould) {
    std::string input =
        tree.Write("in.xml",
                   "<?xml version=\"1.0\"?><!-- by hand --><parseResults>\n"
                   "<File Name=\"a.c\" Lines=\"9\"><File Name=\"x&amp;.h\" Found=\"no\"/><File "
                   "Name=\"y.h\"/><File Name=\"x&amp;.h\" Found=\"0\"/></File>\n"
                   "<Other/></parseResults>\n");
    std::string expected = kHead + OpenFileElement(1, "a.c", 1, 0, 0, 2) +
                           OpenFileElement(2, "x&amp;.h", 0, 0, 0, 0) + CloseFileElement(2) +
                           OpenFileElement(2, "y.h", 1, 0, 0, 0) + CloseFileElement(2) +
                           CloseFileElement(1) + kTail;
    CRun run = RunScan({"--load", input});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected);

    CRun unfound = RunScan({"--load", input, "--unfound", "--fail-on-unfound"});
    EXPECT_EQ(unfound.status, 3);
    EXPECT_EQ(unfound.out, "x&amp;.h\n");

    // With -o the results file goes there and the names still to standard output.
    CRun both = RunScan({"--load", input, "--unfound", "-o", tree.Path("out.xml")});
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out, "x&amp;.h\n");
    EXPECT_EQ(ReadAll(tree.Path("out.xml")), expected);

    for (const std::string& rejected : {tree.Write("bad.xml", "<ParseResults/>"),
                                        tree.Write("empty.xml", ""), tree.Path("none")}) {
        SCOPED_TRACE(rejected);
        CRun bad = RunScan({"--load", rejected});
        EXPECT_EQ(bad.status, 1);
        EXPECT_EQ(bad.out, "");
        EXPECT_EQ(bad.err, "The selected file is not a valid search results file.\n");
    }
}

TEST_F(TallowmereScanTest, ProgressOnlyOnATerminal) {
    CRunRequest request;
    request.args = SearchArgs();
    request.env = IncEnv();
    request.stderrOnTerminal = true;
    CRun shown = RunScan(request);
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.err.find("Processing "), std::string::npos);
    // The last line is the summary, after the updating line is cleared.
    size_t summary = shown.err.rfind("\r\033[KFiles processed: ");
    ASSERT_NE(summary, std::string::npos);
    EXPECT_NE(shown.err.find("  Processing time: 00:00:", summary), std::string::npos);
    EXPECT_EQ(shown.err.back(), '\n');

    request.args.push_back("-q");
    EXPECT_EQ(RunScan(request).err, "");
    EXPECT_EQ(RunScan(SearchArgs(), IncEnv()).err, "");  // standard error is a pipe
}

TEST_F(TallowmereScanTest, InterruptWritesTheResultsSoFar) {
    // Every top-level file reads a long include chain again in macro mode: far more work
    // than the moment it takes to interrupt.
    const int files = 300;
    const int chain = 300;
    for (int i = 0; i < chain; ++i) {
        tree.Write("big/h" + std::to_string(i) + ".h",
                   i + 1 < chain ? "#include \"h" + std::to_string(i + 1) + ".h\"\n" : "");
    }
    for (int i = 0; i < files; ++i) {
        tree.Write("big/f" + std::to_string(1000 + i) + ".c", "#include \"h0.h\"\n");
    }
    CRunRequest request;
    request.args = {"-d", tree.Path("big"), "-m", "*.c"};
    request.stderrOnTerminal = true;  // progress tells when the search is under way
    request.onFirstError = [](pid_t pid) { kill(pid, SIGINT); };
    CRun run = RunScan(request);
    EXPECT_EQ(run.status, 130);
    EXPECT_NE(run.err.find("(stopped)\n"), std::string::npos);

    std::string saved = tree.Write("partial.xml", run.out);
    std::vector<CIncludeNode*> roots;
    std::list<CIncludeNode*> allNodes;
    ASSERT_TRUE(LoadResultsFile(saved, roots, allNodes));
    EXPECT_LT(roots.size(), static_cast<size_t>(files));
    for (CIncludeNode* node : allNodes) {
        delete node;
    }
}

// A Developer Studio project whose configurations decide which includes are taken; its
// include directory is relative to the project's folder.
class TallowmereScanWorkspaceTest : public TallowmereScanTest {
protected:
    void SetUp() override {
        project = tree.Write(
            "proj/App.dsp",
            "# Microsoft Developer Studio Project File - Name=\"App\" - Package Owner=<4>\n"
            "# Begin Project\n"
            "CPP=cl.exe\n"
            "!IF  \"$(CFG)\" == \"App - Win32 Release\"\n"
            "# ADD CPP /nologo /I \"inc\" /D \"NDEBUG\" /c\n"
            "!ELSEIF  \"$(CFG)\" == \"App - Win32 Debug\"\n"
            "# ADD CPP /nologo /I \"inc\" /D \"USE_DEBUG\" /c\n"
            "!ENDIF\n"
            "# Begin Target\n"
            "# Name \"App - Win32 Release\"\n"
            "# Name \"App - Win32 Debug\"\n"
            "# Begin Group \"Source Files\"\n"
            "# Begin Source File\n\nSOURCE=.\\src\\a.cpp\n# End Source File\n"
            "# End Group\n# End Target\n# End Project\n");
        tree.Write("proj/src/a.cpp",
                   "#include \"common.h\"\n#ifdef USE_DEBUG\n#include \"debug_only.h\"\n#endif\n");
        tree.Write("proj/inc/common.h", "");
    }
    std::string project;
};

TEST_F(TallowmereScanWorkspaceTest, ConfigurationsDecideTheSearch) {
    CRun list = RunScan({"-w", project, "--list-configs"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "Win32 Release\nWin32 Debug\n");

    struct CCase {
        const char* name;
        std::vector<std::string> extra;
        const char* unfound;
        const char* err;
    };
    const CCase cases[] = {
        {"the first configuration by default", {}, "", ""},
        {"the named configuration", {"-c", "Win32 Debug"}, "debug_only.h\n", ""},
        {"an unknown configuration falls back to the first",
         {"-c", "Win32 Profile"},
         "",
         "tallowmere-scan: no project has the configuration 'Win32 Profile'; each project is "
         "searched in its first configuration\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-w", project, "-m", "*.cpp", "--unfound"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        CRunRequest request;
        request.args = args;
        request.cwd = tree.Root();  // not the project's folder
        CRun run = RunScan(request);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.unfound);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(TallowmereScanWorkspaceTest, LoadFailuresPrintTheMessagesOnly) {
    const std::string cannotStart = "Failed to load workspace.  Cannot start file search.\n";
    struct CCase {
        std::string path;
        std::string err;
    };
    const CCase cases[] = {
        {tree.Path("proj/notes.txt"),
         "The file type you selected is not supported.\n" + cannotStart},
        {tree.Path("proj/App"), cannotStart},
        {tree.Path("proj/missing.vcproj"),
         "One or more errors occurred while reading the workspace.\n" + cannotStart},
        {tree.Path("proj/missing.DSP"),
         "One or more errors occurred while reading the workspace.\n" + cannotStart},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.path);
        CRun run = RunScan({"-w", c.path, "-m", "*.cpp"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace
