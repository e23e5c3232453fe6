/*
 * Turns a Visual C++ .vcproj file into a list of configurations and a list of source files, each
 * with its compiler options. Loading first gathers the macros of every configuration, then reads
 * the compiler tool settings, then the files, because attribute text is expanded with those macros
 * as it is read. Both configurations and files keep their options as added and subtracted lists.
 * The two levels stay apart until Resolve merges a file's options over those of the project's
 * configuration into include directories and defines. XML entities are expanded before macros, and
 * lists are split last.
 */
#include "workspace/vsnet_project.h"

#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "platform/case_folding.h"
#include "platform/file_system.h"
#include "platform/text_utils.h"
#include "workspace/standard_include_dirs.h"

namespace {

// Compared with list pieces after macro expansion, so the reference must survive it; CVsNetMacros
// keeps the name NOINHERIT for that purpose, and the two spellings have to agree.
constexpr std::string_view kNoInherit = "$(NOINHERIT)";
constexpr char kListDelimiters[] = ";,";
constexpr int kNoPathError = 1000;
constexpr int kUnreadableProjectError = 500;

struct Entity {
    std::string_view text;
    char replacement;
};

constexpr Entity kEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
};

// "\"..\\inc\"" gives "..\\inc"; blanks after the closing quote go with it.
std::string_view DropQuotePair(std::string_view piece) {
    if (piece.size() < 2 || piece.front() != '"') {
        return piece;
    }
    // Blanks are trimmed on a copy so that a piece without a closing quote can be returned whole,
    // blanks included.
    std::string_view trimmed = piece;
    while (trimmed.size() > 1 && trimmed.back() == ' ') {
        trimmed.remove_suffix(1);
    }
    // The size check matters for a quote followed by blanks: it is trimmed to one character, which
    // would otherwise count as opening and closing quote at once.
    if (trimmed.size() < 2 || trimmed.back() != '"') {
        return piece;
    }
    return trimmed.substr(1, trimmed.size() - 2);
}

// Splits at semicolons and commas alike, so "A;B,C" gives three options. Their order is kept,
// which matters for include directories because it becomes the search order. An empty quoted piece
// is dropped.
void AppendListOptions(const std::string& text, int kind, std::vector<CCompilerOption>& out) {
    std::vector<std::string> pieces;
    SplitList(text, kListDelimiters, pieces);
    for (const std::string& piece : pieces) {
        const std::string_view value = DropQuotePair(piece);
        if (!value.empty()) {
            out.emplace_back(kind, std::string(value));
        }
    }
}

bool IsNamed(const XmlNode* node, const char* name) {
    return node->name != nullptr && std::strcmp(node->name, name) == 0;
}

// Compares the expanded value, so a name written with entities in the XML still matches. An
// attribute of the right name but another value does not end the search.
bool HasAttributeValue(const XmlNode* node, const char* name, std::string_view value) {
    for (const XmlAttribute& attribute : node->attributes) {
        if (attribute.value != nullptr && std::strcmp(attribute.name, name) == 0 &&
            ExpandEntities(attribute.value) == value) {
            return true;
        }
    }
    return false;
}

// Matches the "X" that ReadCompilerTool stores for IgnoreStandardIncludePath, and not the "u" flag
// it stores for UndefineAllPreprocessorDefinitions.
bool IsIgnoreStandardFlag(const CCompilerOption& option) {
    return option.kind == OPT_FLAG && !option.value.empty() && option.value.front() == 'X';
}

bool HoldsNoInherit(const CCompilerSettings& settings, int kind) {
    for (const CCompilerOption& option : settings.added) {
        if (option.kind == kind && option.value == kNoInherit) {
            return true;
        }
    }
    return false;
}

