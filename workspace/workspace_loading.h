// Loading the workspace, solution or project file a user names, for the Workspace page and
// for the command line alike: the extension (from the last '.', letter case ignored) picks
// the reader and whether the file is a whole workspace or a single project; the loaded
// workspace gives the configuration short names to offer.
//
// Not here: the search itself, how messages are shown, the history of paths.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CWorkspace;

// What a file name asks for.
enum class EWorkspaceFileKind {
    kNoExtension,  // no '.' at all: nothing is tried
    kUnsupported,
    kDevStudioWorkspace,  // .dsw
    kDevStudioProject,    // .dsp
    kVsNetSolution,       // .sln
    kVsNetProject,        // .vcproj or .vcxproj
    kCompileDatabase,     // .json: compile_commands.json
};

EWorkspaceFileKind WorkspaceFileKindOf(std::string_view path);

// The messages, exactly as the user reads them.
inline constexpr char kWorkspaceReadErrorMessage[] =
    "One or more errors occurred while reading the workspace.";
inline constexpr char kWorkspaceUnsupportedMessage[] =
    "The file type you selected is not supported.";
inline constexpr char kWorkspaceCannotStartMessage[] =
    "Failed to load workspace.  Cannot start file search.";

// Reads path with the reader of kind, which must be one of the readable kinds. Null when the
// file cannot be read (kWorkspaceReadErrorMessage).
// queryDrivers: the compilers outside the system folders that a compilation database's
// entries may have asked for their facts (see compiler_builtins.h). ignoreCase: whether the
// projects it names are looked for in other letter case when missing as written
// (CWorkspace::ignoreCase). notes, when given, receives why a compilation database is not valid.
std::unique_ptr<CWorkspace> ReadWorkspaceFile(const std::string& path, EWorkspaceFileKind kind,
                                              const std::vector<std::string>& queryDrivers = {},
                                              bool ignoreCase = true,
                                              std::vector<std::string>* notes = nullptr);

// WorkspaceFileKindOf, then ReadWorkspaceFile: the loaded workspace, or null with the messages
// to show, one per element, in order, ending with kWorkspaceCannotStartMessage. A compilation
// database that is not valid says why in the first message.
std::unique_ptr<CWorkspace> LoadWorkspaceFile(const std::string& path,
                                              std::vector<std::string>& messages,
                                              const std::vector<std::string>& queryDrivers = {},
                                              bool ignoreCase = true);

// The configuration short names to offer: every configuration of every project in
// workspace order, each short name once, the first spelling kept when two differ only in
// letter case (of ASCII letters and of the Latin, Greek and Cyrillic letters of UTF-8 text).
std::vector<std::string> OfferedConfigurations(const CWorkspace& workspace);

// True when some project has a configuration with exactly this short name.
bool HasConfiguration(const CWorkspace& workspace, const std::string& shortName);
