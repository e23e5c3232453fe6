// A compilation database (compile_commands.json, as CMake, Meson, Bazel and Bear write it)
// read as a workspace: one project, one configuration "All entries", one source file per
// entry in the database's order, each with its own settings.
//
// Every entry's command line is read (an "arguments" array, or a "command" string split as a
// shell would, never run through one), its response files expanded, and its compiler asked
// for its built-in directories and macros through a CCompilerBuiltinsCache. The settings carry
// both the exact mode's invocation and, for the other modes, the -I/-isystem/-idirafter
// directories, the -D definitions and the forced includes.
//
// What loading has to say that is not an error (compilers that were not asked, entries whose
// command line could not be read whole) goes to CWorkspace::warnings, one line each.
//
// Not here: the search, printing the warnings.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "workspace/workspace_model.h"

class CCompilerBuiltinsCache;
class CProgramRunner;

struct CCompileDatabaseEntry {
    std::string directory;
    std::string file;
    std::vector<std::string> arguments;  // from "arguments", or "command" split
};

// The name of the configuration a database offers.
inline constexpr char kAllEntriesConfiguration[] = "All entries";

// Parses the JSON text of a database. False with a one-line error naming the entry (counted
// from 1) when the text is not valid JSON, is not an array of objects, or an entry lacks
// "file", "directory" or both "arguments" and "command".
bool ParseCompileDatabase(std::string_view json, std::vector<CCompileDatabaseEntry>& entries,
                          std::string& error);

class CCompileDatabase final : public CWorkspace {
public:
    // runner asks the compilers (borrowed; null: no compiler is asked). queryDrivers are
    // the patterns of compilers outside the system folders that may be asked.
    CCompileDatabase(CProgramRunner* runner, std::vector<std::string> queryDrivers);

    // path is the database file, or a folder holding compile_commands.json. 0 on success;
    // 102 when it cannot be read; 1000 when it is not a valid database (Error() says why).
    [[nodiscard]] int Load(const std::string& path) override;
    [[nodiscard]] int AddProject(const std::string& path) override;

    // Why Load failed, one line naming the file and the entry; empty after success.
    const std::string& Error() const { return m_error; }
    // How many compilers were run to learn their facts.
    int CompilerQueries() const { return m_queries; }

    // The folder's database when path is a folder, else path.
    static std::string DatabasePath(const std::string& path);

private:
    // The settings of entry, shared with every entry that compiles alike.
    std::shared_ptr<const CPreprocessorSettings> SettingsOf(
        const CCompileDatabaseEntry& entry, size_t index, CCompilerBuiltinsCache& facts,
        std::unordered_map<std::string, std::shared_ptr<const CPreprocessorSettings>>& shared,
        const std::string& databaseFile);

    CProgramRunner* m_runner;
    std::vector<std::string> m_queryDrivers;
    std::string m_error;
    int m_queries = 0;
};