// Only regular files are read: a device or a pipe named in a solution could block the
// reader or never end.
bool IsRegularFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file is accepted. A path that cannot be
    // examined counts as not regular.
    struct stat info {};
    return stat(platform::ToSystemPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// What the compiler tool's attributes say about the compiler, for the macros it defines
// itself. Absent attributes say nothing, so that the project's or the version's value stays.
void ReadCompilerSwitches(const CXmlElement& tool, CCompilerSwitches& switches) {
    const std::string runtime = GetExpandedAttribute(tool, "RuntimeLibrary");
    struct SRuntime {
        std::string_view value;
        bool multithreaded;
        bool dll;
        bool debug;
    };
    // The columns follow the arguments of SetRuntime: multithreaded, DLL, debug. "3" is thus the
    // multithreaded debug DLL. A missing or unlisted value matches no row and leaves the switches
    // as they were.
    static constexpr SRuntime kRuntimes[] = {
        {"0", true, false, false}, {"1", true, false, true},   {"2", true, true, false},
        {"3", true, true, true},   {"4", false, false, false}, {"5", false, false, true},
    };
    for (const SRuntime& row : kRuntimes) {
        if (runtime == row.value) {
            switches.SetRuntime(row.multithreaded, row.dll, row.debug);
        }
    }
    const std::string rtti = GetExpandedAttribute(tool, "RuntimeTypeInfo");
    // An empty value is the sign of a missing attribute. Any other text than TRUE, in whatever
    // case, turns type information off.
    if (!rtti.empty()) {
        switches.rtti = platform::EqualsIgnoringAsciiCase(rtti, "TRUE");
    }
    const std::string exceptions = GetExpandedAttribute(tool, "ExceptionHandling");
    // Projects write this either as a word or as a number, so both "FALSE" and "0" mean off;
    // "TRUE", "1" and "2" all mean on.
    if (!exceptions.empty()) {
        switches.exceptions =
            !platform::EqualsIgnoringAsciiCase(exceptions, "FALSE") && exceptions != "0";
    }
    const std::string compileAs = GetExpandedAttribute(tool, "CompileAs");
    if (compileAs == "1") {
        switches.compileAs = ECompileAs::kC;
    } else if (compileAs == "2") {
        switches.compileAs = ECompileAs::kCpp;
    } else if (compileAs == "0") {
        switches.compileAs = ECompileAs::kByExtension;
    }
}

// The compiler of a configuration named "Configuration|Platform" in a project of this
// Version: Visual Studio .NET 2002 and 2003 link the single-threaded run-time library and
// leave type information off unless told; 2005 and later default to the multithreaded
// library and /GR. Exceptions are on in both.
CCompilerFacts VsNetCompilerFacts(const std::string& version, std::string_view name) {
    CCompilerFacts facts;
    facts.msVersion = MsVersionOfVsNetVersion(version);
    // "Release|x64" gives the platform "x64"; a name without a bar leaves the machine unknown.
    const size_t bar = name.find('|');
    facts.machine = bar == std::string_view::npos ? ETargetMachine::kUnknown
                                                  : MachineOfPlatform(name.substr(bar + 1));
    // A compiler version of 0 does not count as old, so it gets the defaults of 2005 and later:
    // multithreaded library and type information on.
    const bool before2005 = facts.msVersion > 0 && facts.msVersion < 1400;
    facts.defaults.SetRuntime(!before2005, false, false);
    facts.defaults.rtti = !before2005;
    facts.defaults.exceptions = true;
    facts.defaults.compileAs = ECompileAs::kByExtension;
    return facts;
}

}  // namespace

// One pass from left to right, so "&amp;quot;" gives "&quot;". Other references stay.
std::string ExpandEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool expanded = false;
        if (text[i] == '&') {
            for (const Entity& entity : kEntities) {
                // substr stops at the end of the text, so a cut-off entity such as "&am" compares
                // unequal and is copied as it stands. For "&amp;quot;" the match moves i from 0 to
                // 5, past the new '&', and "quot;" is then copied letter by letter.
                if (text.substr(i, entity.text.size()) == entity.text) {
                    out += entity.replacement;
                    i += entity.text.size();
                    expanded = true;
                    break;
                }
            }
        }
        if (!expanded) {
            out += text[i++];
        }
    }
    return out;
}

