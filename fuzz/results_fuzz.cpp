// Loads arbitrary bytes as a results file, writes what was loaded and loads that again: the
// second load must accept the file and give the same top-level files. (The graphs below
// may differ: a link back to a top-level node comes back as a node of its own.)
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "results/results_file.h"
#include "scan/include_node.h"

namespace {

struct CLoaded {
    ~CLoaded() {
        for (CIncludeNode* node : allNodes) {
            delete node;
        }
    }
    std::vector<CIncludeNode*> roots;
    std::list<CIncludeNode*> allNodes;
};

// The bytes behind a path that needs no disk.
class CMemoryFile {
public:
    CMemoryFile() : m_fd(memfd_create("results_fuzz", 0)) {}
    ~CMemoryFile() { close(m_fd); }
    std::string Fill(const void* data, size_t size) {
        if (ftruncate(m_fd, 0) != 0 || pwrite(m_fd, data, size, 0) != static_cast<ssize_t>(size)) {
            __builtin_trap();
        }
        return "/proc/self/fd/" + std::to_string(m_fd);
    }

private:
    int m_fd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CMemoryFile file;
    CLoaded first;
    if (!LoadResultsFile(file.Fill(data, size), first.roots, first.allNodes)) {
        if (!first.roots.empty() || !first.allNodes.empty()) {
            __builtin_trap();  // a rejected file adds nothing
        }
        return 0;
    }
    std::string written = FormatResults(first.roots);
    CLoaded second;
    if (!LoadResultsFile(file.Fill(written.data(), written.size()), second.roots,
                         second.allNodes)) {
        __builtin_trap();
    }
    if (second.roots.size() != first.roots.size()) {
        __builtin_trap();
    }
    for (size_t i = 0; i < first.roots.size(); ++i) {
        if (second.roots[i]->path != first.roots[i]->path ||
            second.roots[i]->notFound != first.roots[i]->notFound) {
            __builtin_trap();
        }
    }
    return 0;
}
