// Preprocesses arbitrary bytes in the compiler-exact mode: as a top-level file, as a header
// a top-level file includes twice (quoted and angled), and as the predefined-macros text of
// the invocation, in C or C++, on a thread with the search worker's stack size. The top-level
// files are scanned twice in a row, once answering includes from the records of earlier
// top-level files and once reading everything; the two runs must leave the same graph. A third
// run reads every file in pieces of 1 to 16 bytes (the second byte chooses) and must leave it
// too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_work_directory.h"
#include "platform/thread.h"
#include "scan/char_source.h"
#include "scan/compiler_invocation.h"
#include "scan/exact_scanner.h"
#include "scan/include_node.h"

namespace {

constexpr size_t kWorkerStack = 1 << 20;

// A scratch directory for the process, removed at exit: the input, top-level files including
// it, and a few headers the input may name.
const std::string& ScratchDirectory() {
    static const std::string directory = [] {
        std::string dir = FuzzWorkDirectory("fuzz_exact_pp");
        const char* top = "#include \"input.h\"\n#include <input.h>\n#include \"a.h\"\n";
        WriteFuzzFile(dir + "/top.c", top);
        WriteFuzzFile(dir + "/top.cpp", top);
        WriteFuzzFile(dir + "/a.h", "#define FROM_A 1\n#include \"b.h\"\n");
        WriteFuzzFile(dir + "/b.h", "#if FROM_A\n#include_next <a.h>\n#endif\n");
        return dir;
    }();
    return directory;
}

// Every node in the order made, with what it holds and its children by that order.
std::string Dump(const CNodeStore& nodes) {
    std::map<const CIncludeNode*, size_t> index;
    for (const CIncludeNode* node : nodes) {
        index.emplace(node, index.size());
    }
    std::string out;
    for (const CIncludeNode* node : nodes) {
        out += node->path + (node->notFound ? " missing " : " ") + std::to_string(node->lines);
        for (const CIncludeNode* child : node->children) {
            out += " " + std::to_string(index[child]);
        }
        out += "\n";
    }
    return out;
}

std::string Scan(const std::string& dir, const std::string& predefined, int language,
                 bool reuseIncludes) {
    CSearchJob job;
    job.parseMacros = PARSE_EXACT;
    {
        // Small limits: an input that includes itself twice grows exponentially until they
        // stop it, and the fuzzer finds such inputs at once.
        CExactLimits limits;
        limits.rereads = 300;
        limits.directives = 300'000;
        limits.tokens = 1u << 16;
        limits.reuseIncludes = reuseIncludes;
        CExactScanner scanner(&job, nullptr, limits);
        {
            auto invocation = std::make_shared<CCompilerInvocation>();
            invocation->workingDirectory = dir;
            invocation->quoteDirs = {"."};
            invocation->includeDirs = {dir, "inc", dir + "/"};
            invocation->systemDirs = {dir};
            invocation->macroOperations = {{false, "FUZZ"},
                                           {false, "LEVEL=2"},
                                           {false, "BAD=(("},
                                           {false, "F(x)=x##x"},
                                           {true, "LEVEL"}};
            invocation->imacrosFiles = {"a.h"};
            invocation->includeFiles = {"b.h", "missing.h"};
            invocation->readStdcPredef = true;
            invocation->language = language == 0 ? ESourceLanguage::C : ESourceLanguage::Cxx;
            invocation->predefinedMacros = predefined;
            CPreprocessorSettings settings;
            settings.invocation = invocation;
            const char* top = language == 0 ? "/top.c" : "/top.cpp";
            for (const char* root : {"/input.h", top, top}) {
                scanner.Configure(settings);
                (void)scanner.ScanRoot(dir + root, &job.allNodes, nullptr);
            }
        }
    }
    std::string dump = Dump(job.allNodes) + std::to_string(job.errorDirectives);
    for (const CUnreadableEntry& entry : job.unreadable) {
        dump += "\n" + entry.path + ": " + entry.reason;
    }
    return dump;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = ScratchDirectory();
    if (!WriteFuzzFile(dir + "/input.h",
                       std::string_view(reinterpret_cast<const char*>(data), size))) {
        return 0;
    }
    const std::string predefined(reinterpret_cast<const char*>(data), size < 256 ? size : 256);
    platform::CThread worker;
    // The language from the first byte: C and C++ split raw strings and digit separators
    // apart, and one language per input keeps the worst inputs within the time limit.
    const int language = size > 0 ? data[0] & 1 : 0;
    if (worker.Start(kWorkerStack, [&] {
            const std::string read = Scan(dir, predefined, language, false);
            if (Scan(dir, predefined, language, true) != read) {
                std::fprintf(stderr, "includes answered from records differ from reading\n");
                std::abort();
            }
            CReadLimits pieces;
            pieces.wholeUpTo = 0;
            pieces.piece = 1 + (size > 1 ? data[1] % 16 : 0);
            SetReadLimits(pieces);
            const std::string inPieces = Scan(dir, predefined, language, false);
            SetReadLimits(CReadLimits());
            if (inPieces != read) {
                std::fprintf(stderr, "files read in pieces differ from files read whole\n");
                std::abort();
            }
        }) != 0) {
        return 0;
    }
    worker.Join();
    return 0;
}