// Appends every matching descendant to the list. A fence element is itself collected if it has the
// wanted name, but nothing inside it is; this keeps the settings of a File nested in another File
// from being credited to the outer one. A null fence searches all the way down.
void CollectElements(const CXmlElement& element, const char* name, std::vector<CXmlElement>& list,
                     const char* fenceName) {
    CXmlDescendantWalk walk(element);
    while (const XmlNode* node = walk.Next()) {
        if (IsNamed(node, name)) {
            list.emplace_back(node);
        }
        if (fenceName != nullptr && IsNamed(node, fenceName)) {
            walk.SkipChildren();
        }
    }
}

// Returns the first match, or a null element if there is none, which callers test with IsNull.
CXmlElement FindElementWithAttribute(const CXmlElement& element, const char* elementName,
                                     const char* attributeName, const char* attributeValue,
                                     const char* fenceName) {
    CXmlDescendantWalk walk(element);
    while (const XmlNode* node = walk.Next()) {
        if (IsNamed(node, elementName)) {
            if (HasAttributeValue(node, attributeName, attributeValue)) {
                return CXmlElement(node);
            }
            // An element of the right name with the wrong value is not searched inside, so a match
            // nested in it is not found.
            walk.SkipChildren();
            continue;
        }
        if (fenceName != nullptr && IsNamed(node, fenceName)) {
            walk.SkipChildren();
        }
    }
    return CXmlElement();
}

// A missing attribute and an empty one both give an empty string. Code that must tell them apart
// asks for the attribute itself, as AddConfiguration does.
std::string GetExpandedAttribute(const CXmlElement& element, const char* name) {
    const XmlAttribute* attribute = element.GetAttribute(name);
    if (attribute == nullptr || attribute->value == nullptr) {
        return {};
    }
    return ExpandEntities(attribute->value);
}

namespace {

// Empty stays empty, since a lone separator would mean the root directory.
std::string WithTrailingSeparator(std::string value) {
    if (!value.empty() && value.back() != '\\' && value.back() != '/') {
        value += '\\';
    }
    return value;
}

// Name, file name and extension parts of a path: "/s/App.sln" gives "App", "App.sln", ".sln".
void SetFileMacros(CMsBuildProperties& macros, const std::string& prefix, const std::string& path) {
    const std::string directory = GetDirectoryPart(path);
    // Relies on the directory part being a prefix of the path that ends with its separator, so
    // that what is left is just the file name.
    const std::string fileName = path.substr(directory.size());
    // The last dot counts: "a.b.sln" gives the name "a.b" and the extension ".sln". Without a dot
    // the extension is empty and substr up to npos gives the whole name.
    const size_t dot = fileName.rfind('.');
    macros.Set(prefix + "Dir", directory);
    macros.Set(prefix + "Path", path);
    macros.Set(prefix + "FileName", fileName);
    macros.Set(prefix + "Ext", dot == std::string::npos ? std::string() : fileName.substr(dot));
    macros.Set(prefix + "Name", fileName.substr(0, dot));
}

}  // namespace

CVsNetMacros::CVsNetMacros(const std::string& projectPath, const std::string& solutionPath,
                           const std::string& projectName) {
    SetFileMacros(m_base, "Project", projectPath);
    // The project's own Name attribute takes the place of the name derived from its file.
    if (!projectName.empty()) {
        m_base.Set("ProjectName", projectName);
    }
    // Looked up after the override above, and not null because SetFileMacros has set it. Without a
    // solution one is assumed beside the project: "/p/a.vcproj" with the name "App" gives
    // "/p/App.sln".
    const std::string* name = m_base.Find("ProjectName");
    SetFileMacros(
        m_base, "Solution",
        solutionPath.empty() ? GetDirectoryPart(projectPath) + *name + ".sln" : solutionPath);
    // These references must come through expansion as written: the Input ones depend on the source
    // file in question, and Resolve looks for NOINHERIT by its text.
    for (const char* kept : {"InputDir", "InputName", "InputPath", "NOINHERIT"}) {
        m_base.Keep(kept);
    }
}

