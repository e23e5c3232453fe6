// Scans arbitrary bytes as a top-level file and as a header included by one, in plain and
// in macro mode, on a thread with the search worker's stack size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_work_directory.h"
#include "platform/thread.h"
#include "scan/file_scanner.h"
#include "scan/include_node.h"

namespace {

constexpr size_t kWorkerStack = 1 << 20;

// A scratch directory for the process, removed at exit: the input, a top-level file
// including it, and a few headers the input may name.
const std::string& ScratchDirectory() {
    static const std::string directory = [] {
        std::string dir = FuzzWorkDirectory("fuzz_scan");
        WriteFuzzFile(dir + "/top.c", "#include \"input.h\"\n#include <input.h>\n");
        WriteFuzzFile(dir + "/a.h", "#define FROM_A 1\n#include \"b.h\"\n");
        WriteFuzzFile(dir + "/b.h", "#if FROM_A\n#include \"a.h\"\n#endif\n");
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = ScratchDirectory();
    if (!WriteFuzzFile(dir + "/input.h",
                       std::string_view(reinterpret_cast<const char*>(data), size))) {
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
