#include "workspace/dev_studio_workspace.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>

#include "platform/text_utils.h"
#include "scan/char_source.h"
#include "workspace/standard_include_dirs.h"

namespace {

constexpr size_t kNameSize = 261;

using CLine = std::array<char, kProjectLineSize>;

bool StartsWith(const char* line, const char* keyword) {
    return std::strncmp(line, keyword, std::strlen(keyword)) == 0;
}

// Reads the next line and where it starts, so that a reader can step back onto it.
bool NextLine(CFileCharSource& source, CLine& line, int64_t& start) {
    start = source.Tell();
    return ReadProjectLine(source, line.data());
}

// The first character is not examined: "!IF", "#IF" and " IF" open a block alike.
bool HasWordAtSecond(const char* line, const char* word) {
    return line[0] != '\0' && StartsWith(line + 1, word);
}

bool IsBlockOpening(const char* line) {
    return line[0] == '!' && StartsWith(line + 1, "IF");
}

bool IsConditionLine(const char* line) {
    return HasWordAtSecond(line, "ELSEIF") || HasWordAtSecond(line, "IF");
}

bool IsCompilerLine(const char* line) {
    return StartsWith(line, "# ADD CPP") || StartsWith(line, "# SUBTRACT CPP");
}

bool IsOptionSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The argument of /D, /U or /I whose letter is at letter: after white space, either quoted
// or up to the next blank. When the end is missing it is the line feed; a piece without
// either (the tail of an overlong line) has no argument. The end is overwritten with a
// terminator; next receives where the search for options goes on, or null at the end.
std::string ReadArgument(char* letter, char*& next) {
    char* start = letter + 1;
    while (*start != '\0' && IsOptionSpace(*start)) {
        ++start;
    }
    char endChar = ' ';
    if (*start == '"') {
        ++start;
        endChar = '"';
    }
    char* end = std::strchr(start, endChar);
    if (end == nullptr) {
        end = std::strchr(start, '\n');
    }
    if (end == nullptr) {
        next = nullptr;
        return std::string();
    }
    *end = '\0';
    next = end + 1;
    return std::string(start, end);
}

int OptionKindOf(char letter) {
    switch (letter) {
        case 'D':
            return OPT_DEFINE;
        case 'U':
            return OPT_UNDEFINE;
        case 'I':
            return OPT_INCLUDE_DIR;
        default:
            return -1;
    }
}

struct CResolved {
    std::vector<std::string> standard;
    std::vector<std::string> includeDirs;
    std::vector<std::string> defines;
};

void ApplyOption(const CCompilerOption& option, CResolved& resolved, CPreprocessorSettings& out) {
    switch (option.kind) {
        case OPT_FLAG:
            if (option.value.starts_with('X')) {
                resolved.standard.clear();
            }
            if (option.value == "u") {
                out.defines.clear();
            }
            return;
        case OPT_INCLUDE_DIR:
            resolved.includeDirs.push_back(option.value);
            return;
        case OPT_DEFINE:
            resolved.defines.push_back(option.value);
            return;
        case OPT_UNDEFINE: {
            auto it = std::find(out.defines.begin(), out.defines.end(), option.value);
            if (it != out.defines.end()) {
                out.defines.erase(it);
            }
            return;
        }
        default:
            return;
    }
}

// The word of an option after its slash, up to white space or the next slash.
std::string_view OptionWord(const char* letter) {
    const char* end = letter;
    while (*end != '\0' && *end != '/' && !IsOptionSpace(*end)) {
        ++end;
    }
    return std::string_view(letter, static_cast<size_t>(end - letter));
}

// What an option says about the compiler, for the macros it defines itself. A subtracted
// switch is off; a subtracted run-time library says nothing.
void ApplySwitch(std::string_view word, bool subtract, CCompilerSwitches& switches) {
    struct SRuntime {
        std::string_view option;
        bool multithreaded;
        bool dll;
        bool debug;
    };
    static constexpr SRuntime kRuntimes[] = {
        {"ML", false, false, false}, {"MLd", false, false, true}, {"MT", true, false, false},
        {"MTd", true, false, true},  {"MD", true, true, false},   {"MDd", true, true, true},
    };
    for (const SRuntime& runtime : kRuntimes) {
        if (word == runtime.option) {
            if (!subtract) {
                switches.SetRuntime(runtime.multithreaded, runtime.dll, runtime.debug);
            }
            return;
        }
    }
    if (word == "GX" || word.starts_with("EH")) {
        switches.exceptions = !subtract && word != "EH-" && word != "EHs-";
    } else if (word == "GX-") {
        switches.exceptions = false;
    } else if (word == "GR") {
        switches.rtti = !subtract;
    } else if (word == "GR-") {
        switches.rtti = false;
    } else if (word == "TP" && !subtract) {
        switches.compileAs = ECompileAs::kCpp;
    } else if (word == "TC" && !subtract) {
        switches.compileAs = ECompileAs::kC;
    }
}

// What Developer Studio 6's compiler is for a configuration: version 12.00 for x86 (a
// "Win32 ..." configuration without a cross-compiler in parentheses), with the
// single-threaded run-time library and neither exceptions nor type information by default.
CCompilerFacts DevStudioCompilerFacts(std::string_view shortName) {
    CCompilerFacts facts;
    facts.msVersion = 1200;
    const bool win32 = shortName.starts_with("Win32 ") || shortName == "Win32";
    if (win32 && shortName.find('(') == std::string_view::npos) {
        facts.machine = ETargetMachine::kX86;
    }
    facts.defaults.SetRuntime(false, false, false);
    facts.defaults.rtti = false;
    facts.defaults.exceptions = false;
    facts.defaults.compileAs = ECompileAs::kByExtension;
    return facts;
}

// The value of a "SOURCE=" line, or false when the line gives none.
bool ExtractSourceValue(char* line, std::string& value) {
    char* text = line + std::strlen("SOURCE=");
    if (*text == '"') {
        char* close = std::strchr(text + 1, '"');
        if (close == nullptr) {
            return false;
        }
        value.assign(text + 1, close);
    } else {
        value.assign(text);
        if (!value.empty() && value.back() == '\n') {
            value.pop_back();
        }
    }
    // "SOURCE=" alone would otherwise name the project's folder as a source file.
    return !value.empty();
}

// The project path of a "Project:" line: quoted after "=", or up to the blank before the
// next hyphen ("Project: "App"=.\App.dsp - Package Owner=<4>").
bool ExtractProjectPath(char* line, std::string& path) {
    std::array<char, kNameSize> name{};
    char* rest = ExtractQuoted(name.data(), name.size(), line, '"');
    char* equals = std::strchr(rest, '=');
    if (equals == nullptr) {
        return false;
    }
    char* text = equals + 1;
    if (*text == '"') {
        char* close = std::strchr(text + 1, '"');
        if (close == nullptr) {
            return false;
        }
        path.assign(text + 1, close);
        return true;
    }
    char* hyphen = std::strchr(text, '-');
    if (hyphen == nullptr) {
        return false;
    }
    // The blank before the hyphen goes; a hyphen right after "=" leaves an empty path.
    path.assign(text, std::max(text, hyphen - 1));
    return true;
}

}  // namespace

