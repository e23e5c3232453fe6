// tallowmere-scan: the search engine on the command line. Writes the results file of a
// directory or workspace search (or of a results file it loads) to standard output or a
// file, or the unresolved include names instead.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/scan_options.h"
#include "cli/scan_run.h"
#include "cli/unfound_names.h"
#include "results/results_file.h"
#include "scan/directory_search_source.h"
#include "scan/include_node.h"
#include "scan/search_job.h"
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

// Owns every result node through the job's list, as the document does.
class CResultOwner {
public:
    ~CResultOwner() {
        for (CIncludeNode* node : job.allNodes) {
            delete node;
        }
        job.allNodes.clear();
    }
    CSearchJob job;
    std::vector<CIncludeNode*> roots;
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
    if (options.hasWorkspace) {
        std::vector<std::string> messages;
        workspace = LoadWorkspaceFile(options.workspace, messages);
        if (!workspace) {
            for (const std::string& message : messages) {
                PrintLine(stderr, message);
            }
            return kExitFailure;
        }
        for (const std::string& project : workspace->unreadableProjects) {
            fprintf(stderr, "%s: cannot read the project '%s'\n", kProgram, project.c_str());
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
        workspaceSource->Init(workspace.get(), options.masks, configuration);
        workspaceSource->SetCompilerMacros(options.compilerMacros);
        source = std::move(workspaceSource);
    } else {
        auto directorySource = std::make_unique<CDirectorySearchSource>();
        directorySource->Setup(options.directories, options.masks, options.includes,
                               options.recurse);
        source = std::move(directorySource);
    }

    if (options.letterCase != CLetterCase::kDefault) {
        source->SetIgnoreCase(options.letterCase == CLetterCase::kIgnore);
    }

    FILE* progress = !options.quiet && isatty(STDERR_FILENO) ? stderr : nullptr;
    CSearchRunResult run = RunSearch(result.job, *source, options.parseMacros, progress);
    if (run.startError != 0) {
        fprintf(stderr, "%s: cannot start the search (error %d)\n", kProgram, run.startError);
        return kExitFailure;
    }
    result.roots = std::move(run.roots);
    interrupted = run.interrupted;
    PrintUnreadable(result.job.unreadable);
    if (result.roots.empty() && !interrupted) {
        PrintLine(stderr, kNoFileMatchedMessage);
    }
    return -1;
}

// Writes the results file (or the unfound names) where the options say.
bool WriteOutput(const CScanOptions& options, const std::vector<CIncludeNode*>& roots,
                 const std::vector<std::string>& unfound) {
    if (options.hasOutput && !SaveResultsFile(options.output, roots)) {
        fprintf(stderr, "%s: cannot write the results file '%s'\n", kProgram,
                options.output.c_str());
        return false;
    }
    bool ok = true;
    if (options.unfound) {
        std::string text;
        for (const std::string& name : unfound) {
            text += name;
            text += '\n';
        }
        ok = WriteText(stdout, text);
    } else if (!options.hasOutput) {
        ok = WriteResultsToDescriptor(STDOUT_FILENO, roots);
    }
    if (!ok) {
        fprintf(stderr, "%s: cannot write to standard output\n", kProgram);
    }
    return ok;
}

int Main(int argc, char** argv) {
    // A closed pipe on standard output is a write error to report, not a silent death.
    signal(SIGPIPE, SIG_IGN);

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

    CResultOwner result;
    bool interrupted = false;
    if (options.hasLoad) {
        if (!LoadResultsFile(options.load, result.roots, result.job.allNodes)) {
            PrintLine(stderr, kInvalidResultsFileMessage);
            return kExitFailure;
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
    if (!WriteOutput(options, result.roots, unfound)) {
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