void CVsNetMacros::AddConfiguration(const CXmlElement& configuration) {
    const std::string name = GetExpandedAttribute(configuration, "Name");
    // Each configuration starts from its own copy of the project and solution macros, so the
    // values set below do not leak into another configuration.
    CMsBuildProperties macros = m_base;
    const size_t bar = name.find('|');
    const std::string configurationName = name.substr(0, bar);
    const std::string platform = bar == std::string::npos ? std::string() : name.substr(bar + 1);
    for (const char* key : {"ConfigurationName", "Configuration"}) {
        macros.Set(key, configurationName);
    }
    for (const char* key : {"PlatformName", "Platform"}) {
        macros.Set(key, platform);
    }
    const auto directory = [&](const char* attribute, const char* fallback) {
        // The fallback is for a missing attribute alone; one that is present but empty gives an
        // empty directory. With the solution "/s/App.sln" and the configuration "Debug|Win32", the
        // fallback for OutDir expands to "/s/Debug" and gets a backslash at its end.
        const XmlAttribute* given = configuration.GetAttribute(attribute);
        const std::string text = given != nullptr && given->value != nullptr
                                     ? GetExpandedAttribute(configuration, attribute)
                                     : std::string(fallback);
        CMsBuildScope scope;
        scope.properties = &macros;
        std::string out;
        std::string error;
        (void)ExpandMsBuildText(text, scope, out, error);
        return WithTrailingSeparator(std::move(out));
    };
    // The order counts, as expansion sees what is set so far: the fallbacks need
    // ConfigurationName, and an intermediate directory may refer to $(OutDir).
    macros.Set("OutDir", directory("OutputDirectory", "$(SolutionDir)$(ConfigurationName)"));
    macros.Set("IntDir", directory("IntermediateDirectory", "$(ConfigurationName)"));
    m_configurations.emplace(name, std::move(macros));
}

// A configuration that was not added, such as the empty name used for file paths, falls back on
// the project and solution macros; $(OutDir) and the configuration's name are then not set.
std::string CVsNetMacros::Expand(const std::string& configuration, const std::string& text) const {
    if (text.find('$') == std::string::npos) {
        return text;
    }
    auto it = m_configurations.find(configuration);
    CMsBuildScope scope;
    scope.properties = it == m_configurations.end() ? &m_base : &it->second;
    std::string out;
    std::string error;
    // What cannot be expanded is left out, as Visual Studio leaves out an unknown macro.
    (void)ExpandMsBuildText(text, scope, out, error);
    return out;
}

void CVsNetCompilerSettings::ReadCompilerTool(const CXmlElement& tool, const CVsNetMacros* macros,
                                              const std::string& configuration) {
    // Without macros the text has its entities expanded and nothing more. Expansion comes before
    // the lists are split, so a macro whose value holds a semicolon adds several entries.
    const auto value = [&](const char* name) {
        std::string text = GetExpandedAttribute(tool, name);
        return macros == nullptr ? text : macros->Expand(configuration, text);
    };
    const std::string ignoreStandard = GetExpandedAttribute(tool, "IgnoreStandardIncludePath");
    const std::string definitions = value("PreprocessorDefinitions");
    const std::string includeDirs = value("AdditionalIncludeDirectories");
    // Any value but TRUE goes on the subtracted list, which lets a file undo its project: if the
    // project says TRUE and the file says FALSE, Resolve finds the project's "X" subtracted, skips
    // it and keeps the standard directories.
    if (!ignoreStandard.empty()) {
        auto& list = platform::EqualsIgnoringAsciiCase(ignoreStandard, "TRUE") ? added : subtracted;
        list.emplace_back(OPT_FLAG, "X");
    }
    AppendListOptions(definitions, OPT_DEFINE, added);
    AppendListOptions(includeDirs, OPT_INCLUDE_DIR, added);
    // Undefinitions only take away the compiler's own macros; Resolve passes over them.
    AppendListOptions(value("UndefinePreprocessorDefinitions"), OPT_UNDEFINE, added);
    if (platform::EqualsIgnoringAsciiCase(
            GetExpandedAttribute(tool, "UndefineAllPreprocessorDefinitions"), "TRUE")) {
        added.emplace_back(OPT_FLAG, "u");
    }
    ReadCompilerSwitches(tool, switches);
}