void CDevStudioCompilerSettings::Resolve(const CCompilerSettings* fileSettings,
                                         CPreprocessorSettings& out) const {
    CResolved resolved;
    resolved.standard = g_standardIncludeDirs;
    for (const CCompilerOption& option : added) {
        if (fileSettings != nullptr && fileSettings->IsSubtracted(option)) {
            continue;
        }
        ApplyOption(option, resolved, out);
    }
    if (fileSettings != nullptr) {
        for (const CCompilerOption& option : fileSettings->added) {
            ApplyOption(option, resolved, out);
        }
    }
    out.includeDirs.insert(out.includeDirs.begin(), resolved.standard.begin(),
                           resolved.standard.end());
    out.includeDirs.insert(out.includeDirs.end(), resolved.includeDirs.begin(),
                           resolved.includeDirs.end());
    out.defines.insert(out.defines.end(), resolved.defines.begin(), resolved.defines.end());
}

void CDevStudioCompilerSettings::ParseOptionLine(char* line) {
    std::vector<CCompilerOption>* target = nullptr;
    if (StartsWith(line, "# ADD CPP")) {
        target = &added;
    } else if (StartsWith(line, "# SUBTRACT CPP")) {
        target = &subtracted;
    } else {
        return;
    }
    // Every slash starts an option, also one inside another option's argument.
    char* cursor = std::strchr(line, '/');
    while (cursor != nullptr) {
        char* letter = cursor + 1;
        ApplySwitch(OptionWord(letter), target == &subtracted, switches);
        if (*letter == 'X' || *letter == 'u') {
            target->emplace_back(OPT_FLAG, std::string(1, *letter));
            cursor = std::strchr(letter, '/');
            continue;
        }
        int kind = OptionKindOf(*letter);
        if (kind < 0) {
            cursor = *letter == '\0' ? nullptr : std::strchr(letter, '/');
            continue;
        }
        char* next = nullptr;
        std::string argument = ReadArgument(letter, next);
        if (!argument.empty()) {
            target->emplace_back(kind, std::move(argument));
        }
        cursor = next == nullptr ? nullptr : std::strchr(next, '/');
    }
}

