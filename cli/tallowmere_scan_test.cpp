// Runs the built tallowmere-scan on fixture trees written here and checks what it prints
// and how it exits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/temp_tree_testutil.h"
#include "platform/text_testutil.h"
#include "results/results_file.h"
#include "results/results_file_testutil.h"
#include "scan/generated_tree_testutil.h"
#include "scan/include_node.h"
#include "scan/node_store.h"

namespace {

// RunScan fills this once the child has been reaped. Status 130 can mean either that the program
// exited with 130 or that SIGINT (signal 2) killed it, since 128 + 2 is the same number, so a test
// that cares must also look at what was printed.
struct CRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// What one child run should look like. The defaults give a run in the test's own working directory
// with both output streams on pipes and no file-size limit, so a test sets just the fields it is
// about. A request can be changed and passed to RunScan again, which several tests do; fields set
// earlier stay in force.
struct CRunRequest {
    std::vector<std::string> args;
    // Empty leaves the child in the directory of the test process. A folder that does not exist
    // makes the child exit with 126 before the scanner starts.
    std::string cwd;
    std::vector<std::string> env;  // NAME=VALUE added to a clean environment
    // Chooses a pseudo-terminal over a pipe for standard error. Progress output is tied to a
    // terminal, so a test that needs the updating line or the "(stopped)" summary has to set this.
    bool stderrOnTerminal = false;
    // The file must already exist, because the child opens it for writing without creating or
    // truncating it. The tests pass /dev/full or a file they have just written. CRun::out stays
    // empty in such a run.
    std::string stdoutPath;   // standard output goes to this file instead of a pipe
    long fileSizeLimit = -1;  // bytes, as `ulimit -f` sets it; -1 for none
    // Called once, as soon as the program has written something to standard error.
    std::function<void(pid_t)> onFirstError;
};

// Performs one read and appends what came, at most 65536 bytes. RunScan calls it after poll has
// reported the descriptor, so the read does not wait. An interrupted read (EINTR) leaves the
// stream open for the next round; end of file or another error clears open, which is what ends the
// caller's loop.
void ReadSome(int fd, std::string& into, bool& open) {
    char buffer[65536];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
        open = false;  // end of file; a pty reports EIO once the program is gone
    }
}

// Forks, runs the scanner in the child, and gathers both of its streams in the parent until both
// have ended, then reaps it. The streams have to be read side by side: a child that fills one pipe
// blocks until somebody empties it, so reading standard output to its end first could leave both
// processes waiting for each other.
CRun RunScan(const CRunRequest& request) {
    int outPipe[2];
    int errFds[2];  // [0] read end in this process, [1] the program's standard error
    EXPECT_EQ(pipe(outPipe), 0);
    if (request.stderrOnTerminal) {
        termios raw{};
        // Raw mode on the terminal lets a test compare text and look for "\r\033[K" sequences
        // exactly as the program sent them.
        cfmakeraw(&raw);  // no "\r\n" for "\n": the bytes arrive as written
        EXPECT_EQ(openpty(&errFds[0], &errFds[1], nullptr, &raw, nullptr), 0);
    } else {
        EXPECT_EQ(pipe(errFds), 0);
    }
    pid_t pid = fork();
    // From here to _exit only the child runs. It leaves through _exit rather than exit, so that
    // exit handlers and buffered output copied from the test process by fork do not run or print a
    // second time. Preparation that fails gives 126 and a failed execve gives 127, and both show
    // up as CRun::status.
    if (pid == 0) {
        // The pipe is put in place first and a requested file then replaces it. The original
        // outPipe[1] descriptor stays open across execve, so even when standard output is a file
        // the parent sees the end of the pipe when the program ends, not earlier.
        dup2(outPipe[1], STDOUT_FILENO);
        if (!request.stdoutPath.empty()) {
            int file = open(request.stdoutPath.c_str(), O_WRONLY);
            dup2(file, STDOUT_FILENO);
        }
        dup2(errFds[1], STDERR_FILENO);
        // Standard input is at end of file from the start, so a program that tried to read it
        // could not wait on the terminal of whoever runs the tests.
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        close(outPipe[0]);
        close(errFds[0]);
        if (!request.cwd.empty() && chdir(request.cwd.c_str()) != 0) {
            _exit(126);
        }
        if (request.fileSizeLimit >= 0) {
            // The present limits are read first so that the hard limit is passed back unchanged
            // and only the soft one moves. The limit survives execve and applies to files the
            // program writes, not to the pipes that carry its output to this process.
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(request.fileSizeLimit);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(126);
            }
        }
        // execve wants pointers to writable characters, so the arguments are copied. The program
        // name is inserted before any pointer is taken: a later insertion could move the strings
        // and leave argv pointing at freed or reused memory. The environment below follows the
        // same order, with all strings first and pointers after.
        std::vector<std::string> args = request.args;
        args.insert(args.begin(), TM_SCAN_BINARY);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        // The caller's entries come before the fixed ones. A test that sets
        // TALLOWMERE_WINE_INCLUDE itself therefore hands over two entries of that name with its
        // own in front, and glibc's getenv returns the first match. Moving the fixed entries to
        // the front would take that setting away from the Wine header test.
        std::vector<std::string> env = request.env;
        env.push_back("PATH=/usr/bin:/bin");
        env.push_back("HOME=/nonexistent");
        // Whether the machine has Wine's headers must not change what a test finds.
        env.push_back("TALLOWMERE_WINE_INCLUDE=/nonexistent");
        std::vector<char*> envp;
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        // The child sees envp and nothing else, so variables of the machine running the tests,
        // such as a WINEPREFIX, cannot reach the scanner. Execution continues past this call only
        // if it failed.
        execve(TM_SCAN_BINARY, argv.data(), envp.data());
        _exit(127);
    }
    // The parent has to give up its copies of the write ends. While it held one, the pipe would
    // never report end of file, and the loop below would run into its timeout after the program
    // had long finished.
    close(outPipe[1]);
    close(errFds[1]);
    CRun run;
    bool outOpen = true;
    bool errOpen = true;
    bool notified = false;
    while (outOpen || errOpen) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
        // The 60000 milliseconds bound one wait with nothing to report on either stream; they are
        // not a limit for the whole run, and a program that keeps printing may take longer. After
        // the kill the code still goes on to waitpid, so no zombie stays behind and the status
        // reads 128 + 9 = 137.
        if (poll(fds, 2, 60000) <= 0) {
            ADD_FAILURE() << "the program did not finish";
            kill(pid, SIGKILL);
            break;
        }
        // POLLHUP has to count as readable. A pipe whose writer is gone and whose data is used up
        // reports that flag without POLLIN, and it takes one more read, returning 0, to mark the
        // stream closed.
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            ReadSome(outPipe[0], run.out, outOpen);
        }
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ReadSome(errFds[0], run.err, errOpen);
        }
        // Runs after the read, so the callback fires when at least one byte of standard error has
        // really arrived. The child has not been reaped yet at this point, so its pid cannot have
        // passed to another process and a signal sent by the callback reaches the right one.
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
    // Without extra flags waitpid returns for a child that has ended, not for one that was merely
    // stopped. So a child that did not exit normally was ended by a signal, and WTERMSIG is valid
    // in the second branch.
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Shorthand for a run that needs only arguments and perhaps environment entries. Standard error is
// a pipe here, so no progress is drawn and err can be compared with an exact string, often the
// empty one.
CRun RunScan(std::vector<std::string> args, std::vector<std::string> env = {}) {
    CRunRequest request;
    request.args = std::move(args);
    request.env = std::move(env);
    return RunScan(request);
}

// Reads in binary mode so that byte-for-byte comparisons hold. A file that cannot be opened yields
// an empty string rather than a failure; a caller for whom that matters has to check, as
// ExpectStoredResults does.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The frame around each results file, kept as arrays so the expected text can be built by adding
// strings to it. Where a test writes rfind(kHead, 0) it asks whether the output starts with this
// text: the search is allowed to match at position 0 only.
const char kHead[] = "<?xml version=\"1.0\"?>\n<parseResults>\n";
const char kTail[] = "</parseResults>\n";
const char kHint[] = "Try 'tallowmere-scan --help' for more information.\n";

// A small tree: two sources in src/ (one more in src/sub/), a header beside them, one in
// include/, and unresolved names met in a telling order.
class TallowmereScanTest : public ::testing::Test {
protected:
    // The unresolved names are placed so that their order tells how the tree was walked. main.c
    // includes util.h first, so a depth-first walk meets missing_z.h inside util.h before
    // missing_a.h in main.c itself. missing_b.h occurs in both main.c and other.c to show that a
    // repeated name is printed once, and skipped.h sits in an #if 0 group.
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

