/*
 * Turns the path of a workspace, solution, project or compilation database into a loaded
 * workspace, and lists the configuration names it offers. The extension gives a kind through a
 * small table, and the kind decides which reader is made and whether it is filled by Load or by
 * AddProject. A failure comes back as null, and LoadWorkspaceFile turns it into the messages to
 * show. Offered names are compared after a letter-case fold over decoded UTF-8, whereas
 * HasConfiguration compares the spelling exactly.
 */
#include "workspace/workspace_loading.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "workspace/compile_database.h"
#include "workspace/compiler_builtins.h"
#include "workspace/dev_studio_workspace.h"
#include "workspace/vsnet_workspace.h"
#include "workspace/workspace_model.h"

namespace {

// Independent of the locale, unlike std::tolower; the bytes of multi-byte UTF-8 characters pass
// unchanged.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

struct SExtensionRow {
    const char* extension;
    EWorkspaceFileKind kind;
};

// Extensions stand here in lower case with their dot, because WorkspaceFileKindOf lowers the
// path's extension and then compares it exactly.
const SExtensionRow kExtensions[] = {
    {".dsw", EWorkspaceFileKind::kDevStudioWorkspace},
    {".dsp", EWorkspaceFileKind::kDevStudioProject},
    {".sln", EWorkspaceFileKind::kVsNetSolution},
    {".vcproj", EWorkspaceFileKind::kVsNetProject},
    {".vcxproj", EWorkspaceFileKind::kVsNetProject},
    {".json", EWorkspaceFileKind::kCompileDatabase},
};

// The lower-case letter of an upper-case one in the alphabets configuration names are written
// in; any other code point maps to itself.
char32_t LowerCodePoint(char32_t c) {
    if (c < 0x80) {
        return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    }
    // 0xD7 is the multiplication sign in the middle of the Latin-1 capitals; adding 0x20 would
    // turn it into the division sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        return c + 0x20;
    }
    // In these ranges a capital is even and its small letter the next odd number, so 0x100 becomes
    // 0x101 and 0x101 stays.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
        return c | 1;
    }
    // Here the parity is the other way round: 0x141 is a capital and becomes 0x142, which stays as
    // it is.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
        return (c & 1) != 0 ? c + 1 : c;
    }
    // The small letter of this capital lies back in Latin-1, so no range rule reaches it.
    if (c == 0x178) {
        return 0xFF;
    }
    // 0x3A2 is an unassigned gap among the Greek capitals.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    if (c >= 0x410 && c <= 0x42F) {
        return c + 0x20;
    }
    return c;
}

// text with its letters lowered, as code points; a byte that is not part of a well-formed
// UTF-8 sequence stands for itself, offset so that it cannot equal a decoded letter.
std::u32string FoldLetterCase(std::string_view text) {
    std::u32string folded;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length; 0 marks a byte that cannot
        // start one, such as 0x80 or 0xFF.
        size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
        // The mask keeps the lead's payload bits. For C3 89 the length is 2 and the mask 0x1F, so
        // c starts as 3, and the loop makes it (3 << 6) | 9 = 0xC9.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        // Checked before the loop so that a sequence cut off by the end of the text is not read
        // past it.
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // 0x110000 is one past the last Unicode code point, so a stray 0xFF becomes 0x1100FF. One
        // byte is passed, not the announced length, so that the bytes after it are decoded afresh.
        if (!valid) {
            folded.push_back(0x110000 + lead);
            ++i;
            continue;
        }
        folded.push_back(LowerCodePoint(c));
        i += length;
    }
    return folded;
}

}  // namespace

EWorkspaceFileKind WorkspaceFileKindOf(std::string_view path) {
    // The last dot of the whole path counts, even in a folder name: "/My.Projects/file" yields
    // ".projects/file", which is unsupported rather than without extension.
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) {
        return EWorkspaceFileKind::kNoExtension;
    }
    std::string extension(path.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return LowerAscii(c); });
    for (const SExtensionRow& row : kExtensions) {
        if (extension == row.extension) {
            return row.kind;
        }
    }
    return EWorkspaceFileKind::kUnsupported;
}

// Runs the compilers a compilation database names; it keeps no state, so one serves all.
CProgramRunner* SystemRunner() {
    // Made on the first call and owned by the static, so callers must not delete the pointer.
    static const std::unique_ptr<CProgramRunner> runner = MakeSystemProgramRunner();
    return runner.get();
}