// Called on the project's settings, with those of the file or null if it has none. Results are
// added to what out already holds.
void CVsNetCompilerSettings::Resolve(const CCompilerSettings* fileSettings,
                                     CPreprocessorSettings& out) const {
    std::vector<std::string> standard = g_standardIncludeDirs;
    std::vector<std::string> includeDirs;
    std::vector<std::string> defines;
    // Inheritance is cut separately for each kind: a file with the include directories
    // "$(NOINHERIT);inc" loses the project's directories, leaving "inc", but still gets the
    // project's defines.
    const bool inheritIncludeDirs =
        fileSettings == nullptr || !HoldsNoInherit(*fileSettings, OPT_INCLUDE_DIR);
    const bool inheritDefines =
        fileSettings == nullptr || !HoldsNoInherit(*fileSettings, OPT_DEFINE);
    for (const CCompilerOption& option : added) {
        if (fileSettings != nullptr && fileSettings->IsSubtracted(option)) {
            continue;
        }
        if (option.kind == OPT_INCLUDE_DIR && inheritIncludeDirs && option.value != kNoInherit) {
            includeDirs.push_back(option.value);
        } else if (option.kind == OPT_DEFINE && inheritDefines && option.value != kNoInherit) {
            defines.push_back(option.value);
        } else if (IsIgnoreStandardFlag(option)) {
            // Nothing refills the list, so the flag at either level is enough to drop the standard
            // directories.
            standard.clear();
        }
    }
    if (fileSettings != nullptr) {
        for (const CCompilerOption& option : fileSettings->added) {
            if (option.kind == OPT_INCLUDE_DIR && option.value != kNoInherit) {
                includeDirs.push_back(option.value);
            } else if (option.kind == OPT_DEFINE && option.value != kNoInherit) {
                defines.push_back(option.value);
            } else if (IsIgnoreStandardFlag(option)) {
                standard.clear();
            }
        }
    }
    // Standard directories go in front even of entries already in out, the rest behind: with "a"
    // in out, standard "s", project "p" and file "f" the order becomes s, a, p, f.
    out.includeDirs.insert(out.includeDirs.begin(), standard.begin(), standard.end());
    out.includeDirs.insert(out.includeDirs.end(), includeDirs.begin(), includeDirs.end());
    out.defines.insert(out.defines.end(), defines.begin(), defines.end());
}

int CVsNetSettingsMap::ReadConfigurations(const CXmlElement& element, const char* elementName,
                                          const char* fenceName, const CVsNetMacros* macros) {
    std::vector<CXmlElement> configurations;
    CollectElements(element, elementName, configurations, fenceName);
    for (const CXmlElement& configuration : configurations) {
        // The configuration's own element name serves as the fence, so a tool belonging to a
        // nested configuration is not mistaken for this one's. A configuration without a compiler
        // tool gets no entry, and Load then does not offer it.
        const CXmlElement tool = FindElementWithAttribute(configuration, "Tool", "Name",
                                                          "VCCLCompilerTool", elementName);
        if (tool.IsNull()) {
            continue;
        }
        const std::string name = GetExpandedAttribute(configuration, "Name");
        auto toolSettings = std::make_unique<CVsNetCompilerSettings>();
        toolSettings->ReadCompilerTool(tool, macros, name);
        (void)Insert(name, std::move(toolSettings));
    }
    return 0;
}

// The map made here has to be a CVsNetSettingsMap, because Read casts to that type without
// checking.
CVsNetSourceFile::CVsNetSourceFile(std::string projectDirectory)
    : CSourceFile(std::make_unique<CVsNetSettingsMap>(), std::move(projectDirectory)) {
    expandInputMacros = true;
}

