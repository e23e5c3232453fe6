// Feeds arbitrary bytes to the compilation database reader: as JSON, and every entry's
// command line through the option parser and the facts cache (which runs nothing here); and
// the same bytes as one command line to split as a shell would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_words.h"
#include "workspace/compile_command.h"
#include "workspace/compile_database.h"
#include "workspace/compiler_builtins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words;
    (void)SplitShellWords(text, words);
    CCompileCommand command;
    std::string error;
    (void)ParseCompileCommand(words, "/nonexistent/dir", "a.c", command, error);

    std::vector<CCompileDatabaseEntry> entries;
    if (!ParseCompileDatabase(text, entries, error)) {
        return 0;
    }
    CCompilerBuiltinsCache cache(nullptr, {"/nonexistent/*"});
    std::vector<std::string> warnings;
    for (const CCompileDatabaseEntry& entry : entries) {
        (void)ParseCompileCommand(entry.arguments, entry.directory, entry.file, command, error);
        (void)cache.Get(command, warnings);
    }
    return 0;
}
