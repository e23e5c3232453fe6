// A generated source tree for comparing whole search results: headers in modules that
// include each other through quoted and angle includes, guards, valued macros, #if
// arithmetic, #elif/#else chains, #undef, unfound names, cycles and self-includes, with
// directive look-alikes in comments and strings between them. Deterministic for a given
// size and seed, so stored results can be compared with a fresh search.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text_testutil.h"

// What WriteGeneratedTree hands back: the files to start a search from, and how many headers went
// under include. src/local.h is counted in neither, although each source includes it.
struct CGeneratedTree {
    std::vector<std::string> sources;  // relative to the root, in writing order
    int headers = 0;
};

// Advances state by one linear congruential step, where unsigned overflow wraps modulo 2^32, and
// drops the low eight bits, which repeat with short periods in such a generator. State 0 becomes
// 1013904223 and returns 3960563.
inline uint32_t GeneratedTreeRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Writes modules x headersPerModule headers under root/include and sources under root/src.
inline CGeneratedTree WriteGeneratedTree(const std::string& root, int modules, int headersPerModule,
                                         int sources, uint32_t seed) {
    namespace fs = std::filesystem;
    CGeneratedTree tree;
    uint32_t state = seed;
    // Gives a number from 0 to below - 1. The modulus must not be zero, so asking for sources
    // needs at least one module and one header per module.
    auto next = [&state](uint32_t below) { return GeneratedTreeRandom(state) % below; };
    auto header = [](int module, int index) { return Concat("m", module, "/h", index, ".h"); };
    auto write = [&root](const std::string& relative, const std::string& text) {
        const fs::path path = fs::path(root) / relative;
        // An output stream does not create directories, so they must exist first. Binary mode
        // keeps the newlines untranslated.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    };
    for (int module = 0; module < modules; ++module) {
        for (int index = 0; index < headersPerModule; ++index) {
            const std::string guard = Concat("M", module, "_H", index);
            // The guard macro doubles as a value from 0 to 4, which case 0 below tests.
            std::string text =
                "#ifndef " + guard + "\n#define " + guard + " " + std::to_string(next(5)) + "\n";
            const int includes = static_cast<int>(next(4));
            for (int i = 0; i < includes; ++i) {
                const int target = static_cast<int>(next(headersPerModule));
                switch (next(10)) {
                    case 0:
                        // A guard value of 3 or 4 takes the quoted include; 0 to 2 leaves the
                        // choice to FEATURE_, which a source may define and case 3 may undefine.
                        text += "#if " + guard + " > 2\n#include \"h" + std::to_string(target) +
                                ".h\"\n#elif defined(FEATURE_" + std::to_string(next(3)) +
                                ")\n#include \"missing_" + std::to_string(next(4)) +
                                ".h\"\n#else\n#include <" +
                                header(static_cast<int>(next(modules)), target) + ">\n#endif\n";
                        break;
                    case 1:
                        text += "/* #include \"h" + std::to_string(target) + ".h\" */\n";
                        text += "const char* s" + std::to_string(i) + " = \"#include <x.h>\";\n";
                        break;
                    case 2:
                        // With k drawn from 0 to 8 the level is 2k + 1, so the unfound include is
                        // active for k = 0, 3 and 6, where the level is 1, 7 and 13.
                        text += "#define LEVEL_" + std::to_string(module) + " (" +
                                std::to_string(next(9)) + " * 2 + 1)\n#if LEVEL_" +
                                std::to_string(module) + " % 3 == 1\n#include <nowhere/n" +
                                std::to_string(next(3)) + ".h>\n#endif\n";
                        break;
                    case 3:
                        text += "#undef FEATURE_" + std::to_string(next(3)) + "\n";
                        break;
                    case 4:
                        // Names the header itself, with blanks around the #. The guard is defined
                        // by then, so a second reading is empty.
                        text += "  #  include \"h" + std::to_string(index) + ".h\"\n";
                        break;
                    default:
                        text += "#include \"h" + std::to_string(target) + ".h\"\n";
                        break;
                }
            }
            // Leads only to a lower-numbered module. Module 0 has none, and testing it first
            // avoids a modulus of zero.
            if (module > 0 && next(2) == 0) {
                text += "#include <" + header(static_cast<int>(next(module)), index) + ">\n";
            }
            text += "int f" + std::to_string(index) + "(int x) { return x + '#'; } // #include\n";
            text += "#endif";
            // About one header in three ends right at #endif, so end of file must close that
            // directive.
            if (next(3) != 0) {
                text += "\n";
            }
            write("include/" + header(module, index), text);
            ++tree.headers;
        }
    }
    for (int source = 0; source < sources; ++source) {
        std::string text;
        // Comes before the includes, so it can steer the #elif branches of headers read after it.
        if (next(2) == 0) {
            text += "#define FEATURE_" + std::to_string(next(3)) + " 1\n";
        }
        for (int i = 0; i < 4; ++i) {
            text +=
                "#include <" +
                header(static_cast<int>(next(modules)), static_cast<int>(next(headersPerModule))) +
                ">\n";
        }
        text += "#include \"local.h\"\nint main(void) { return 0; }\n";
        const std::string name = "src/s" + std::to_string(source) + ".c";
        write(name, text);
        tree.sources.push_back(name);
    }
    write("src/local.h", "#pragma once\n#include \"local.h\"\n#include <stdio_missing.h>\n");
    return tree;
}