int CVsNetSourceFile::Read(const std::string& projectDirectory, const CXmlElement& element,
                           const CVsNetMacros* macros) {
    const auto pathValue = [&](const char* name) {
        std::string text = GetExpandedAttribute(element, name);
        // A file has one path for all configurations, so it is expanded with the macros common to
        // them.
        return macros == nullptr ? text : macros->Expand(std::string(), text);
    };
    const std::string fullPath = pathValue("FullPath");
    // The view points into fullPath, which is why the string is held in a variable of its own.
    const std::string_view full = DropQuotePair(fullPath);
    if (!full.empty()) {
        // FullPath wins over RelativePath and is taken as it stands.
        path = full;
    } else {
        const std::string relativePath = pathValue("RelativePath");
        const std::string_view relative = DropQuotePair(relativePath);
        // Returns before the file's configurations are read, so its settings stay empty.
        if (relative.empty()) {
            return kNoPathError;
        }
        // A macro such as $(ProjectDir) gives a path that is absolute already.
        path = relative.front() == '/' && macros != nullptr
                   ? platform::GetFullPath(relative)
                   : MakeAbsolutePath(projectDirectory, relative);
    }
    SetFileNameFromPath();
    (void)static_cast<CVsNetSettingsMap&>(*settingsMap)
        .ReadConfigurations(element, "FileConfiguration", "File", macros);
    return 0;
}

// An empty solution path means the project is loaded by itself; CVsNetMacros then makes up a
// solution.
CVsNetProject::CVsNetProject(std::string solutionPath) : m_solutionPath(std::move(solutionPath)) {}

int CVsNetProject::Load(const std::string& path) {
    const std::string directory = GetDirectoryPart(path);
    CXmlParser parser;
    // The file type is checked first so that the parser does not open a pipe or a device.
    if (!IsRegularFile(path) || !parser.ParseFile(path)) {
        return kUnreadableProjectError;
    }
    const CXmlElement document = parser.GetDocument();
    const CXmlElement configurationsElement = document.FindElement("Configurations");
    // A project without configurations is no error: the call succeeds and adds neither
    // configurations nor files.
    if (configurationsElement.IsNull() || configurationsElement.GetChildCount() == 0) {
        return 0;
    }
    const CXmlElement projectElement = document.FindElement("VisualStudioProject");
    CVsNetMacros macros(
        path, m_solutionPath,
        projectElement.IsNull() ? std::string() : GetExpandedAttribute(projectElement, "Name"));
    std::vector<CXmlElement> configurationElements;
    CollectElements(configurationsElement, "Configuration", configurationElements);
    // Must be complete before the settings are read below, since each configuration's text is
    // expanded with the macros stored under its name.
    for (const CXmlElement& element : configurationElements) {
        macros.AddConfiguration(element);
    }
    // The map sorts the configurations by name, which is the order they are offered in.
    CVsNetSettingsMap byName;
    (void)byName.ReadConfigurations(configurationsElement, "Configuration", nullptr, &macros);
    const std::string version =
        projectElement.IsNull() ? std::string() : GetExpandedAttribute(projectElement, "Version");
    // The settings are moved out of the map, which is not used afterwards. Version is the same for
    // all configurations, while the target machine comes from each one's name.
    for (auto& [name, settings] : byName.settings) {
        configurations.push_back(std::make_unique<CConfiguration>(name, std::move(settings)));
        configurations.back()->compiler = VsNetCompilerFacts(version, name);
    }
    const CXmlElement filesElement = document.FindElement("Files");
    if (filesElement.IsNull() || filesElement.GetChildCount() == 0) {
        return 0;
    }
    std::vector<CXmlElement> fileElements;
    // There is no fence here, so files at any depth of filters are found, and a File inside
    // another File becomes an entry of its own.
    CollectElements(filesElement, "File", fileElements);
    for (const CXmlElement& element : fileElements) {
        // Each file gets the project's directory, against which its relative path is resolved.
        auto file = std::make_unique<CVsNetSourceFile>(directory);
        (void)file->Read(directory, element, &macros);
        files.push_back(std::move(file));
    }
    return 0;
}
