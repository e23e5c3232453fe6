// Scans arbitrary bytes as a top-level file and as a header included by one, in plain and
// in macro mode, on a thread with the search worker's stack size.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/thread.h"
#include "scan/file_scanner.h"
#include "scan/include_node.h"

namespace {

constexpr size_t kWorkerStack = 1 << 20;

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

bool WriteText(const std::string& path, const std::string& text) {
    return WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

const char* const kScratchFiles[] = {"/input.h", "/top.c", "/a.h", "/b.h"};

// Kept in a plain array: the exit handler runs after static strings are destroyed.
char g_scratch[64] = "/tmp/tm_scan_fuzz_XXXXXX";

void RemoveScratchDirectory() {
    for (const char* name : kScratchFiles) {
        ::unlink((std::string(g_scratch) + name).c_str());
    }
    ::rmdir(g_scratch);
}

// A scratch directory for the process, removed at exit: the input, a top-level file
// including it, and a few headers the input may name.
const std::string& ScratchDirectory() {
    static const std::string directory = [] {
        if (::mkdtemp(g_scratch) == nullptr) {
            return std::string("/tmp");
        }
        std::atexit(RemoveScratchDirectory);
        std::string dir = g_scratch;
        WriteText(dir + "/top.c", "#include \"input.h\"\n#include <input.h>\n");
        WriteText(dir + "/a.h", "#define FROM_A 1\n#include \"b.h\"\n");
        WriteText(dir + "/b.h", "#if FROM_A\n#include \"a.h\"\n#endif\n");
        return dir;
    }();
    return directory;
}

void ScanBoth(const std::string& dir, int parseMacros) {
    CSearchJob job;
    job.parseMacros = parseMacros;
    {
        CFileScanner scanner(&job);
        CPreprocessorSettings settings;
        settings.includeDirs = {dir, "inc", dir + "/"};
        settings.defines = {"FUZZ", "LEVEL=2", "BAD=(("};
        settings.baseDir = dir;
        for (const char* root : {"/input.h", "/top.c"}) {
            scanner.Configure(settings);
            (void)scanner.ScanRoot(dir + root, &job.allNodes, nullptr);
        }
    }
    for (CIncludeNode* node : job.allNodes) {
        delete node;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = ScratchDirectory();
    if (!WriteFile(dir + "/input.h", data, size)) {
        return 0;
    }
    platform::CThread worker;
    if (worker.Start(kWorkerStack, [&dir] {
            ScanBoth(dir, 0);
            ScanBoth(dir, 1);
        }) != 0) {
        return 0;
    }
    worker.Join();
    return 0;
}
