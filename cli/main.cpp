// tallowmere-scan: the search engine on the command line. Writes the results file of a
// directory or workspace search (or of a results file it loads) to standard output or a
// file, in another format, or instead an answer about the include graph (the unresolved
// include names, why a file is included, who includes it, what files cost, cycles, the
// changes since an earlier results file).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cli/scan_options.h"
#include "cli/scan_run.h"
#include "cli/unfound_names.h"
#include "results/graph_formats.h"
#include "results/results_file.h"
#include "scan/directory_search_source.h"
#include "scan/include_graph.h"
#include "scan/include_node.h"
#include "scan/search_job.h"
#include "scan/unfound_candidates.h"
#include "workspace/compile_database.h"
#include "workspace/compiler_builtins.h"
#include "workspace/workspace_loading.h"
#include "workspace/workspace_model.h"
#include "workspace/workspace_search_source.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUnfound = 3;
constexpr int kExitInterrupted = 130;

const char kProgram[] = "tallowmere-scan";
const char kNoFileMatchedMessage[] = "No file matched the masks.";

// Owns every result node through the job's store, as the document does.
class CResultOwner {
public:
    CSearchJob job;
    std::vector<CIncludeNode*> roots;
    // Writes the results file while the search runs, when -o names a file it can write so.
    std::unique_ptr<CResultsSaver> saver;
    // Where a directory search looked: its folders and include directories, for hints.
    std::vector<std::string> searchedFolders;
};

void PrintLine(FILE* stream, const std::string& text) {
    fprintf(stream, "%s\n", text.c_str());
}

int UsageError(const std::string& message) {
    fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    return kExitUsage;
}

bool WriteText(FILE* stream, const std::string& text) {
    return fwrite(text.data(), 1, text.size(), stream) == text.size() && fflush(stream) == 0;
}

// One warning line for each of the first entries that could not be read, then the count of
// the rest, so a tree full of unreadable folders cannot flood the terminal.
void PrintUnreadable(const std::vector<CUnreadableEntry>& entries) {
    constexpr size_t kShown = 20;
    for (size_t i = 0; i < entries.size() && i < kShown; ++i) {
        fprintf(stderr, "%s: warning: cannot read %s: %s\n", kProgram, entries[i].path.c_str(),
                entries[i].reason.c_str());
    }
    if (entries.size() > kShown) {
        fprintf(stderr, "%s: warning: %zu more entries could not be read\n", kProgram,
                entries.size() - kShown);
    }
}

// A search over the directory or workspace the options name. Returns an exit status when
// the program must end here, or -1 to go on to the output.
int Search(const CScanOptions& options, CResultOwner& result, bool& interrupted) {
    std::unique_ptr<CWorkspace> workspace;
    std::unique_ptr<CSearchSource> source;
    if (options.hasCompileCommands) {
        std::unique_ptr<CProgramRunner> runner = MakeSystemProgramRunner();
        auto database = std::make_unique<CCompileDatabase>(runner.get(), options.queryDrivers);
        if (database->Load(options.compileCommands) != 0) {
            fprintf(stderr, "%s: %s\n", kProgram, database->Error().c_str());
            return kExitFailure;
        }
        workspace = std::move(database);
    } else if (options.hasWorkspace) {
        std::vector<std::string> messages;
        workspace = LoadWorkspaceFile(options.workspace, messages, options.queryDrivers,
                                      options.letterCase != CLetterCase::kExact);
        if (!workspace) {
            for (const std::string& message : messages) {
                PrintLine(stderr, message);
            }
            return kExitFailure;
        }
    }
    if (workspace) {
        for (const std::string& project : workspace->unreadableProjects) {
            fprintf(stderr, "%s: cannot read the project '%s'\n", kProgram, project.c_str());
        }
        for (const std::string& warning : workspace->warnings) {
            fprintf(stderr, "%s: warning: %s\n", kProgram, warning.c_str());
        }
        std::vector<std::string> offered = OfferedConfigurations(*workspace);
        if (options.listConfigs) {
            for (const std::string& name : offered) {
                PrintLine(stdout, name);
            }
            return fflush(stdout) == 0 ? kExitOk : kExitFailure;
        }
        std::string configuration = offered.empty() ? std::string() : offered.front();
        if (options.hasConfig) {
            configuration = options.config;
            if (!HasConfiguration(*workspace, configuration)) {
                fprintf(stderr,
                        "%s: no project has the configuration '%s'; each project is searched "
                        "in its first configuration\n",
                        kProgram, configuration.c_str());
            }
        }
        auto workspaceSource = std::make_unique<CWorkspaceSearchSource>();
        // Every entry of a database is compiled, whatever its name ends with.
        const bool everyEntry = options.hasCompileCommands && options.masks.empty();
        workspaceSource->Init(workspace.get(), everyEntry ? "*" : options.masks, configuration);
        workspaceSource->SetCompilerMacros(options.compilerMacros);
        source = std::move(workspaceSource);
    } else {
        auto directorySource = std::make_unique<CDirectorySearchSource>();
        directorySource->Setup(options.directories, options.masks, options.includes,
                               options.recurse);
        source = std::move(directorySource);
    }
    auto* directorySource = dynamic_cast<CDirectorySearchSource*>(source.get());

    if (options.letterCase != CLetterCase::kDefault) {
        source->SetIgnoreCase(options.letterCase == CLetterCase::kIgnore);
    }

    FILE* progress = !options.quiet && isatty(STDERR_FILENO) ? stderr : nullptr;
    result.job.jobs = options.jobs > 0
                          ? options.jobs
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::function<void(CIncludeNode*)> onRoot;
    if (options.hasOutput) {
        result.saver = CResultsSaver::Begin(options.output, result.job.jobs);
        if (result.saver) {
            onRoot = [&result](CIncludeNode* root) { result.saver->Add(root); };
        }
    }
    CSearchRunResult run = RunSearch(result.job, *source, SearchMode(options), progress, onRoot);
    if (run.startError != 0) {
        result.saver.reset();
        fprintf(stderr, "%s: cannot start the search (error %d)\n", kProgram, run.startError);
        return kExitFailure;
    }
    result.roots = std::move(run.roots);
    interrupted = run.interrupted;
    PrintUnreadable(result.job.unreadable);
    if (result.roots.empty() && !interrupted) {
        PrintLine(stderr, kNoFileMatchedMessage);
    }
    if (directorySource) {
        result.searchedFolders = directorySource->GetExpandedDirectories();
        const std::vector<std::string>& includeDirs = directorySource->GetSettings().includeDirs;
        result.searchedFolders.insert(result.searchedFolders.end(), includeDirs.begin(),
                                      includeDirs.end());
    }
    return -1;
}