int CDevStudioSettingsMap::ReadConditionBlock(CFileCharSource& source) {
    std::string configurationName;
    CDevStudioCompilerSettings* current = nullptr;
    // A repeated section for a name already present collects into this and is dropped.
    std::unique_ptr<CCompilerSettings> discarded;
    CLine line{};
    int64_t start = 0;
    while (NextLine(source, line, start)) {
        char* text = line.data();
        if (HasWordAtSecond(text, "ENDIF")) {
            return 0;
        }
        if (IsConditionLine(text)) {
            std::array<char, kNameSize> word{};
            char* after = ExtractQuoted(word.data(), word.size(), text, '"');
            if (after == text || std::strcmp(word.data(), "$(CFG)") != 0) {
                continue;
            }
            std::array<char, kNameSize> name{};
            if (ExtractQuoted(name.data(), name.size(), after, '"') != after) {
                configurationName = name.data();
            }
            current = nullptr;
            continue;
        }
        if (!IsCompilerLine(text)) {
            continue;
        }
        if (current == nullptr) {
            std::unique_ptr<CCompilerSettings> created =
                std::make_unique<CDevStudioCompilerSettings>();
            current = static_cast<CDevStudioCompilerSettings*>(created.get());
            if (!Insert(configurationName, std::move(created))) {
                discarded = std::move(created);
            }
        }
        current->ParseOptionLine(text);
    }
    return 0;
}

CDevStudioSourceFile::CDevStudioSourceFile(std::string projectDirectory)
    : CSourceFile(std::make_unique<CDevStudioSettingsMap>(), std::move(projectDirectory)) {}

int CDevStudioSourceFile::ReadBlock(const std::string& projectDirectory, CFileCharSource& source) {
    // The constructor made the map, so it is this format's.
    auto& map = static_cast<CDevStudioSettingsMap&>(*settingsMap);
    CLine line{};
    int64_t start = 0;
    while (NextLine(source, line, start)) {
        char* text = line.data();
        if (StartsWith(text, "SOURCE=")) {
            std::string value;
            if (ExtractSourceValue(text, value)) {
                path = MakeAbsolutePath(projectDirectory, value);
                SetFileNameFromPath();
            }
            continue;
        }
        if (IsBlockOpening(text)) {
            if (source.Seek(start) == 0) {
                map.ReadConditionBlock(source);
            }
            continue;
        }
        if (StartsWith(text, "# End Source File")) {
            return 0;
        }
    }
    return 0;
}

namespace {

// The "# Name" lines after "# Begin Target": each names a configuration, which is offered
// when the project-level blocks gave it settings. The first other non-blank line is left
// for the caller to read.
void ReadConfigurationList(CFileCharSource& source, CDevStudioSettingsMap& projectSettings,
                           std::vector<std::unique_ptr<CConfiguration>>& configurations) {
    CLine line{};
    int64_t start = 0;
    while (NextLine(source, line, start)) {
        char* text = line.data();
        if (text[0] == '\n') {
            continue;
        }
        if (!StartsWith(text, "# Name")) {
            source.Seek(start);
            return;
        }
        std::array<char, kNameSize> quoted{};
        bool hasQuoted = ExtractQuoted(quoted.data(), quoted.size(), text, '"') != text;
        std::string name = hasQuoted ? std::string(quoted.data()) : std::string(text);
        std::unique_ptr<CCompilerSettings> settings = projectSettings.Take(name);
        if (settings != nullptr) {
            configurations.push_back(
                std::make_unique<CConfiguration>(std::move(name), std::move(settings)));
            configurations.back()->compiler =
                DevStudioCompilerFacts(configurations.back()->shortName);
        }
    }
}

}  // namespace

int CDevStudioProject::Load(const std::string& path) {
    CFileCharSource source;
    int result = source.Open(path.c_str());
    if (result != 0) {
        return result;
    }
    const std::string directory = GetDirectoryPart(path);
    CDevStudioSettingsMap projectSettings;
    bool inProject = false;
    CLine line{};
    int64_t start = 0;
    while (NextLine(source, line, start)) {
        char* text = line.data();
        if (!inProject) {
            // The message and configuration lines at the top are never interpreted.
            inProject = StartsWith(text, "# Begin Project");
            continue;
        }
        if (StartsWith(text, "# Begin Target")) {
            ReadConfigurationList(source, projectSettings, configurations);
        } else if (IsBlockOpening(text)) {
            if (source.Seek(start) == 0) {
                projectSettings.ReadConditionBlock(source);
            }
        } else if (StartsWith(text, "# Begin Source File")) {
            auto file = std::make_unique<CDevStudioSourceFile>(directory);
            file->ReadBlock(directory, source);
            files.push_back(std::move(file));
        }
    }
    source.Close();
    return 0;
}

CDevStudioWorkspace::CDevStudioWorkspace() {
    LoadDevStudioStandardIncludeDirs();
}

int CDevStudioWorkspace::AddProject(const std::string& path) {
    auto project = std::make_unique<CDevStudioProject>();
    int result = project->Load(path);
    if (result == 0) {
        projects.push_back(std::move(project));
    }
    return result;
}

int CDevStudioWorkspace::ParseLine(char* line) {
    if (!StartsWith(line, "Project:")) {
        return 0;
    }
    std::string path;
    if (!ExtractProjectPath(line, path)) {
        return 0;
    }
    // A project that cannot be read is left out, and named for the user.
    const std::string projectPath = ProjectPathOnDisk(MakeAbsolutePath(directory, path));
    if (AddProject(projectPath) != 0) {
        unreadableProjects.push_back(projectPath);
    }
    return 0;
}