    // Arguments of a recursive search of src/. The include directory is given as %TM_INC, which
    // the scanner has to look up in its environment, so config.h is found only if the run also
    // gets IncEnv(). Extra options are added at the end.
    std::vector<std::string> SearchArgs(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"-d", tree.Path("src"), "-m", "*.c",
                                         "-I", "%TM_INC",        "-r"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // Gives TM_INC its value. Leaving it out of a run is how a test checks what an unset name
    // does.
    std::vector<std::string> IncEnv() const { return {"TM_INC=" + tree.Path("include")}; }

    // GoogleTest builds a new fixture object for each test, so each one starts from its own tree
    // and may overwrite or delete files without affecting the others.
    CTempTree tree;
};

TEST_F(TallowmereScanTest, WritesTheResultsFileOfTheSearch) {
    CRun run = RunScan({"--dir", tree.Path("one"), "--mask", "*.c", "-q"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::string one = tree.Path("one/one.c");
    // one.c has two line breaks and counts as 3 lines, with 2 includes under it. The empty h.h
    // counts as 1 line, and nope.h, which does not exist, has 0 for found and 0 lines. A header
    // that was found appears under its full path, one that was not under the name as written in
    // the #include.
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

// The results file is written while the search runs; saved into the folder being searched,
// under a mask that takes every name, it still holds exactly the results printed without it.
TEST_F(TallowmereScanTest, SavingIntoTheSearchedFolderChangesNoResult) {
    // The mask "*" is the hard case, since it would also match the results file or a temporary
    // file beside it. The reference run prints to standard output and so puts nothing into the
    // folder.
    const std::vector<std::string> search = {"-d", tree.Path("src"), "-m", "*", "-r"};
    CRun printed = RunScan(search);
    ASSERT_EQ(printed.status, 0);
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        std::string target = tree.Path("src/sub/r.xml");
        std::vector<std::string> args = search;
        args.insert(args.end(), {"-j", jobs, "-o", target});
        CRun saved = RunScan(args);
        EXPECT_EQ(saved.status, 0);
        EXPECT_EQ(ReadAll(target), printed.out);
        // The saved file has to go before the next round. Left in place, it would be in the folder
        // when the run with four jobs begins, and the mask would make it a top-level file that the
        // printed reference does not have.
        std::filesystem::remove(target);
    }
}

TEST_F(TallowmereScanTest, UnfoundNamesInFirstSeenOrder) {
    struct CCase {
        const char* name;
        std::vector<std::string> extra;
        std::vector<std::string> env;
        const char* expected;
    };
    // With TM_INC set, main.c yields missing_z.h (through util.h), missing_a.h and missing_b.h,
    // then other.c adds missing_c.h and sub/deep.c adds missing_d.h. Plain mode puts skipped.h
    // between a and b, its place in the file. With TM_INC unset, config.h leads the list because
    // it is the first include of util.h.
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

// --exact reads computed includes, which macro mode passes over, and takes -I dirs as the
// compiler's -I: a quoted include is not looked up beside the top-level file.
TEST_F(TallowmereScanTest, ExactModePreprocessesAsTheCompiler) {
    // In macro mode "#include H" yields nothing, a_side.h is found beside the top-level a.c, and
    // the __has_include group is entered, leaving no_c.h as the one unfound name. In exact mode H
    // expands to gone.h, a_side.h is not found because only sub/ and the -I directory are tried,
    // and c.h exists in inc/, so the group holding no_c.h is skipped.
    tree.Write("exact/a.c",
               "#define H \"gone.h\"\n#include H\n#include \"sub/b.h\"\n"
               "#if !__has_include(\"c.h\")\n#include \"no_c.h\"\n#endif\n");
    tree.Write("exact/sub/b.h", "#include \"a_side.h\"\n");
    tree.Write("exact/a_side.h", "");
    tree.Write("exact/inc/c.h", "");
    const std::vector<std::string> args = {"-d", tree.Path("exact"),     "-m",       "a.c",
                                           "-I", tree.Path("exact/inc"), "--unfound"};
    CRun macros = RunScan(args);
    EXPECT_EQ(macros.status, 0);
    EXPECT_EQ(macros.out, "no_c.h\n");
    std::vector<std::string> exactArgs = args;
    exactArgs.push_back("--exact");
    CRun exact = RunScan(exactArgs);
    EXPECT_EQ(exact.status, 0);
    EXPECT_EQ(exact.out, "gone.h\na_side.h\n");
    EXPECT_EQ(exact.err, "");
}

TEST_F(TallowmereScanTest, FailOnUnfoundExitsWithThree) {
    // missing_a.h and the others make this search fail. Status 3 is kept apart from 1 for errors
    // and 2 for wrong usage, so a script can tell unresolved includes from a run that did not
    // work.
    CRun failing = RunScan(SearchArgs({"--fail-on-unfound"}), IncEnv());
    EXPECT_EQ(failing.status, 3);
    EXPECT_EQ(failing.out.rfind(kHead, 0), 0u);  // the results are still written

    // The counterpart: each include resolves, and the same option then leaves the status at 0.
    tree.Write("clean/a.c", "#include \"b.h\"\n");
    tree.Write("clean/b.h", "");
    CRun passing = RunScan({"-d", tree.Path("clean"), "-m", "*.c", "--fail-on-unfound"});
    EXPECT_EQ(passing.status, 0);
}

// A file that cannot be read is named on standard error, twenty at most and then a count;
// the results do not change for it. A FIFO is never waited for.
TEST_F(TallowmereScanTest, UnreadableEntriesAreWarnedAbout) {
    // Each source includes a folder by name; reading a source ends at such an include.
    std::vector<std::string> folders;
    for (int i = 0; i < 22; ++i) {
        // The number is padded to two digits, d00.h to d21.h, so that the order by name equals the
        // order by number. substr(1, 2) takes those digits over into the source name, so a07.c
        // includes d07.h, and the warnings come in the order in which folders was filled.
        const std::string name = (i < 10 ? "d0" : "d") + std::to_string(i) + ".h";
        tree.MakeDirectory("dirs/" + name);
        tree.Write("dirs/a" + name.substr(1, 2) + ".c", "#include \"" + name + "\"\n");
        folders.push_back(tree.Path("dirs/" + name));
    }
    // A FIFO without a writer makes an ordinary open for reading wait. Nothing here ever opens it
    // for writing, so a scanner that tried would hang until RunScan kills it. Its source is called
    // b.c so that it comes after all the a*.c files.
    ASSERT_EQ(mkfifo(tree.Path("dirs/pipe.h").c_str(), 0600), 0);
    tree.Write("dirs/b.c", "#include \"pipe.h\"\n");

    CRun run = RunScan({"-d", tree.Path("dirs"), "-m", "*.c", "-q"});
    EXPECT_EQ(run.status, 0);
    std::string expected;
    // Reported in the order met, then the count of the rest.
    for (int i = 0; i < 20; ++i) {
        expected += "tallowmere-scan: warning: cannot read " + folders[i] + ": Is a directory\n";
    }
    // The 22 folders and the FIFO make 23 unreadable entries. Twenty are named, so the count
    // covers the last two folders and pipe.h. The exit status stays 0 in spite of the warnings.
    expected += "tallowmere-scan: warning: 3 more entries could not be read\n";
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(run.out.rfind(kHead, 0), 0u);

    // pipe.h is the 23rd; alone, it is named with its kind.
    CRun pipe = RunScan({"-d", tree.Path("dirs"), "-m", "b.c", "-q"});
    EXPECT_EQ(pipe.status, 0);
    EXPECT_EQ(pipe.err, "tallowmere-scan: warning: cannot read " + tree.Path("dirs/pipe.h") +
                            ": Not a regular file\n");
}

// A top-level file that exists but cannot be read is not found: in the results file, in
// --unfound and for --fail-on-unfound.
TEST_F(TallowmereScanTest, AnUnreadableTopLevelFileIsNotFound) {
    tree.Write("fifo/a.c", "");
    // b.c matches the mask by name, so it stays in the results as a top-level entry, but with
    // found and lines both 0. The empty a.c beside it counts as found with 1 line, which keeps an
    // empty file apart from an unreadable one.
    ASSERT_EQ(mkfifo(tree.Path("fifo/b.c").c_str(), 0600), 0);
    const std::string pipe = tree.Path("fifo/b.c");

    CRun run = RunScan({"-d", tree.Path("fifo"), "-m", "*.c", "-q"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kHead + OpenFileElement(1, tree.Path("fifo/a.c"), 1, 0, 1, 0) +
                           CloseFileElement(1) + OpenFileElement(1, pipe, 0, 0, 0, 0) +
                           CloseFileElement(1) + kTail);
    EXPECT_EQ(run.err, "tallowmere-scan: warning: cannot read " + pipe + ": Not a regular file\n");

    // The same tree asked in two more ways. --unfound prints the full path, since a top-level file
    // has no #include spelling to fall back on, and --fail-on-unfound treats it like an unresolved
    // include.
    CRun unfound = RunScan({"-d", tree.Path("fifo"), "-m", "*.c", "-q", "--unfound"});
    EXPECT_EQ(unfound.out, pipe + "\n");
    CRun failing = RunScan({"-d", tree.Path("fifo"), "-m", "*.c", "-q", "--fail-on-unfound"});
    EXPECT_EQ(failing.status, 3);
}

// Letter case: exact for a directory search unless --ignore-case; the found file is the
// one on disk, under its own name.
TEST_F(TallowmereScanTest, IgnoreCaseFindsAHeaderInOtherLetterCase) {
    // Both the folder and the file name differ in case from what is on disk, so a lookup that
    // ignored case in the last component alone would still miss the header. The unfound list
    // repeats the spelling of the #include, while the results file of the second search names
    // sub/config.h.
    tree.Write("case/a.c", "#include \"Sub/Config.H\"\n");
    tree.Write("case/sub/config.h", "");
    const std::vector<std::string> args = {"-d", tree.Path("case"), "-m", "*.c", "-q"};

    std::vector<std::string> exact = args;
    exact.push_back("--unfound");
    EXPECT_EQ(RunScan(exact).out, "Sub/Config.H\n");

    std::vector<std::string> ignoring = args;
    ignoring.push_back("--ignore-case");
    CRun run = RunScan(ignoring);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kHead + OpenFileElement(1, tree.Path("case/a.c"), 1, 0, 2, 1) +
                           OpenFileElement(2, tree.Path("case/sub/config.h"), 1, 0, 1, 0) +
                           CloseFileElement(2) + CloseFileElement(1) + kTail);
}

TEST_F(TallowmereScanTest, UsageErrorsGiveOneLineAndAHint) {
    // One case for each kind of mistake: an unknown option, an option without its argument, a
    // stray operand, a search option given with --load, a configuration without a workspace, and a
    // value for an option that takes none.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"-d"}, {"stray"}, {"--load", "x.xml", "-r"}, {"-c", "Debug"}, {"--recurse=1"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args.front());
        CRun run = RunScan(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Everything after the first line break must equal the hint exactly. That proves in one
        // comparison that the message is a single line and that nothing follows the hint.
        size_t firstBreak = run.err.find('\n');
        ASSERT_NE(firstBreak, std::string::npos);
        EXPECT_EQ(run.err.rfind("tallowmere-scan: ", 0), 0u);
        EXPECT_EQ(run.err.substr(firstBreak + 1), kHint);
    }
}

TEST_F(TallowmereScanTest, HelpAndVersion) {
    // Only fragments of the help text are compared, so wording elsewhere may change freely. The
    // fragments include the leading spaces and therefore pin the column layout of the option list.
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
    // Each target fails for its own reason: the parent folder is missing, a plain file stands
    // where a folder should be, the target is itself a folder, and the device accepts the open but
    // refuses the data. /dev/full shows that errors which surface while writing are reported as
    // well as those on opening.
    const std::pair<std::string, int> cases[] = {
        {tree.Path("no-such-dir/r.xml"), ENOENT},
        {blocker + "/r.xml", ENOTDIR},
        {tree.Path("one"), EISDIR},
        {"/dev/full", ENOSPC},
    };
    for (const auto& [target, reason] : cases) {
        SCOPED_TRACE(target);
        // Standard output has to stay empty here: when the file cannot be written, the results are
        // not printed in its place.
        CRun run = RunScan({"-d", tree.Path("one"), "-m", "*.c", "-o", target});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tallowmere-scan: cannot write the results file '" + target +
                               "': " + strerror(reason) + "\n");
    }
}

TEST_F(TallowmereScanTest, FullStandardOutputIsAnError) {
    CRunRequest request;
    request.args = {"-d", tree.Path("one"), "-m", "*.c"};
    // /dev/full opens normally and fails each write with ENOSPC. Output is commonly buffered, so
    // the failure may not appear until the buffer is flushed, and the program has to check that
    // step too in order to exit with 1.
    request.stdoutPath = "/dev/full";
    CRun run = RunScan(request);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tallowmere-scan: cannot write to standard output\n");
}

// Past the file-size limit a write fails like one on a full disk: a message, exit 1, the old
// file kept and no temporary file left, instead of death by SIGXFSZ.
TEST_F(TallowmereScanTest, AWritePastTheFileSizeLimitIsAWriteError) {
    // The target exists beforehand, so the test can tell a replaced file from an untouched one. It
    // lies alone in out/, which makes the listing further down a check for leftovers.
    std::string target = tree.Write("out/r.xml", "old contents");
    CRunRequest request;
    request.args = SearchArgs({"-o", target});
    request.env = IncEnv();
    // The results of this search must be longer than 512 bytes or the limit would never be
    // reached. Anyone shrinking the fixture tree or the limit has to keep it that way.
    request.fileSizeLimit = 512;
    CRun saved = RunScan(request);
    EXPECT_EQ(saved.status, 1);
    EXPECT_EQ(saved.err, "tallowmere-scan: cannot write the results file '" + target +
                             "': " + strerror(EFBIG) + "\n");
    EXPECT_EQ(ReadAll(target), "old contents");
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(tree.Path("out"))) {
        entries.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(entries, std::vector<std::string>{"r.xml"});

    // The request is reused with the 512-byte limit still set. The output file is created here
    // because RunScan does not create it, and only after the listing of out/ above, which would
    // otherwise show a second entry.
    request.args = SearchArgs();
    request.stdoutPath = tree.Write("out/stdout.xml", "");
    CRun printed = RunScan(request);
    EXPECT_EQ(printed.status, 1);
    EXPECT_EQ(printed.err, "tallowmere-scan: cannot write to standard output\n");
}

// A results file cut short loads what it holds, says so on standard error and exits 0.
TEST_F(TallowmereScanTest, LoadOfAFileCutShortSaysItIsIncomplete) {
    // The run at the top makes a full file to cut, and loading it uncut comes first. It shows that
    // the notice about an incomplete file is tied to the cut and not to loading as such.
    std::string whole = tree.Path("whole.xml");
    ASSERT_EQ(RunScan(SearchArgs({"-o", whole}), IncEnv()).status, 0);
    const std::string text = ReadAll(whole);
    CRun complete = RunScan({"--load", whole});
    EXPECT_EQ(complete.status, 0);
    EXPECT_EQ(complete.err, "");
    EXPECT_EQ(complete.out.size(), text.size());

    // The first two cuts fall somewhere among the entries. The last removes just the final ">" and
    // line break, so the closing tag is begun but not finished, which must still count as
    // incomplete although no entry is lost.
    for (size_t cut : {text.size() / 3, text.size() / 2, text.size() - 2}) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        std::string input = tree.Write("cut.xml", text.substr(0, cut));
        CRun run = RunScan({"--load", input});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "tallowmere-scan: the results file '" + input +
                               "' is incomplete: it ends before the end of the results; what it "
                               "holds was loaded\n");
        // What is written from a shortened file must be whole again: the usual head, the usual
        // tail, and at least some entry between them, which is why the size has to exceed that of
        // the bare frame.
        EXPECT_EQ(run.out.rfind(kHead, 0), 0u);
        EXPECT_GT(run.out.size(), std::string(kHead).size() + std::string(kTail).size());
        EXPECT_EQ(run.out.substr(run.out.size() - std::string(kTail).size()), kTail);
    }
}

TEST_F(TallowmereScanTest, LoadWritesTheFileAsSavingWould) {
    // Input as a person might write it: a comment before the root element, attributes left out, an
    // element of another name, and one include listed twice. A missing Found counts as found,
    // while "no" and "0" both count as not found.
    std::string input =
        tree.Write("in.xml",
                   "<?xml version=\"1.0\"?><!-- by hand --><parseResults>\n"
                   "<File Name=\"a.c\" Lines=\"9\"><File Name=\"x&amp;.h\" Found=\"no\"/><File "
                   "Name=\"y.h\"/><File Name=\"x&amp;.h\" Found=\"0\"/></File>\n"
                   "<Other/></parseResults>\n");
    // a.c has three File children in the input, but x&amp;.h is there twice, so the count is 2 and
    // it is written once, in its first position. The Lines value 9 does not come back; the element
    // is expected with 0.
    std::string expected = kHead + OpenFileElement(1, "a.c", 1, 0, 0, 2) +
                           OpenFileElement(2, "x&amp;.h", 0, 0, 0, 0) + CloseFileElement(2) +
                           OpenFileElement(2, "y.h", 1, 0, 0, 0) + CloseFileElement(2) +
                           CloseFileElement(1) + kTail;
    CRun run = RunScan({"--load", input});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected);