std::string JoinPaths(const CIncludeGraph& graph, const std::vector<int>& files) {
    std::string line;
    for (int file : files) {
        if (!line.empty()) {
            line += " -> ";
        }
        line += graph.File(file).path;
    }
    return line;
}

std::string SortedLines(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

std::vector<int> MatchesOrNote(const CIncludeGraph& graph, const std::string& name) {
    std::vector<int> matches = MatchingFiles(graph, name);
    if (matches.empty()) {
        fprintf(stderr, "%s: no file matches '%s'\n", kProgram, name.c_str());
    }
    return matches;
}

// Each unresolved name, then its hints: a file of that name found in the result or under
// the folders the search looked in, and the include directory that would find it.
std::string UnfoundText(const std::vector<std::string>& unfound, const CResultOwner& result,
                        bool explain) {
    std::string text;
    if (!explain) {
        for (const std::string& name : unfound) {
            text += name + '\n';
        }
        return text;
    }
    const CIncludeGraph graph(result.roots);
    const std::vector<CIncludeProblem> problems =
        FindProblems(graph, FindFilesNamedLike(result.searchedFolders, unfound));
    std::unordered_map<std::string, const CIncludeProblem*> problemOf;
    for (const CIncludeProblem& problem : problems) {
        problemOf.emplace(graph.File(problem.file).path, &problem);
    }
    for (const std::string& name : unfound) {
        text += name + '\n';
        auto problem = problemOf.find(name);
        if (problem == problemOf.end()) {
            continue;
        }
        for (const std::string& candidate : problem->second->candidates) {
            text += "  found as " + candidate + "; the include directory " +
                    ResolvingDirectory(candidate, name) + " would resolve it\n";
        }
    }
    return text;
}

// The text of the answer the options ask for. False (with the message printed) when the
// earlier results file of --diff cannot be read.
bool AnswerText(const CScanOptions& options, const CResultOwner& result,
                const std::vector<std::string>& unfound, std::string& text) {
    using CAnswer = CScanOptions::CAnswer;
    if (options.unfound) {
        text = UnfoundText(unfound, result, options.explain);
        return true;
    }
    const CIncludeGraph graph(result.roots);
    std::vector<std::string> lines;
    switch (options.answer) {
        case CAnswer::kWhy:
            for (const std::vector<int>& chain :
                 WhyIncluded(graph, MatchesOrNote(graph, options.answerName))) {
                text += JoinPaths(graph, chain) + '\n';
            }
            return true;
        case CAnswer::kIncludedBy:
            for (int file : IncludersOf(graph, MatchesOrNote(graph, options.answerName))) {
                lines.push_back(graph.File(file).path);
            }
            text = SortedLines(std::move(lines));
            return true;
        case CAnswer::kCycles:
            for (const std::vector<int>& cycle : FindCycles(graph)) {
                lines.push_back(JoinPaths(graph, cycle));
            }
            text = SortedLines(std::move(lines));
            return true;
        case CAnswer::kCost: {
            const std::vector<CFileCost> costs = ComputeCosts(graph);
            for (int file : LargestTotals(graph, costs, options.costCount)) {
                const CFileCost& cost = costs[static_cast<size_t>(file)];
                text += std::to_string(cost.totalLines) + '\t' + std::to_string(cost.roots) + '\t' +
                        graph.File(file).path + '\n';
            }
            return true;
        }
        case CAnswer::kDiff: {
            CResultOwner before;
            if (!LoadResultsFile(options.answerName, before.roots, before.job.allNodes)) {
                fprintf(stderr, "%s: %s: %s\n", kProgram, options.answerName.c_str(),
                        kInvalidResultsFileMessage);
                return false;
            }
            text = FormatDiff(CompareResults(graph, CIncludeGraph(before.roots)));
            return true;
        }
        case CAnswer::kNone:
            break;
    }
    return true;
}

std::string FormattedResults(const CScanOptions& options, const std::vector<CIncludeNode*>& roots) {
    using CFormat = CScanOptions::CFormat;
    switch (options.format) {
        case CFormat::kJson:
            return FormatJson(CIncludeGraph(roots));
        case CFormat::kDot:
            return FormatDot(CIncludeGraph(roots));
        case CFormat::kMake:
            return FormatMake(roots);
        case CFormat::kTree:
            return FormatTree(roots);
        case CFormat::kXml:
            break;
    }
    return FormatResults(roots);
}

bool PrintsAnswer(const CScanOptions& options) {
    return options.unfound || options.answer != CScanOptions::CAnswer::kNone;
}

// Writes the results file, the answer or the other format where the options say.
bool WriteOutput(const CScanOptions& options, const CResultOwner& result,
                 const std::vector<std::string>& unfound) {
    // A save that failed during the search is tried again whole, which also says why.
    if (options.hasOutput && !(result.saver && result.saver->Finish())) {
        errno = 0;
        if (!SaveResultsFile(options.output, result.roots, result.job.jobs)) {
            int reason = errno;
            fprintf(stderr, "%s: cannot write the results file '%s'%s%s\n", kProgram,
                    options.output.c_str(), reason != 0 ? ": " : "",
                    reason != 0 ? strerror(reason) : "");
            return false;
        }
    }
    bool ok = true;
    if (PrintsAnswer(options)) {
        std::string text;
        if (!AnswerText(options, result, unfound, text)) {
            return false;
        }
        ok = WriteText(stdout, text);
    } else if (options.format != CScanOptions::CFormat::kXml) {
        ok = WriteText(stdout, FormattedResults(options, result.roots));
    } else if (!options.hasOutput) {
        ok = WriteResultsToDescriptor(STDOUT_FILENO, result.roots, result.job.jobs);
    }
    if (!ok) {
        fprintf(stderr, "%s: cannot write to standard output\n", kProgram);
    }
    return ok;
}

int Main(int argc, char** argv) {
    // A closed pipe on standard output, or a write past the file-size limit, is a write error
    // to report, not a silent death that leaves a partial file behind.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);

    CScanOptions options;
    std::string error;
    CParseOutcome outcome =
        ParseScanArguments(std::vector<std::string>(argv + 1, argv + argc), options, error);
    switch (outcome) {
        case CParseOutcome::kError:
            return UsageError(error);
        case CParseOutcome::kHelp:
            return WriteText(stdout, ScanUsageText()) ? kExitOk : kExitFailure;
        case CParseOutcome::kVersion:
            return WriteText(stdout, std::string(kProgram) + " " + TM_VERSION + "\n")
                       ? kExitOk
                       : kExitFailure;
        case CParseOutcome::kRun:
            break;
    }

    // The results live until the process ends and are left to the system then: taking a
    // graph of millions of nodes apart one node at a time is a noticeable share of a large
    // run. They stay reachable through this pointer, so leak checkers do not count them.
    static CResultOwner* const owner = new CResultOwner;
    CResultOwner& result = *owner;
    bool interrupted = false;
    if (options.hasLoad) {
        bool incomplete = false;
        if (!LoadResultsFile(options.load, result.roots, result.job.allNodes, &incomplete)) {
            PrintLine(stderr, kInvalidResultsFileMessage);
            return kExitFailure;
        }
        if (incomplete) {
            fprintf(stderr,
                    "%s: the results file '%s' is incomplete: it ends before the end of the "
                    "results; what it holds was loaded\n",
                    kProgram, options.load.c_str());
        }
    } else {
        int status = Search(options, result, interrupted);
        if (status >= 0) {
            return status;
        }
    }

    std::vector<std::string> unfound;
    if (options.unfound || options.failOnUnfound) {
        unfound = CollectUnfoundNames(result.roots);
    }
    if (!WriteOutput(options, result, unfound)) {
        return kExitFailure;
    }
    if (interrupted || InterruptRequested()) {
        return kExitInterrupted;
    }
    if (options.failOnUnfound && !unfound.empty()) {
        return kExitUnfound;
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    return Main(argc, argv);
}
