/*
 * Holds the model that the workspace readers fill and the search asks: a workspace owns projects,
 * and a project owns its configurations and source files. Load feeds a file line by line to
 * ParseLine, which derived readers override. For a search, GetPreprocessorSettings merges a
 * configuration's settings with the file's own for that configuration, expands the input macros
 * and then puts the compiler's macros in front. Lookups hand out plain pointers that stay owned by
 * the model.
 */
#include "workspace/workspace_model.h"

#include <array>
#include <set>

#include "platform/case_folding.h"
#include "platform/disk_interface.h"
#include "platform/text_utils.h"
#include "scan/char_source.h"

namespace {

bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

// An option is taken away when both kind and value are equal; a different spelling of the value
// does not match.
bool CCompilerSettings::IsSubtracted(const CCompilerOption& option) const {
    for (const CCompilerOption& candidate : subtracted) {
        if (candidate.kind == option.kind && candidate.value == option.value) {
            return true;
        }
    }
    return false;
}

// Gathers the names undefined for a file: first the configuration's options, less those the file
// subtracts, then the file's own. The result is true when the flag "u" is among them, and
// PrependCompilerMacros then adds no macros at all. fileSettings may be null.
bool CCompilerSettings::CollectUndefines(const CCompilerSettings* fileSettings,
                                         std::vector<std::string>& names) const {
    bool all = false;
    const auto collect = [&](const CCompilerOption& option) {
        if (option.kind == OPT_UNDEFINE) {
            names.push_back(option.value);
        } else if (option.kind == OPT_FLAG && option.value == "u") {
            all = true;
        }
    };
    for (const CCompilerOption& option : added) {
        if (fileSettings == nullptr || !fileSettings->IsSubtracted(option)) {
            collect(option);
        }
    }
    if (fileSettings != nullptr) {
        for (const CCompilerOption& option : fileSettings->added) {
            collect(option);
        }
    }
    return all;
}

// False for a name already present: the first settings stay, and the caller still owns the ones it
// offered.
bool CSettingsMap::Insert(const std::string& name,
                          std::unique_ptr<CCompilerSettings>&& newSettings) {
    // try_emplace leaves its argument untouched when the key exists.
    return settings.try_emplace(name, std::move(newSettings)).second;
}

CCompilerSettings* CSettingsMap::Find(const std::string& name) const {
    auto it = settings.find(name);
    return it == settings.end() ? nullptr : it->second.get();
}

// Hands ownership to the caller and removes the entry, so a later Find of the name gives null.
std::unique_ptr<CCompilerSettings> CSettingsMap::Take(const std::string& name) {
    auto it = settings.find(name);
    if (it == settings.end()) {
        return nullptr;
    }
    // Moved out before the erase, which would otherwise destroy the settings.
    std::unique_ptr<CCompilerSettings> taken = std::move(it->second);
    settings.erase(it);
    return taken;
}

// shortName is made from the member name, because the parameter has been moved from by then; name
// must therefore stay declared before shortName.
CConfiguration::CConfiguration(std::string configurationName,
                               std::unique_ptr<CCompilerSettings> configurationSettings)
    : name(std::move(configurationName)),
      shortName(MakeShortName(name)),
      settings(std::move(configurationSettings)) {}

// Cuts at the first " - ": "one - Win32 Debug" gives "Win32 Debug", and "a - b - c" gives "b - c".
// A name without the join is returned whole.
std::string CConfiguration::MakeShortName(std::string_view fullName) {
    constexpr std::string_view kJoin = " - ";
    size_t join = fullName.find(kJoin);
    if (join == std::string_view::npos) {
        return std::string(fullName);
    }
    return std::string(fullName.substr(join + kJoin.size()));
}

CSourceFile::CSourceFile(std::unique_ptr<CSettingsMap> fileSettingsMap,
                         std::string projectDirectory)
    : settingsMap(std::move(fileSettingsMap)), projectDir(std::move(projectDirectory)) {}

// Has to run after path is set, and again when it changes, since MatchesMask looks at fileName
// alone. Both kinds of slash separate, whatever the platform.
void CSourceFile::SetFileNameFromPath() {
    size_t cut = path.size();
    while (cut > 0 && !IsPathSeparator(path[cut - 1])) {
        --cut;
    }
    fileName = path.substr(cut);
}

bool CSourceFile::MatchesMask(std::string_view mask) const {
    return MatchWildcard(fileName, mask);
}

bool CSourceFile::IsBuiltIn(const CConfiguration& configuration) const {
    (void)configuration;
    return true;
}

namespace {

// The search goes on behind the inserted text, so a replacement that itself contains the macro is
// not expanded again without end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// For "src/a.b.cpp" the directory is "src/", with its separator, and the name "a.b", cut at the
// last dot.
void ExpandInputMacros(std::vector<std::string>& values, const std::string& path,
                       const std::string& fileName) {
    const std::string directory = GetDirectoryPart(path);
    const size_t dot = fileName.rfind('.');
    const std::string name = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    for (std::string& value : values) {
        if (value.find("$(") == std::string::npos) {
            continue;
        }
        ReplaceAll(value, "$(InputDir)", directory);
        ReplaceAll(value, "$(InputName)", name);
        ReplaceAll(value, "$(InputPath)", path);
    }
}

}  // namespace

void CSourceFile::GetPreprocessorSettings(const CConfiguration& configuration,
                                          CPreprocessorSettings& out, bool compilerMacros) const {
    // File settings are keyed by the configuration's full name, not by its short name.
    const CCompilerSettings* fileSettings =
        settingsMap ? settingsMap->Find(configuration.name) : nullptr;
    if (configuration.settings) {
        configuration.settings->Resolve(fileSettings, out);
    }
    out.baseDir = projectDir;
    // Expanded after Resolve so that values from the configuration and from the file are both
    // covered.
    if (expandInputMacros) {
        ExpandInputMacros(out.includeDirs, path, fileName);
        ExpandInputMacros(out.defines, path, fileName);
        ExpandInputMacros(out.forcedIncludes, path, fileName);
    }
    // Comes last because it compares names with out.defines, which must already be merged and
    // expanded.
    if (compilerMacros && configuration.compiler.visualCpp) {
        PrependCompilerMacros(configuration, fileSettings, out);
    }
}

void CSourceFile::PrependCompilerMacros(const CConfiguration& configuration,
                                        const CCompilerSettings* fileSettings,
                                        CPreprocessorSettings& out) const {
    CCompilerSwitches switches;
    std::vector<std::string> undefined;
    if (configuration.settings) {
        switches = configuration.settings->switches;
        if (configuration.settings->CollectUndefines(fileSettings, undefined)) {
            return;
        }
    }
    // The file's switches are applied on top of a copy, so the configuration's own stay unchanged
    // for other files.
    if (fileSettings != nullptr) {
        switches.Apply(fileSettings->switches);
    }
    // The scanner keeps the first definition of a name, so a compiler macro that the project
    // defines again has to go for the project's value to count.
    std::set<std::string_view> replaced;
    // The set holds views, not copies, so the strings behind them must stay unchanged until the
    // filtering is done. For that reason the macros are gathered in a vector of their own and put
    // into out.defines at the end.
    for (const std::string& name : undefined) {
        replaced.insert(DefinitionName(name));
    }
    for (const std::string& definition : out.defines) {
        replaced.insert(DefinitionName(definition));
    }
    std::vector<std::string> macros;
    for (std::string& macro : CompilerMacros(configuration.compiler, switches, path)) {
        if (replaced.count(DefinitionName(macro)) == 0) {
            macros.push_back(std::move(macro));
        }
    }
    out.defines.insert(out.defines.begin(), macros.begin(), macros.end());
}

CProject::~CProject() {
    // Files go first: nothing in them may outlive the configurations they were read with.
    files.clear();
    configurations.clear();
}

// An unknown short name falls back to the first configuration, so a result does not prove that the
// name exists; HasConfiguration tells that. Null means the project has no configurations.
CConfiguration* CProject::FindConfiguration(std::string_view shortName) const {
    if (configurations.empty()) {
        return nullptr;
    }
    for (const auto& configuration : configurations) {
        if (configuration->shortName == shortName) {
            return configuration.get();
        }
    }
    return configurations.front().get();
}

// A null configuration leaves out the check for built files. A file is added once for each mask it
// matches, so overlapping masks such as "*.cpp" and "a.*" list a.cpp twice.
void CProject::CollectMatchingFiles(std::vector<CSourceFile*>& out,
                                    const std::vector<std::string>& masks,
                                    const CConfiguration* configuration) const {
    for (const auto& file : files) {
        if (configuration != nullptr && !file->IsBuiltIn(*configuration)) {
            continue;
        }
        for (const std::string& mask : masks) {
            if (file->MatchesMask(mask)) {
                out.push_back(file.get());
            }
        }
    }
}

void CProject::AppendConfigurations(std::vector<CConfiguration*>& out) const {
    for (const auto& configuration : configurations) {
        out.push_back(configuration.get());
    }
}

CWorkspace::~CWorkspace() {
    for (auto& project : projects) {
        project.reset();
    }
}

// Returns the open's code on failure. A nonzero result from ParseLine ends the reading early but
// still gives 0.
int CWorkspace::Load(const std::string& path) {
    CFileCharSource source;
    int result = source.Open(path.c_str());
    if (result != 0) {
        return result;
    }
    // Set before the first line is parsed, so that ParseLine can take relative project paths
    // against it.
    directory = GetDirectoryPart(path);
    // One buffer serves every line, so ParseLine has to copy what it wants to keep.
    std::array<char, kProjectLineSize> line{};
    while (ReadProjectLine(source, line.data())) {
        if (ParseLine(line.data()) != 0) {
            break;
        }
    }
    source.Close();
    return 0;
}

int CWorkspace::ParseLine(char* line) {
    (void)line;
    return 0;
}

// The path comes back as written when it exists, is empty, ignoreCase is off, or no match is
// found. An exact match is tried first, so it wins over a file that differs in letter case.
std::string CWorkspace::ProjectPathOnDisk(const std::string& path) const {
    if (!ignoreCase || path.empty() || platform::RealDisk().Stat(path).Exists()) {
        return path;
    }
    std::string onDisk;
    return platform::FindPathIgnoringCase(platform::RealDisk(), path, onDisk) ? onDisk : path;
}

void CWorkspace::GetConfigurations(std::vector<CConfiguration*>& out) const {
    for (const auto& project : projects) {
        project->AppendConfigurations(out);
    }
}

// line must have room for kProjectLineSize characters. False means that the source was already at
// its end, in which case line is left untouched; otherwise line ends with a NUL.
bool ReadProjectLine(CCharSource& source, char* line) {
    int ch = source.GetChar();
    if (ch == -1) {
        return false;
    }
    int length = 0;
    // One place is kept back for the NUL.
    while (ch != -1 && length < kProjectLineSize - 1) {
        line[length++] = static_cast<char>(ch);
        if (ch == '\n') {
            line[length] = '\0';
            return true;
        }
        ch = source.GetChar();
    }
    // When the source ends just as the buffer is full, the line feed is left out, since the last
    // place belongs to the NUL.
    if (ch == -1) {
        // The last line without a line feed reads like every other line.
        if (length < kProjectLineSize - 1) {
            line[length++] = '\n';
        }
        line[length] = '\0';
        return true;
    }
    line[length] = '\0';
    // Drops the rest of an overlong line so that the next call starts on a new one. With a size of
    // 5, "abcd\n" gives "abcd": ch already holds the line feed, so nothing more is read.
    while (ch != -1 && ch != '\n') {
        ch = source.GetChar();
    }
    return true;
}

// Keeps the last separator, so a file name can be appended directly: "a/b.dsp" gives "a/", and
// "b.dsp" gives an empty string.
std::string GetDirectoryPart(std::string_view path) {
    size_t cut = path.size();
    while (cut > 0 && !IsPathSeparator(path[cut - 1])) {
        --cut;
    }
    return std::string(path.substr(0, cut));
}