    // The unfound list is printed from the loaded data with the name still in its escaped form,
    // &amp; included. --fail-on-unfound works on a loaded file just as on a search.
    CRun unfound = RunScan({"--load", input, "--unfound", "--fail-on-unfound"});
    EXPECT_EQ(unfound.status, 3);
    EXPECT_EQ(unfound.out, "x&amp;.h\n");

    // With -o the results file goes there and the names still to standard output.
    CRun both = RunScan({"--load", input, "--unfound", "-o", tree.Path("out.xml")});
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out, "x&amp;.h\n");
    EXPECT_EQ(ReadAll(tree.Path("out.xml")), expected);

    // Three inputs that hold no results: a root element in other letter case, an empty file, and a
    // path that does not exist. All are reported with the same sentence, which carries no program
    // name in front, and with status 1 instead of 2.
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
    // Hours and minutes must be zero, while the seconds are left open because they depend on the
    // machine. The search starts from the summary's position so that a time shown in an earlier
    // progress line cannot satisfy it.
    EXPECT_NE(shown.err.find("  Processing time: 00:00:", summary), std::string::npos);
    EXPECT_EQ(shown.err.back(), '\n');

    // The request still asks for a terminal, so the empty standard error can only come from -q.
    // The line after it drops -q and uses a pipe instead, testing the other reason for silence on
    // its own.
    request.args.push_back("-q");
    EXPECT_EQ(RunScan(request).err, "");
    EXPECT_EQ(RunScan(SearchArgs(), IncEnv()).err, "");  // standard error is a pipe
}

TEST_F(TallowmereScanTest, InterruptWritesTheResultsSoFar) {
    // A header is read once per search, but replayed for every top-level file in macro mode;
    // each file gives it another N, so no replay is like another, and on one thread the
    // whole search takes far longer than the moment it takes to interrupt.
    const int files = 300;
    // The first two lines make the header depend on N, and the 200000 definitions make each pass
    // through it costly. Together they keep the search running well past the first progress line.
    std::string header = "#if N == 1\n#endif\n";
    for (int i = 0; i < 200000; ++i) {
        header += "#define X" + std::to_string(i) + " 1\n";
    }
    tree.Write("big/h0.h", header);
    for (int i = 0; i < files; ++i) {
        // Numbering from 1000 gives all 300 files names of equal length, f1000.c to f1299.c, so
        // sorting by name follows the number. N takes a different value in each.
        tree.Write("big/f" + std::to_string(1000 + i) + ".c",
                   "#define N " + std::to_string(i) + "\n#include \"h0.h\"\n");
    }
    CRunRequest request;
    request.args = {"-d", tree.Path("big"), "-m", "*.c", "-j", "1"};
    request.stderrOnTerminal = true;  // progress tells when the search is under way
    // RunSearch installs its SIGINT handler before it starts the engine and draws progress only
    // afterwards, so by the time progress text arrives the signal is caught. One signal is sent
    // per run; a second would meet the default action, because the handler resets itself after the
    // first.
    request.onFirstError = [](pid_t pid) { kill(pid, SIGINT); };
    CRun run = RunScan(request);
    // A program simply killed by SIGINT would also give 130 here. The "(stopped)" check is what
    // proves an orderly stop, since RunSearch prints it in the final summary after noticing the
    // interrupt.
    EXPECT_EQ(run.status, 130);
    EXPECT_NE(run.err.find("(stopped)\n"), std::string::npos);

    // Loading the captured output checks that the partial results are a whole, readable file.
    // Having fewer than 300 top-level entries shows that the search really ended early instead of
    // finishing before the signal arrived.
    std::string saved = tree.Write("partial.xml", run.out);
    std::vector<CIncludeNode*> roots;
    CNodeStore allNodes;
    ASSERT_TRUE(LoadResultsFile(saved, roots, allNodes));
    EXPECT_LT(roots.size(), static_cast<size_t>(files));
}

// A Developer Studio project whose configurations decide which includes are taken; its
// include directory is relative to the project's folder.
class TallowmereScanWorkspaceTest : public TallowmereScanTest {
protected:
    // Does not call the base version, so the src/, include/ and one/ folders of TallowmereScanTest
    // do not exist in these tests. The two configurations differ only in their definition:
    // USE_DEBUG lets a.cpp reach debug_only.h, which is nowhere on disk, so that name appearing in
    // the unfound list shows that the Debug settings were used.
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
        // common.h is reachable only through the project's "inc" entry. It should never turn up as
        // unfound, and if it does, the directory was resolved against something other than the
        // project's folder.
        tree.Write("proj/src/a.cpp",
                   "#include \"common.h\"\n#ifdef USE_DEBUG\n#include \"debug_only.h\"\n#endif\n");
        tree.Write("proj/inc/common.h", "");
    }
    std::string project;
};