std::unique_ptr<CWorkspace> ReadWorkspaceFile(const std::string& path, EWorkspaceFileKind kind,
                                              const std::vector<std::string>& queryDrivers,
                                              bool ignoreCase, std::vector<std::string>* notes) {
    if (kind == EWorkspaceFileKind::kCompileDatabase) {
        auto database = std::make_unique<CCompileDatabase>(SystemRunner(), queryDrivers);
        const bool loaded = database->Load(path) == 0;
        if (notes != nullptr && !loaded) {
            // The reason is copied out here because the database is destroyed when null is
            // returned.
            notes->push_back(database->Error());
        }
        if (!loaded) {
            return nullptr;
        }
        return database;
    }
    std::unique_ptr<CWorkspace> workspace;
    bool wholeWorkspace = false;
    switch (kind) {
        case EWorkspaceFileKind::kDevStudioWorkspace:
            wholeWorkspace = true;
            [[fallthrough]];
        case EWorkspaceFileKind::kDevStudioProject:
            workspace = std::make_unique<CDevStudioWorkspace>();
            break;
        case EWorkspaceFileKind::kVsNetSolution:
            wholeWorkspace = true;
            [[fallthrough]];
        case EWorkspaceFileKind::kVsNetProject:
            workspace = std::make_unique<CVsNetWorkspace>();
            break;
        case EWorkspaceFileKind::kCompileDatabase:  // read above
        case EWorkspaceFileKind::kNoExtension:
        case EWorkspaceFileKind::kUnsupported:
            return nullptr;
    }
    // A workspace or solution is read with Load; a single project joins an empty workspace.
    workspace->ignoreCase = ignoreCase;
    // ignoreCase is already set, so a lookup through ProjectPathOnDisk during the read follows it.
    const int result = wholeWorkspace ? workspace->Load(path) : workspace->AddProject(path);
    if (result != 0) {
        return nullptr;
    }
    return workspace;
}

std::unique_ptr<CWorkspace> LoadWorkspaceFile(const std::string& path,
                                              std::vector<std::string>& messages,
                                              const std::vector<std::string>& queryDrivers,
                                              bool ignoreCase) {
    const EWorkspaceFileKind kind = WorkspaceFileKindOf(path);
    if (kind == EWorkspaceFileKind::kNoExtension) {
        messages.push_back(kWorkspaceCannotStartMessage);
        return nullptr;
    }
    if (kind == EWorkspaceFileKind::kUnsupported) {
        messages.push_back(kWorkspaceUnsupportedMessage);
        messages.push_back(kWorkspaceCannotStartMessage);
        return nullptr;
    }
    std::vector<std::string> notes;
    std::unique_ptr<CWorkspace> workspace =
        ReadWorkspaceFile(path, kind, queryDrivers, ignoreCase, &notes);
    // For a compilation database the notes take the place of the general read error.
    if (!workspace && kind == EWorkspaceFileKind::kCompileDatabase) {
        messages.insert(messages.end(), notes.begin(), notes.end());
        messages.push_back(kWorkspaceCannotStartMessage);
        return nullptr;
    }
    if (!workspace) {
        messages.push_back(kWorkspaceReadErrorMessage);
        messages.push_back(kWorkspaceCannotStartMessage);
    }
    return workspace;
}

std::vector<std::string> OfferedConfigurations(const CWorkspace& workspace) {
    std::vector<CConfiguration*> configurations;
    workspace.GetConfigurations(configurations);
    std::vector<std::string> names;
    std::set<std::u32string> folded;
    for (const CConfiguration* configuration : configurations) {
        // insert reports true for a folded name not met before, so the first spelling is the one
        // kept and the order stays that of the projects.
        if (folded.insert(FoldLetterCase(configuration->shortName)).second) {
            names.push_back(configuration->shortName);
        }
    }
    return names;
}

// A spelling that OfferedConfigurations left out as a case variant still counts here.
bool HasConfiguration(const CWorkspace& workspace, const std::string& shortName) {
    std::vector<CConfiguration*> configurations;
    workspace.GetConfigurations(configurations);
    return std::any_of(configurations.begin(), configurations.end(),
                       [&](const CConfiguration* c) { return c->shortName == shortName; });
}
