// Running one search for the command line: the engine on its worker thread, progress on a
// terminal, and Ctrl+C.
//
// SIGINT is the Stop button: the file being read is finished, nothing new is begun, and the
// top-level files finished so far are the result. A second SIGINT ends the program at once.
// Not here: choosing the source, writing the output.
#pragma once

#include <cstdio>
#include <functional>
#include <vector>

class CIncludeNode;
class CSearchJob;
class CSearchSource;

struct CSearchRunResult {
    int startError = 0;        // nonzero: the worker could not be started
    bool interrupted = false;  // stopped by SIGINT
    int filesProcessed = 0;
    std::vector<CIncludeNode*> roots;  // in the order the engine finished them; job owns them
};

// True once SIGINT has arrived during or after a search; the output is still written whole.
bool InterruptRequested();

// Runs a search of source over job (whose allNodes receives the nodes). With progress set,
// an updating line and a final summary go to progress (a terminal). onRoot, when set, is
// given each finished top-level file as it is added to the result, on the calling thread.
CSearchRunResult RunSearch(CSearchJob& job, CSearchSource& source, int mode, FILE* progress,
                           const std::function<void(CIncludeNode*)>& onRoot = {});