TEST_F(TallowmereScanWorkspaceTest, ConfigurationsDecideTheSearch) {
    // The project file names its configurations "App - Win32 Release" and so on. They are offered
    // without the project name, in file order, and the same short form is what -c accepts.
    CRun list = RunScan({"-w", project, "--list-configs"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "Win32 Release\nWin32 Debug\n");

    struct CCase {
        const char* name;
        std::vector<std::string> extra;
        const char* unfound;
        const char* err;
    };
    // Release defines NDEBUG and not USE_DEBUG, so the default gives an empty list. An unknown
    // name is no error: the run falls back to Release, prints the note on standard error and still
    // exits with 0.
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

// A workspace comes from Windows: its includes are found in other letter case unless
// --exact-case is given. A source entry whose file is gone is not found.
TEST_F(TallowmereScanWorkspaceTest, LetterCaseAndMissingSources) {
    // The include differs from inc/common.h in letter case only. With --fail-on-unfound a status
    // of 0 already proves it was found, and the name in the output must be the one on disk, not
    // the capitals from the source.
    tree.Write("proj/src/a.cpp", "#include \"COMMON.H\"\n");
    CRun ignoring = RunScan({"-w", project, "-q", "--fail-on-unfound"});
    EXPECT_EQ(ignoring.status, 0);
    EXPECT_NE(ignoring.out.find("Name=\"" + tree.Path("proj/inc/common.h") + "\""),
              std::string::npos);

    CRun exact = RunScan({"-w", project, "-q", "--exact-case", "--unfound"});
    EXPECT_EQ(exact.status, 0);
    EXPECT_EQ(exact.out, "COMMON.H\n");

    // The project still lists a.cpp after the file is deleted. It stays a top-level entry, is
    // printed with its full path as unfound, and brings status 3. In contrast to a FIFO or a
    // folder, a file that is simply absent causes no warning.
    std::filesystem::remove(tree.Path("proj/src/a.cpp"));
    CRun missing = RunScan({"-w", project, "-q", "--fail-on-unfound", "--unfound"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.out, tree.Path("proj/src/a.cpp") + "\n");
    EXPECT_EQ(missing.err, "");
}

TEST_F(TallowmereScanWorkspaceTest, LoadFailuresPrintTheMessagesOnly) {
    const std::string cannotStart = "Failed to load workspace.  Cannot start file search.\n";
    struct CCase {
        std::string path;
        std::string err;
    };
    // None of these files exist, so the message is decided by the name. An unknown extension gets
    // an explanation, no extension gets just the closing sentence, and the known kinds fail on
    // reading. ".DSP" in capitals must be recognised like ".dsp".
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

// A workspace whose second project cannot be read still searches the first, and names the
// missing one; the first is searched with the default masks when none are given.
TEST_F(TallowmereScanWorkspaceTest, AnUnreadableProjectIsNamedAndTheRestLoads) {
    // The workspace lists one project that exists and one that does not, with paths written
    // relative to its own folder. The message has to show the resolved path with forward slashes,
    // so the expected text is built from the tree.
    const std::string workspace = tree.Write(
        "all.dsw", WithCrLf("Project: \"App\"=.\\proj\\App.dsp - Package Owner=<4>\n"
                            "Project: \"Gone\"=.\\gone\\Gone.dsp - Package Owner=<4>\n"));
    const std::string named =
        "tallowmere-scan: cannot read the project '" + tree.Path("gone/Gone.dsp") + "'\n";
    CRun list = RunScan({"-w", workspace, "--list-configs"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "Win32 Release\nWin32 Debug\n");
    EXPECT_EQ(list.err, named);

    // Debug is chosen so that the run has something to print: debug_only.h shows that App was
    // searched with its own settings although the other project failed. The missing project does
    // not change the exit status.
    CRun run = RunScan({"-w", workspace, "-c", "Win32 Debug", "--unfound"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "debug_only.h\n");
    EXPECT_EQ(run.err, named);
}

// A search that finds no top-level file says so and still succeeds, with an empty results
// file; a workspace search without masks takes the compiler's source files.
TEST_F(TallowmereScanWorkspaceTest, NoMatchingFileIsSaid) {
    tree.Write("dir/a.cpp", "");
    const char* noFile = "No file matched the masks.\n";
    struct CCase {
        const char* name;
        std::vector<std::string> args;
        const char* err;
        size_t roots;
    };
    // An empty mask in a workspace search behaves like no mask at all, so a.cpp is searched and
    // one root results. A directory search has no such default: dir/a.cpp exists, yet without -m
    // nothing matches and the message appears.
    const CCase cases[] = {
        {"workspace, no mask matches", {"-w", project, "-m", "*.xyz"}, noFile, 0},
        {"workspace, empty mask", {"-w", project, "-m", ""}, "", 1},
        {"workspace without masks", {"-w", project}, "", 1},
        {"directory, no mask matches", {"-d", tree.Path("dir"), "-m", "*.xyz"}, noFile, 0},
        {"directory without masks", {"-d", tree.Path("dir")}, noFile, 0},
        {"directory, mask matches", {"-d", tree.Path("dir"), "-m", "*.cpp"}, "", 1},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRun run = RunScan(c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, c.err);
        std::vector<CIncludeNode*> roots;
        CNodeStore allNodes;
        // LoadResultsFile reads from a path, so the captured output is saved first. That the
        // output loads also with 0 roots shows that an empty search still writes a complete
        // results file.
        const std::string saved = tree.Write("out.xml", run.out);
        ASSERT_TRUE(LoadResultsFile(saved, roots, allNodes));
        EXPECT_EQ(roots.size(), c.roots);
    }
}

// In macro mode the compiler's own macros pick the Windows branch; without them the other.
TEST_F(TallowmereScanWorkspaceTest, TheCompilersMacrosPickTheWindowsBranch) {
    tree.Write("proj/src/a.cpp",
               "#ifdef _WIN32\n#include \"win_only.h\"\n#else\n#include <unistd.h>\n#endif\n"
               "#if defined(__cplusplus) && _MSC_VER == 1200\n#include \"vc6_cpp.h\"\n#endif\n");
    struct CCase {
        const char* name;
        std::vector<std::string> extra;
        const char* unfound;
    };
    // With the macros, _WIN32 is defined and _MSC_VER equals 1200 for this .dsp project, so both
    // Windows headers are asked for and unistd.h is not. Without them an undefined _MSC_VER counts
    // as 0 and just the #else branch remains. Plain mode ignores conditions and lists all three in
    // file order.
    const CCase cases[] = {
        {"with the compiler's macros", {}, "win_only.h\nvc6_cpp.h\n"},
        {"without", {"--no-compiler-macros"}, "unistd.h\n"},
        {"plain mode follows every include", {"--no-macros"}, "win_only.h\nunistd.h\nvc6_cpp.h\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-w", project, "--unfound"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        CRun run = RunScan(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.unfound);
        EXPECT_EQ(run.err, "");
    }
}

// A .vcxproj alone and in a solution whose configuration names differ from the project's:
// conditions, macros and per-file exclusions decide what is read, and a
// condition that cannot be evaluated is warned about with its file and line.
TEST_F(TallowmereScanTest, MsBuildProjectsDecideTheSearch) {
    // Debug|Win32 adds a shared/ directory, defines USE_DEBUG and excludes release_only.cpp.
    // Release|x64 does none of this. The Import names a file that is not there and causes no
    // warning. debug_tool.cpp carries a condition with an unclosed parenthesis; taken as false, it
    // keeps that file out, so its absence from disk is not noticed either.
    const std::string vcxproj = tree.Write(
        "msb/app/app.vcxproj",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n"
        "  <ItemGroup Label=\"ProjectConfigurations\">\n"
        "    <ProjectConfiguration Include=\"Debug|Win32\"/>\n"
        "    <ProjectConfiguration Include=\"Release|x64\"/>\n"
        "  </ItemGroup>\n"
        "  <Import Project=\"$(VCTargetsPath)\\Microsoft.Cpp.Default.props\"/>\n"
        "  <PropertyGroup Condition=\"'$(Configuration)'=='Debug'\">\n"
        "    <IncludePath>$(SolutionDir)shared;$(IncludePath)</IncludePath>\n"
        "  </PropertyGroup>\n"
        "  <ItemDefinitionGroup Condition=\"'$(Configuration)|$(Platform)'=='Debug|Win32'\">\n"
        "    <ClCompile><PreprocessorDefinitions>USE_DEBUG;%(PreprocessorDefinitions)"
        "</PreprocessorDefinitions>\n"
        "      <ForcedIncludeFiles>$(ProjectDir)force.h</ForcedIncludeFiles></ClCompile>\n"
        "  </ItemDefinitionGroup>\n"
        "  <ItemGroup>\n"
        "    <ClCompile Include=\"main.cpp\"/>\n"
        "    <ClCompile Include=\"debug_tool.cpp\" Condition=\"'$(Frob' == ''\"/>\n"
        "    <ClCompile Include=\"release_only.cpp\">\n"
        "      <ExcludedFromBuild Condition=\"'$(Configuration)'=='Debug'\">true"
        "</ExcludedFromBuild>\n"
        "    </ClCompile>\n"
        "    <ClInclude Include=\"app.h\"/>\n"
        "  </ItemGroup>\n"
        "</Project>\n");
    tree.Write("msb/app/main.cpp",
               "#include \"common.h\"\n#ifdef USE_DEBUG\n#include \"debug_only.h\"\n#endif\n");
    tree.Write("msb/app/release_only.cpp", "#include \"release.h\"\n");
    tree.Write("msb/app/force.h", "");
    tree.Write("msb/app/shared/common.h", "");  // $(SolutionDir) of the project alone
    tree.Write("msb/shared/common.h", "");      // $(SolutionDir) of the solution
    // The solution's configuration names differ from the project's on purpose: Checked|Mixed leads
    // to Debug|Win32 and Ship|Mixed to Release|x64. One of the two mapping lines writes the
    // project's identifier in lower case, so matching it has to ignore letter case.
    const std::string solution = tree.Write(
        "msb/all.sln",
        "Microsoft Visual Studio Solution File, Format Version 12.00\r\n"
        "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"app\", \"app\\app.vcxproj\", "
        "\"{AAAAAAAA-0000-0000-0000-000000000001}\"\r\nEndProject\r\n"
        "Global\r\n"
        "\tGlobalSection(SolutionConfigurationPlatforms) = preSolution\r\n"
        "\t\tChecked|Mixed = Checked|Mixed\r\n\t\tShip|Mixed = Ship|Mixed\r\n"
        "\tEndGlobalSection\r\n"
        "\tGlobalSection(ProjectConfigurationPlatforms) = postSolution\r\n"
        "\t\t{aaaaaaaa-0000-0000-0000-000000000001}.Checked|Mixed.ActiveCfg = Debug|Win32\r\n"
        "\t\t{AAAAAAAA-0000-0000-0000-000000000001}.Ship|Mixed.ActiveCfg = Release|x64\r\n"
        "\tEndGlobalSection\r\nEndGlobal\r\n");
    const std::string warning = "tallowmere-scan: warning: " + tree.Path("msb/app/app.vcxproj") +
                                "(17): cannot evaluate the condition \"'$(Frob' == ''\" "
                                "(unbalanced parentheses in \"$(Frob\"); taken as false\n";
    struct CCase {
        const char* name;
        std::vector<std::string> args;
        const char* out;
    };
    // In Debug, common.h is found under $(SolutionDir)shared, which is msb/app/shared for the
    // project alone and msb/shared through the solution, so only debug_only.h remains. In Release
    // no such directory is added: common.h is missing from main.cpp, and release_only.cpp takes
    // part with release.h. force.h exists and therefore never appears.
    const CCase cases[] = {
        {"a project alone offers its configurations",
         {"-w", vcxproj, "--list-configs"},
         "Debug|Win32\nRelease|x64\n"},
        {"a solution offers its own",
         {"-w", solution, "--list-configs"},
         "Checked|Mixed\nShip|Mixed\n"},
        {"alone, debug", {"-w", vcxproj, "--unfound"}, "debug_only.h\n"},
        {"alone, release",
         {"-w", vcxproj, "-c", "Release|x64", "--unfound"},
         "common.h\nrelease.h\n"},
        {"solution, checked",
         {"-w", solution, "-c", "Checked|Mixed", "--unfound"},
         "debug_only.h\n"},
        {"solution, ship",
         {"-w", solution, "-c", "Ship|Mixed", "--unfound"},
         "common.h\nrelease.h\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRun run = RunScan(c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        // The same single warning is expected in each case, including those that merely list
        // configurations, because the condition is met while the project is read and not while
        // files are searched.
        EXPECT_EQ(run.err, warning);
    }
    // A source the configuration excludes is no top-level file.
    const std::string results = tree.Path("msb/results.xml");
    CRun run = RunScan({"-w", vcxproj, "-o", results});
    ASSERT_EQ(run.status, 0);
    std::ifstream in(results);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("main.cpp"), std::string::npos);
    EXPECT_EQ(text.find("release_only.cpp"), std::string::npos);
}

// Without a recorded Visual C++ installation, Wine's headers are the standard directories:
// the run-time library's first, then the SDK's.
TEST_F(TallowmereScanWorkspaceTest, WineHeadersServeWhereNoInstallationIsRecorded) {
    // a.h is placed in both Wine folders so that the one chosen reveals the search order.
    // winbase.h is included by windows.h and should appear below it, not among the children of
    // a.cpp.
    tree.Write("proj/src/a.cpp", "#include <stdio.h>\n#include <windows.h>\n#include <a.h>\n");
    tree.Write("wine/msvcrt/stdio.h", "");
    tree.Write("wine/msvcrt/a.h", "");
    tree.Write("wine/windows/windows.h", "#include <winbase.h>\n");
    tree.Write("wine/windows/winbase.h", "");
    tree.Write("wine/windows/a.h", "");
    CRunRequest request;
    request.args = {"-w", project, "-o", tree.Path("out.xml")};
    // This entry stands ahead of the /nonexistent one that RunScan adds, and so takes effect.
    request.env = {"TALLOWMERE_WINE_INCLUDE=" + tree.Path("wine")};
    CRun run = RunScan(request);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<CIncludeNode*> roots;
    CNodeStore allNodes;
    ASSERT_TRUE(LoadResultsFile(tree.Path("out.xml"), roots, allNodes));
    ASSERT_EQ(roots.size(), 1u);
    std::vector<std::string> children;
    // The children come in the order of the #include lines in a.cpp. The third one must be the
    // copy of a.h under msvcrt/.
    for (const CIncludeNode* child : roots[0]->children) {
        children.push_back(child->path);
    }
    EXPECT_EQ(children, std::vector<std::string>({tree.Path("wine/msvcrt/stdio.h"),
                                                  tree.Path("wine/windows/windows.h"),
                                                  tree.Path("wine/msvcrt/a.h")}));

    // The same project with a Wine folder that does not exist: no standard directory is left, and
    // the three includes come back unfound. windows.h is not read this time, so winbase.h is not
    // mentioned.
    request.env = {"TALLOWMERE_WINE_INCLUDE=" + tree.Path("none")};
    request.args = {"-w", project, "--unfound"};
    run = RunScan(request);
    EXPECT_EQ(run.out, "stdio.h\nwindows.h\na.h\n");
}

// The path as a Windows program writes it into the registry, with backslashes.
std::string WithBackslashes(std::string path) {
    // Works on its own copy of the argument. No drive letter is added, so "/tmp/x" becomes
    // "\tmp\x", and the scanner is expected to turn such a registry value back into the path on
    // this machine.
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

// Backslashes doubled, as registry files write them inside quotes.
std::string RegQuoted(const std::string& text) {
    // Turns a\b into a\\b. Quotes are copied unchanged, so text that contains one would end the
    // registry value early and must not be passed in. Wine's files write key names in this doubled
    // form too, which is why the keys go through here as well.
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\\') {
            out += '\\';
        }
    }
    return out;
}

// One way to hand the scanner its recorded include directories: a label for failure messages and
// the environment entries that point to the registry file.
struct CRegistrySource {
    const char* name;
    std::vector<std::string> env;
};

// One configuration choice with the exact unfound list and messages it should give. No registry
// source is mentioned, because the outcome must be the same for all of them.
struct CConfigurationRun {
    const char* name;
    std::vector<std::string> extra;
    const char* unfound;
    const char* err;
};

// Runs each configuration case with each registry source, from a folder that is neither
// the workspace's nor a project's.
void ExpectRuns(const CTempTree& tree, const std::string& workspace, const char* masks,
                const std::vector<CRegistrySource>& sources,
                const std::vector<CConfigurationRun>& runs) {
    // Each source is combined with each run against one set of expectations, so two ways of
    // storing the registry that gave different directories would show up as a failure in one of
    // them.
    for (const CRegistrySource& source : sources) {
        SCOPED_TRACE(source.name);
        for (const CConfigurationRun& c : runs) {
            SCOPED_TRACE(c.name);
            CRunRequest request;
            request.args = {"-w", workspace, "-m", masks, "--unfound"};
            request.args.insert(request.args.end(), c.extra.begin(), c.extra.end());
            // The caller has to create this folder before calling. Otherwise the child cannot
            // change into it and exits with 126, and each case fails on its status.
            request.cwd = tree.Path("elsewhere");
            request.env = source.env;
            CRun run = RunScan(request);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.out, c.unfound);
            EXPECT_EQ(run.err, c.err);
        }
    }
}

// A .dsw (CR LF) with two projects: App (CR LF) with per-file settings, and zlib-dll (LF)
// whose name holds a hyphen. Each unresolved name shows a group taken or a directory
// missing.
// A compilation database: each entry is a top-level file with its own options, in the
// database's order, whatever its name ends with.
TEST_F(TallowmereScanTest, CompileCommandsGiveEachEntryItsOwnOptions) {
    tree.Write("db/src/a.c",
               "#include \"a.h\"\n#include <lib.h>\n#ifdef USE_X\n#include \"x.h\"\n#endif\n");
    tree.Write("db/src/a.h", "");
    tree.Write("db/src/x.h", "");
    tree.Write("db/inc/lib.h", "");
    tree.Write("db/src/b.cc", "#include \"gone.h\"\n#include <lib.h>\n");
    const std::string src = tree.Path("db/src");
    // The first entry passes its options as one command string, the second as an argument list, so
    // both forms are covered. File names and -I../inc are relative to the entry's "directory", and
    // missing.c has an entry but no file.
    tree.Write("db/build/compile_commands.json",
               "[{\"directory\": \"" + src +
                   "\", \"file\": \"a.c\", \"command\": \"cc -I../inc -DUSE_X -c a.c\"},\n"
                   " {\"directory\": \"" +
                   src +
                   "\", \"file\": \"b.cc\", \"arguments\": [\"c++\", \"-c\", \"b.cc\"]},\n"
                   " {\"directory\": \"" +
                   src + "\", \"file\": \"missing.c\", \"command\": \"cc -c missing.c\"}]\n");

    // -p accepts the folder that holds compile_commands.json; the unfound run further down gives
    // the file itself. With --no-macros the USE_X group is followed regardless, so the effect of
    // -DUSE_X is left to the later run in macro mode.
    CRun run = RunScan({"-p", tree.Path("db/build"), "-q", "--no-macros"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("Name=\"" + tree.Path("db/inc/lib.h") + "\""), std::string::npos);
    const size_t a = run.out.find("Name=\"" + src + "/a.c\"");
    const size_t b = run.out.find("Name=\"" + src + "/b.cc\"");
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && a < b) << run.out;

    CRun unfound = RunScan({"-p", tree.Path("db/build/compile_commands.json"), "--unfound",
                            "--fail-on-unfound", "--no-macros"});
    EXPECT_EQ(unfound.status, 3);
    // gone.h exists nowhere, and lib.h is listed even though a.c resolves it: b.cc has no include
    // directory, and options must not leak from one entry to the next. The missing source follows
    // with its full path.
    EXPECT_EQ(unfound.out, "gone.h\nlib.h\n" + src + "/missing.c\n") << "b.cc has no -I of its own";

    CRun macros = RunScan({"-p", tree.Path("db/build"), "-q"});
    EXPECT_NE(macros.out.find("Name=\"" + src + "/x.h\""), std::string::npos)
        << "a.c's own -DUSE_X takes the group";

    CRun list = RunScan({"-p", tree.Path("db/build"), "--list-configs"});
    EXPECT_EQ(list.out, "All entries\n");

    // The object has a directory but no file. Entries are counted from 1 in the message, which
    // also names the database, though only its folder was given.
    const std::string bad = tree.Write("bad/compile_commands.json", "[{\"directory\": \"/\"}]");
    CRun invalid = RunScan({"-p", tree.Path("bad")});
    EXPECT_EQ(invalid.status, 1);
    EXPECT_EQ(invalid.out, "");
    EXPECT_EQ(invalid.err, "tallowmere-scan: " + bad + ": entry 1 has no \"file\"\n");

    // Choosing files by database and by directory excludes each other and counts as wrong usage,
    // hence status 2 and the hint. The message gives the long option names although the short ones
    // were typed.
    CRun mixed = RunScan({"-p", tree.Path("db/build"), "-d", src});
    EXPECT_EQ(mixed.status, 2);
    EXPECT_EQ(mixed.err,
              std::string("tallowmere-scan: --compile-commands cannot be combined with --dir, "
                          "--includes or --recurse\n") +
                  kHint);
}

TEST_F(TallowmereScanTest, DevStudioWorkspaceDecidesIncludesAndGroups) {
    // ExpectRuns starts the scanner from this folder, so relative paths in the workspace and the
    // projects cannot resolve by accident against the working directory.
    tree.MakeDirectory("elsewhere");
    const std::string workspace =
        tree.Write("ws/all.dsw", WithCrLf("Microsoft Developer Studio Workspace File, Format "
                                          "Version 6.00\n\n"
                                          "Project: \"App\"=.\\app\\App.dsp - Package Owner=<4>\n"
                                          "\nPackage=<5>\n{{{\n}}}\n\n"
                                          "Project: \"zlib-dll\"=\"lib\\zlib-dll.dsp\" - Package "
                                          "Owner=<4>\n"));
    tree.Write("ws/app/App.dsp",
               WithCrLf("# Microsoft Developer Studio Project File - Name=\"App\" - Package "
                        "Owner=<4>\n"
                        "CFG=App - Win32 Debug\n"
                        "# Begin Project\n"
                        "CPP=cl.exe\n"
                        "\n"
                        "!IF  \"$(CFG)\" == \"App - Win32 Release\"\n"
                        "\n"
                        "# ADD BASE CPP /nologo /D \"BASE\" /c\n"
                        "# ADD CPP /nologo /W3 /I \"..\\inc\" /D \"NDEBUG\" /D \"WINVER=0x0400\" "
                        "/FD /c\n"
                        "\n"
                        "!ELSEIF  \"$(CFG)\" == \"App - Win32 Debug\"\n"
                        "\n"
                        "# ADD CPP /nologo /I \"..\\inc\" /D \"_DEBUG\" /D \"WINVER=0x0500\" /X "
                        "/FD /GZ /c\n"
                        "# SUBTRACT CPP /YX\n"
                        "\n"
                        "!ENDIF \n"
                        "\n"
                        "# Begin Target\n"
                        "\n"
                        "# Name \"App - Win32 Release\"\n"
                        "# Name \"App - Win32 Debug\"\n"
                        "# Begin Group \"Source Files\"\n"
                        "# Begin Source File\n\nSOURCE=.\\src\\a.cpp\n# End Source File\n"
                        "# Begin Source File\n\nSOURCE=.\\src\\b.cpp\n\n"
                        "!IF  \"$(CFG)\" == \"App - Win32 Release\"\n\n"
                        "!ELSEIF  \"$(CFG)\" == \"App - Win32 Debug\"\n\n"
                        "# ADD CPP /I \"..\\extra\"\n"
                        "# SUBTRACT CPP /X /D \"_DEBUG\"\n\n"
                        "!ENDIF \n\n"
                        "# End Source File\n"
                        "# End Group\n# End Target\n# End Project\n"));
    // zlib-dll also names a Win32 Utility configuration, which has an output setting but no
    // compiler line. It is not offered by --list-configs, and asking for it is answered as if no
    // project had it.
    tree.Write("ws/lib/zlib-dll.dsp",
               "# Microsoft Developer Studio Project File - Name=\"zlib-dll\" - Package "
               "Owner=<4>\n"
               "# Begin Project\n"
               "!IF  \"$(CFG)\" == \"zlib-dll - Win32 Release\"\n"
               "# ADD CPP /nologo /D \"ZREL\"\n"
               "!ELSEIF  \"$(CFG)\" == \"zlib-dll - Win32 Debug\"\n"
               "# ADD CPP /nologo /D \"ZDBG\"\n"
               "!ELSEIF  \"$(CFG)\" == \"zlib-dll - Win32 Utility\"\n"
               "# PROP Output_Dir \"Utility\"\n"
               "!ENDIF\n"
               "# Begin Target\n"
               "# Name \"zlib-dll - Win32 Release\"\n"
               "# Name \"zlib-dll - Win32 Debug\"\n"
               "# Name \"zlib-dll - Win32 Utility\"\n"
               "# Begin Source File\nSOURCE=.\\z.c\n# End Source File\n"
               "# End Target\n# End Project\n");
    // The source defines WINVER as 0x0300 between two tests of it. A value given by the project is
    // kept over that definition: in Debug the second test still sees 0x0500 and takes a_kept.h,
    // while in Release 0x0400 passes neither test.
    tree.Write("ws/app/src/a.cpp",
               "#include \"common.h\"\n#include <std.h>\n"
               "#if WINVER >= 0x0500\n#include \"a_new.h\"\n#else\n#include \"a_old.h\"\n#endif\n"
               "#define WINVER 0x0300\n"
               "#if WINVER >= 0x0500\n#include \"a_kept.h\"\n#endif\n"
               "#ifdef _DEBUG\n#include \"a_debug.h\"\n#endif\n");
    // In Debug this file has settings of its own. It gains the extra/ directory and drops /X and
    // _DEBUG, so std.h and extra.h are found and b_debug.h is never asked for. In Release it has
    // no additions, and extra.h is the unfound name.
    tree.Write("ws/app/src/b.cpp",
               "#include \"common.h\"\n#include <std.h>\n#include \"extra.h\"\n"
               "#ifdef _DEBUG\n#include \"b_debug.h\"\n#endif\n");
    tree.Write("ws/lib/z.c",
               "#include <std.h>\n#ifdef ZDBG\n#include \"z_debug.h\"\n#endif\n"
               "#ifdef ZREL\n#include \"z_release.h\"\n#endif\n");
    tree.Write("ws/inc/common.h", "");
    tree.Write("ws/extra/extra.h", "");
    tree.Write("ws/std/std.h", "");

    const std::string key =
        "Software\\Microsoft\\DevStudio\\6.0\\Build System\\Components\\Platforms\\Win32 "
        "(x86)\\Directories";
    // The two trailing semicolons leave empty entries in the list, which must be passed over
    // without adding a directory or a message.
    const std::string dirs = RegQuoted(WithBackslashes(tree.Path("ws/std")) + ";;");
    const std::string regedit4 =
        tree.Write("reg/dev6.reg", WithCrLf("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + key +
                                            "]\n\"Include Dirs\"=\"" + dirs + "\"\n"));
    // The same value in Wine's form: the key is relative to the user's branch, with doubled
    // backslashes and a number after it, and the value carries a str(2): prefix. Comment lines and
    // those starting with # have to be skipped.
    tree.Write("wine/user.reg",
               "WINE REGISTRY Version 2\n;; All keys relative to "
               "\\\\User\\\\S-1-5-21-1-2-3-1000\n\n#arch=win32\n\n[" +
                   RegQuoted(key) + "] 1585000000\n#time=1d6a1b2c3d4e5f6\n" +
                   "\"Include Dirs\"=str(2):\"" + dirs + "\"\n");
    // The first source points WINEPREFIX at a folder that does not exist, so the directories can
    // only come from the REGEDIT4 file. The second leaves TALLOWMERE_REGISTRY unset and relies on
    // user.reg alone.
    const std::vector<CRegistrySource> sources = {
        {"REGEDIT4 file", {"TALLOWMERE_REGISTRY=" + regedit4, "WINEPREFIX=" + tree.Path("none")}},
        {"Wine user.reg", {"WINEPREFIX=" + tree.Path("wine")}},
    };

    CRun list = RunScan({"-w", workspace, "--list-configs"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "Win32 Release\nWin32 Debug\n");
    EXPECT_EQ(list.err, "");

    const char* release = "a_old.h\nextra.h\nz_release.h\n";
    ExpectRuns(tree, workspace, "*.cpp;*.c", sources,
               {
                   {"the first configuration", {}, release, ""},
                   {"Debug: /X drops the standard directory except where a file subtracts it",
                    {"-c", "Win32 Debug"},
                    "std.h\na_new.h\na_kept.h\na_debug.h\nz_debug.h\n",
                    ""},
                   {"a configuration no project has",
                    {"--config", "Win32 Utility"},
                    release,
                    "tallowmere-scan: no project has the configuration 'Win32 Utility'; each "
                    "project is searched in its first configuration\n"},
               });
}

// A solution (CR LF) with two .vcproj files: quoted paths written as entities, a file that
// does not inherit its project's directories or definitions, configurations offered in
// name order. The standard directory comes from $(VCInstallDir).
TEST_F(TallowmereScanTest, VsNetSolutionDecidesIncludesAndGroups) {
    tree.MakeDirectory("elsewhere");
    // The solution starts with a byte order mark, which must not hide the first line. Project
    // paths climb out of its folder with "..". The third entry is a solution folder with no
    // project file behind it, and the empty standard error further down shows that it is passed
    // over quietly.
    const std::string solution = tree.Write(
        "vs/sol/all.sln",
        WithCrLf("\xEF\xBB\xBFMicrosoft Visual Studio Solution File, Format Version 8.00\n"
                 "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"p1\", "
                 "\"..\\p1\\p1.vcproj\", \"{A}\"\nEndProject\n"
                 "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"p2\", "
                 "\"..\\p2\\P2.VCPROJ\", \"{B}\"\nEndProject\n"
                 "Project(\"{2150E333-8FDC-42A3-9474-1A3956D46DE8}\") = \"Folder\", \"Folder\", "
                 "\"{C}\"\nEndProject\nGlobal\nEndGlobal\n"));
    // Release separates its include directories with a comma and Debug-MT with a semicolon, and
    // the quotes around paths are written as &quot;. Debug|Win32 has a linker tool and no compiler
    // tool in this project, so p1 does not count as having that configuration.
    tree.Write(
        "vs/p1/p1.vcproj",
        "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\n"
        "<VisualStudioProject ProjectType=\"Visual C++\" Version=\"7.10\" Name=\"p1\">\n"
        "<Configurations>\n"
        "<Configuration Name=\"Release|Win32\"><Tool Name=\"VCCLCompilerTool\" "
        "AdditionalIncludeDirectories=\"&quot;..\\inc&quot;,..\\inc2\" "
        "PreprocessorDefinitions=\"NDEBUG;WINVER=0x0400\"/></Configuration>\n"
        "<Configuration Name=\"Debug-MT|Win32\"><Tool Name=\"VCCLCompilerTool\" "
        "AdditionalIncludeDirectories=\"&quot;..\\inc&quot;;&quot;..\\inc2&quot;\" "
        "PreprocessorDefinitions=\"_DEBUG;WINVER=0x0500\" "
        "IgnoreStandardIncludePath=\"TRUE\"/></Configuration>\n"
        "<Configuration Name=\"Debug|Win32\"><Tool Name=\"VCLinkerTool\"/></Configuration>\n"
        "</Configurations>\n"
        "<Files><Filter Name=\"Source Files\">\n"
        "<File RelativePath=\".\\src\\a.cpp\"><FileConfiguration Name=\"Debug-MT|Win32\">"
        "<Tool Name=\"VCCLCompilerTool\" AdditionalIncludeDirectories=\"$(NOINHERIT);..\\own\" "
        "IgnoreStandardIncludePath=\"FALSE\"/></FileConfiguration></File>\n"
        "<File RelativePath=\"&quot;.\\src\\b.cpp&quot;\"><FileConfiguration "
        "Name=\"Debug-MT|Win32\"><Tool Name=\"VCCLCompilerTool\" "
        "PreprocessorDefinitions=\"$(NOINHERIT);ONLY\"/></FileConfiguration></File>\n"
        "</Filter></Files>\n"
        "</VisualStudioProject>\n");
    tree.Write("vs/p2/P2.VCPROJ",
               "<?xml version=\"1.0\"?>\n<VisualStudioProject Name=\"p2\"><Configurations>\n"
               "<Configuration Name=\"Debug|Win32\"><Tool Name=\"VCCLCompilerTool\" "
               "PreprocessorDefinitions=\"P2DBG\"/></Configuration>\n"
               "<Configuration Name=\"Debug-MT|Win32\"><Tool Name=\"VCCLCompilerTool\" "
               "PreprocessorDefinitions=\"P2MT\"/></Configuration>\n"
               "</Configurations><Files><File RelativePath=\"c.cpp\"/></Files>"
               "</VisualStudioProject>\n");
    // Under Debug-MT this file replaces the project's directories with own/ and takes the standard
    // directory back. i1.h and i2.h are therefore unfound while own.h and vstd.h are found. The
    // project's definitions still apply and lead to a_new.h and a_debug.h.
    tree.Write("vs/p1/src/a.cpp",
               "#include \"i1.h\"\n#include \"i2.h\"\n#include \"own.h\"\n#include <vstd.h>\n"
               "#if WINVER >= 0x0500\n#include \"a_new.h\"\n#endif\n"
               "#ifdef _DEBUG\n#include \"a_debug.h\"\n#endif\n");
    // The reverse of a.cpp: under Debug-MT the directories are inherited and the definitions are
    // not. ONLY is defined and _DEBUG is gone, so b_only.h is asked for and b_debug.h is not, and
    // vstd.h is missing because the project ignores the standard path.
    tree.Write("vs/p1/src/b.cpp",
               "#include \"i1.h\"\n#include <vstd.h>\n#ifdef ONLY\n#include \"b_only.h\"\n#endif\n"
               "#ifdef _DEBUG\n#include \"b_debug.h\"\n#endif\n");
    tree.Write("vs/p2/c.cpp",
               "#ifdef P2DBG\n#include \"c_debug.h\"\n#endif\n"
               "#ifdef P2MT\n#include \"c_mt.h\"\n#endif\n");
    tree.Write("vs/inc/i1.h", "");
    tree.Write("vs/inc2/i2.h", "");
    tree.Write("vs/own/own.h", "");
    tree.Write("vs/vc7/include/vstd.h", "");

    // $(VCInstallDir) is stored nowhere and has to be worked out from this value. From
    // vs/Common7/IDE/ it must come to vs/vc7/, since vstd.h lies in vs/vc7/include.
    const std::string installDir = RegQuoted(WithBackslashes(tree.Path("vs/Common7/IDE/")));
    const std::string dirsKey =
        "SOFTWARE\\Microsoft\\VisualStudio\\7.0\\VC\\VC_OBJECTS_PLATFORM_INFO\\Win32\\Directories";
    const std::string utf16 = tree.Write(
        "reg/vs.reg",
        Utf16LeWithBom(WithCrLf("Windows Registry Editor Version 5.00\n\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\VisualStudio\\7.0]\n"
                                "\"InstallDir\"=\"" +
                                installDir + "\"\n\n[HKEY_LOCAL_MACHINE\\" + dirsKey +
                                "]\n\"Include Dirs\"=\"$(VCInstallDir)include\"\n")));
    // The first key spells "Software" and the second "SOFTWARE", both below the machine branch, so
    // key names have to match without regard to letter case. Only this form of the registry has
    // the str(2): prefix.
    tree.Write("wine/system.reg",
               "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
               "[Software\\\\Microsoft\\\\VisualStudio\\\\7.0] 1585000000\n"
               "\"InstallDir\"=\"" +
                   installDir + "\"\n\n[" + RegQuoted(dirsKey) +
                   "] 1585000000\n#time=1d6a1b2c3d4e5f6\n"
                   "\"Include Dirs\"=str(2):\"$(VCInstallDir)include\"\n");
    const std::vector<CRegistrySource> sources = {
        {"version 5 file as UTF-16",
         {"TALLOWMERE_REGISTRY=" + utf16, "WINEPREFIX=" + tree.Path("none")}},
        {"Wine system.reg", {"WINEPREFIX=" + tree.Path("wine")}},
    };

    CRun list = RunScan({"-w", solution, "--list-configs"});
    EXPECT_EQ(list.status, 0);
    // The names are sorted within a project, not over the whole list. p1 gives Debug-MT|Win32 and
    // Release|Win32, and p2 then adds Debug|Win32, the one name not yet there.
    EXPECT_EQ(list.out, "Debug-MT|Win32\nRelease|Win32\nDebug|Win32\n");
    EXPECT_EQ(list.err, "");

    // With -c Debug|Win32, p2 uses that configuration and p1 falls back to its first, Debug-MT, so
    // just the last name differs from the default run. There is no message, because one project
    // does have it. In Release, p1 resolves all but own.h, and p2 falls back to Debug-MT|Win32,
    // which is first by name though second in its file.
    ExpectRuns(tree, solution, "*.cpp", sources,
               {
                   {"the first configuration",
                    {},
                    "i1.h\ni2.h\na_new.h\na_debug.h\nvstd.h\nb_only.h\nc_mt.h\n",
                    ""},
                   {"a configuration only one project has",
                    {"-c", "Debug|Win32"},
                    "i1.h\ni2.h\na_new.h\na_debug.h\nvstd.h\nb_only.h\nc_debug.h\n",
                    ""},
                   {"Release", {"-c", "Release|Win32"}, "own.h\nc_mt.h\n", ""},
               });
}

}  // namespace

namespace {

// Goes on searching after the inserted text, so a replacement that contains the searched text is
// not replaced again. "@/a;@/b" with "@" replaced by "/x" becomes "/x/a;/x/b". from must not be
// empty: an empty string matches at each position, and the loop would keep growing the text.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// The results of whole searches, compared byte for byte with results files stored from an
// earlier build of the scanner, in both modes: what the scanner gives must not drift with
// how it is made faster. The stored files name the searched folder as a placeholder.
struct CStoredSearch {
    std::string name;    // the stored file is cli/testdata/NAME.MODE.xml
    std::string folder;  // what the placeholder stands for
    std::string placeholder;
    std::vector<std::string> args;  // @ stands for the folder
};

// Each search runs on one thread, on four, and on the default (every core): all must give
// the stored bytes.
void ExpectStoredResults(const CStoredSearch& search) {
    // Two modes with three job settings make six runs per search. The stored file depends on the
    // mode alone, so the three runs of a mode are also compared with each other through it.
    for (const char* mode : {"macros", "no-macros"}) {
        for (const char* jobs : {"1", "4", ""}) {
            SCOPED_TRACE(search.name + " " + mode + " jobs=" + jobs);
            std::vector<std::string> args;
            for (const std::string& arg : search.args) {
                args.push_back(ReplaceAll(arg, "@", search.folder));
            }
            args.push_back("-q");
            // The empty entry means that no --jobs option is passed at all, which leaves the
            // choice to the scanner's default.
            if (*jobs != '\0') {
                args.push_back("--jobs=" + std::string(jobs));
            }
            if (std::string(mode) == "no-macros") {
                args.push_back("--no-macros");
            }
            const std::string stored = ReadAll(std::string(TM_SOURCE_DIR) + "/cli/testdata/" +
                                               search.name + "." + mode + ".xml");
            // ReadAll gives an empty string for a missing file, so this catches a stored file that
            // is absent. ASSERT leaves this function only; a caller that loops over several
            // searches goes on with the next.
            ASSERT_FALSE(stored.empty());
            const CRun run = RunScan(args);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            // Compared as a whole first, so that a match costs one comparison, then line by line
            // for a readable first difference.
            const std::string out = ReplaceAll(run.out, search.folder, search.placeholder);
            if (out == stored) {
                continue;
            }
            std::istringstream got(out);
            std::istringstream want(stored);
            std::string gotLine;
            std::string wantLine;
            // Runs over the stored lines, so output that differs or stops early is reported at the
            // first such line, and ASSERT ends the comparison there. If every stored line matched,
            // the difference must lie after them, which is what the failure below the loop
            // reports.
            for (int line = 1; std::getline(want, wantLine); ++line) {
                std::getline(got, gotLine);
                ASSERT_EQ(gotLine, wantLine) << "line " << line;
            }
            ADD_FAILURE() << "output longer than the stored results";
        }
    }
}

TEST(StoredResultsTest, FixtureProjectsGiveTheStoredResults) {
    // Lexically normal, as the paths the scanner prints.
    const std::string fixtures = std::filesystem::path(TM_FIXTURES_DIR).lexically_normal();
    for (const std::string project : {"expat-2.2.0", "libpng-1.2.50_zlib-1.2.3", "lz4-d9c01a3d"}) {
        // GTEST_SKIP returns from the whole test, so a project missing from the fixtures also
        // leaves out those after it in the list, while the ones before it have already been
        // checked.
        if (access((fixtures + "/" + project).c_str(), R_OK) != 0) {
            GTEST_SKIP() << "fixture project missing: " << fixtures << "/" << project;
        }
        // The @ is left for ExpectStoredResults to replace. The -I value joins two directories
        // with a semicolon: the project's own folder and its lib folder.
        const std::string at = "@/" + project;
        ExpectStoredResults(
            {project,
             fixtures,
             "@FIXTURES@",
             {"-d", at, "-m", "*.c;*.h;*.cpp", "-I", at + ";" + at + "/lib", "-r"}});
    }
}

TEST(StoredResultsTest, AGeneratedTreeGivesTheStoredResults) {
    CTempTree tree;
    // The arguments shape the tree that the stored files describe, so changing one of them calls
    // for new stored files. The tree gets its own root in each run, which is why the comparison
    // uses @ROOT@.
    WriteGeneratedTree(tree.Root(), 8, 25, 12, 7);
    ExpectStoredResults({"generated",
                         tree.Root(),
                         "@ROOT@",
                         {"-d", "@/src", "-m", "*.c", "-I", "@/include;@/include/m0", "-r"}});
}

// The include graph answers over one search: main.cpp and other.cpp share b.h, which pulls
// in a cycle x.h <-> y.h; c.h and sub/d.h are not found, and a d.h lies in a searched folder.
class TallowmereScanGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The line counts matter for the cost answers. Each file counts its line breaks plus one:
        // main.cpp 4, a.h 2, b.h 3, x.h 2, y.h 3, other.cpp 2. The copy of d.h lies in extra/sub/,
        // so that adding extra/ as an include directory would resolve "sub/d.h".
        tree.Write("g/main.cpp", "#include \"a.h\"\n#include \"b.h\"\n#include \"c.h\"\n");
        tree.Write("g/a.h", "#pragma once\n");
        tree.Write("g/b.h", "#include \"a.h\"\n#include \"x.h\"\n");
        tree.Write("g/x.h", "#include \"y.h\"\n");
        tree.Write("g/y.h", "#include \"x.h\"\n#include \"sub/d.h\"\n");
        tree.Write("g/other.cpp", "#include \"b.h\"\n");
        tree.Write("g/extra/sub/d.h", "");
    }
    // A recursive, quiet search of g/ for *.cpp, with the question or format appended. The files
    // that tests save go beside g/, outside the searched folder.
    std::vector<std::string> Search(std::vector<std::string> extra) const {
        std::vector<std::string> args = {"-d", tree.Path("g"), "-m", "*.cpp", "-r", "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // The text with "G/" standing for the searched folder.
    std::string Paths(const std::string& text) const {
        // When "G/" is found, the extra step here and the one in the loop header move past both
        // characters. Expected texts must not contain "G/" in any other sense, since each
        // occurrence is replaced.
        std::string out;
        for (size_t at = 0; at < text.size(); ++at) {
            if (text.compare(at, 2, "G/") == 0) {
                out += tree.Path("g/");
                ++at;
            } else {
                out += text[at];
            }
        }
        return out;
    }

    CTempTree tree;
};

TEST_F(TallowmereScanGraphTest, AnswersWhoIncludesWhatWhyAndAtWhatCost) {
    struct CCase {
        const char* name;
        std::vector<std::string> args;
        const char* expected;
    };
    // A cost total is the file's own lines plus those of each file it reaches, counted once:
    // main.cpp is 4 + 2 + 3 + 2 + 3 = 14 and b.h is 3 + 2 + 2 + 3 = 10. x.h and y.h reach each
    // other and both come to 5. The middle column counts the top-level files that reach the file,
    // so c.h has 1 and sub/d.h has 2.
    const CCase cases[] = {
        {"why: the shortest chain per top-level file",
         {"--why", "a.h"},
         "G/main.cpp -> G/a.h\nG/other.cpp -> G/b.h -> G/a.h\n"},
        {"why: a not-found include by the end of its name",
         {"--why", "d.h"},
         "G/main.cpp -> G/b.h -> G/x.h -> G/y.h -> sub/d.h\n"
         "G/other.cpp -> G/b.h -> G/x.h -> G/y.h -> sub/d.h\n"},
        {"why: a top-level file reaches itself", {"--why", "g/other.cpp"}, "G/other.cpp\n"},
        {"included-by: sorted", {"--included-by", "a.h"}, "G/b.h\nG/main.cpp\n"},
        {"included-by: through a cycle", {"--included-by", "x.h"}, "G/b.h\nG/y.h\n"},
        {"cycles", {"--cycles"}, "G/x.h -> G/y.h -> G/x.h\n"},
        {"cost: every file, largest first, ties by path",
         {"--cost"},
         "14\t1\tG/main.cpp\n12\t1\tG/other.cpp\n10\t2\tG/b.h\n5\t2\tG/x.h\n5\t2\tG/y.h\n"
         "2\t2\tG/a.h\n0\t1\tc.h\n0\t2\tsub/d.h\n"},
        {"cost: the first N",
         {"--cost", "3"},
         "14\t1\tG/main.cpp\n12\t1\tG/other.cpp\n10\t2\tG/b.h\n"},
        {"cost=N", {"--cost=1"}, "14\t1\tG/main.cpp\n"},
        {"unfound with hints",
         {"--unfound", "--explain"},
         "sub/d.h\n  found as G/extra/sub/d.h; the include directory G/extra would resolve "
         "it\nc.h\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRun run = RunScan(Search(c.args));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, Paths(c.expected));
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(TallowmereScanGraphTest, AnswersWorkOnALoadedResultsFile) {
    // The questions need only the stored include tree, so they are put to a saved file with no
    // search options at all.
    CRun saved = RunScan(Search({"-o", tree.Path("r.xml")}));
    ASSERT_EQ(saved.status, 0);
    CRun why = RunScan({"--load", tree.Path("r.xml"), "--why", "y.h"});
    EXPECT_EQ(why.status, 0);
    EXPECT_EQ(
        why.out,
        Paths("G/main.cpp -> G/b.h -> G/x.h -> G/y.h\nG/other.cpp -> G/b.h -> G/x.h -> G/y.h\n"));
    // Line counts are not kept in the file, so every total is 0.
    CRun cost = RunScan({"--load", tree.Path("r.xml"), "--cost", "2"});
    // With all totals equal, the tie rule decides and the first two paths in order are printed.
    // The second column is still 2 for both, since it comes from the includes and not from the
    // line counts.
    EXPECT_EQ(cost.out, Paths("0\t2\tG/a.h\n0\t2\tG/b.h\n"));

    // A name that matches nothing is no error: the answer is empty, a note goes to standard error
    // and the status stays 0.
    CRun none = RunScan({"--load", tree.Path("r.xml"), "--why", "zz.h"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "tallowmere-scan: no file matches 'zz.h'\n");
}

TEST_F(TallowmereScanGraphTest, FormatsTheResults) {
    struct CCase {
        const char* format;
        const char* expected;
    };
    // The tree marks a file as a repeat within one top-level file and starts afresh for the next,
    // so other.cpp shows a.h in full. The make form leaves out headers that were not found. The
    // json and dot forms number files in the order first met, main.cpp 0 to other.cpp 7, and list
    // each include once, so b.h's own includes do not return under other.cpp.
    const CCase cases[] = {
        {"tree",
         "G/main.cpp\n  G/a.h\n  G/b.h\n    G/a.h (repeat)\n    G/x.h\n      G/y.h\n"
         "        G/x.h (repeat)\n        sub/d.h (not found)\n  c.h (not found)\n"
         "G/other.cpp\n  G/b.h\n    G/a.h\n    G/x.h\n      G/y.h\n        G/x.h (repeat)\n"
         "        sub/d.h (not found)\n"},
        {"make", "G/main.cpp: G/a.h G/b.h G/x.h G/y.h\nG/other.cpp: G/b.h G/a.h G/x.h G/y.h\n"},
        {"json",
         "{\"files\": [{\"path\": \"G/main.cpp\", \"found\": true, \"lines\": 4}, {\"path\": "
         "\"G/a.h\", \"found\": true, \"lines\": 2}, {\"path\": \"G/b.h\", \"found\": true, "
         "\"lines\": 3}, {\"path\": \"G/x.h\", \"found\": true, \"lines\": 2}, {\"path\": "
         "\"G/y.h\", \"found\": true, \"lines\": 3}, {\"path\": \"sub/d.h\", \"found\": false, "
         "\"lines\": 0}, {\"path\": \"c.h\", \"found\": false, \"lines\": 0}, {\"path\": "
         "\"G/other.cpp\", \"found\": true, \"lines\": 2}], \"includes\": [{\"from\": 0, \"to\": "
         "1}, {\"from\": 0, \"to\": 2}, {\"from\": 2, \"to\": 1}, {\"from\": 2, \"to\": 3}, "
         "{\"from\": 3, \"to\": 4}, {\"from\": 4, \"to\": 3}, {\"from\": 4, \"to\": 5}, {\"from\": "
         "0, \"to\": 6}, {\"from\": 7, \"to\": 2}], \"roots\": [0, 7]}\n"},
        {"dot",
         "digraph includes {\n  n0 [label=\"G/main.cpp\"];\n  n1 [label=\"G/a.h\"];\n"
         "  n2 [label=\"G/b.h\"];\n  n3 [label=\"G/x.h\"];\n  n4 [label=\"G/y.h\"];\n"
         "  n5 [label=\"sub/d.h\", style=dashed];\n  n6 [label=\"c.h\", style=dashed];\n"
         "  n7 [label=\"G/other.cpp\"];\n  n0 -> n1;\n  n0 -> n2;\n  n2 -> n1;\n  n2 -> n3;\n"
         "  n3 -> n4;\n  n4 -> n3;\n  n4 -> n5;\n  n0 -> n6;\n  n7 -> n2;\n}\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.format);
        CRun run = RunScan(Search({"--format", c.format}));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, Paths(c.expected));
    }
    // Leaving --format out must equal --format=xml byte for byte. The plain run also serves as the
    // reference for the saved file below.
    CRun plain = RunScan(Search({}));
    CRun xml = RunScan(Search({"--format=xml"}));
    EXPECT_EQ(xml.out, plain.out);
    EXPECT_EQ(xml.out.rfind(kHead, 0), 0u);
    // -o still saves the results file; the format goes to standard output.
    CRun both = RunScan(Search({"--format", "make", "-o", tree.Path("r.xml")}));
    EXPECT_EQ(both.out.rfind(Paths("G/main.cpp: "), 0), 0u);
    EXPECT_EQ(ReadAll(tree.Path("r.xml")), plain.out);
}

TEST_F(TallowmereScanGraphTest, DiffAgainstAnEarlierResultsFile) {
    // The earlier results are made with extra/ as an include directory, so "sub/d.h" is resolved
    // in them while c.h is still missing. Repeating the same search must give an empty comparison,
    // even though c.h is unfound on both sides.
    CRun saved = RunScan(Search({"-I", tree.Path("g/extra"), "-o", tree.Path("old.xml")}));
    ASSERT_EQ(saved.status, 0);
    CRun same = RunScan(Search({"-I", tree.Path("g/extra"), "--diff", tree.Path("old.xml")}));
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, "");

    // Two things change at once: c.h now exists, and extra/ is no longer given. The "!" line names
    // sub/d.h, which was found before and is not any more. Each change also appears as a pair of
    // include lines, "+" for the new target and "-" for the old one, and c.h gets no "!" because
    // it went the other way.
    tree.Write("g/c.h", "");
    CRun changed = RunScan(Search({"--diff", tree.Path("old.xml")}));
    EXPECT_EQ(changed.status, 0);
    EXPECT_EQ(changed.out, Paths("! sub/d.h\n+ G/main.cpp -> G/c.h\n+ G/y.h -> sub/d.h\n"
                                 "- G/main.cpp -> c.h\n- G/y.h -> G/extra/sub/d.h\n"));

    // A comparison file that cannot be read makes the run fail with status 1 and nothing on
    // standard output. The message puts the path before the usual sentence, so it is clear which
    // file is meant.
    CRun unreadable = RunScan(Search({"--diff", tree.Path("none.xml")}));
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.out, "");
    EXPECT_EQ(unreadable.err, "tallowmere-scan: " + tree.Path("none.xml") +
                                  ": The selected file is not a valid search results file.\n");
}

}  // namespace
