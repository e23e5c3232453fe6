// Scans arbitrary bytes in macro mode twice, once taking directives from their runs'
// summaries and once reading every directive token by token, and aborts when the two give
// different graphs, line counts, include lines or results. The bytes are read as a top-level
// file and as a header that a top-level file includes twice, beside headers that define and
// test names of their own.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/cached_disk.h"
#include "platform/memory_disk.h"
#include "scan/file_scanner.h"
#include "scan/include_node.h"

namespace {

std::string Scan(std::string_view input, bool useSummaries) {
    platform::CMemoryDisk memory;
    memory.AddFile("/f/input.h", input);
    memory.AddFile("/f/top.c",
                   "#define FROM_TOP 1\n#include \"input.h\"\n#include \"a.h\"\n"
                   "#include <input.h>\n#ifndef FROM_A\n#include \"b.h\"\n#endif\n");
    memory.AddFile("/f/a.h", "#define FROM_A 2\n#include \"b.h\"\n#undef FROM_TOP\n");
    memory.AddFile("/f/b.h",
                   "#if FROM_A\n#include \"a.h\"\n#else\n#define FROM_B FROM_A\n#endif\n");
    platform::CCachedDisk disk(memory);
    CSearchJob job;
    job.parseMacros = PARSE_MACROS;
    std::string dump;
    {
        CFileScanner scanner(&job, &disk);
        scanner.SetUseSummaries(useSummaries);
        CPreprocessorSettings settings;
        settings.includeDirs = {"/f"};
        settings.defines = {"FUZZ", "LEVEL=2", "EMPTY="};
        for (const char* root : {"/f/input.h", "/f/top.c", "/f/input.h"}) {
            scanner.Configure(settings);
            dump += std::to_string(scanner.ScanRoot(root, &job.allNodes, nullptr)) + '\n';
        }
    }
    for (const CIncludeNode* node : job.allNodes) {
        dump += node->path + ' ' + std::to_string(node->lines) + (node->notFound ? " -" : "");
        for (size_t i = 0; i < node->children.size(); ++i) {
            dump += ' ' + node->children[i]->path + ':' + std::to_string(node->IncludeLine(i));
        }
        dump += '\n';
    }
    return dump;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (Scan(input, true) != Scan(input, false)) {
        std::abort();
    }
    return 0;
}
