/*
 * Reads a Visual C++ project with its property sheets and turns it into configurations with
 * compiler settings and a list of source files. Load parses the project through a cache and
 * evaluates it once per distinct project configuration, then merges the results. An evaluation
 * first walks properties and imports in document order and notes the item groups on the way, then
 * reads item definitions, then items, so the later passes see final property values. Resolve later
 * turns stored settings into the include folders, defines and forced includes of one file. The
 * evaluations share parsed files and the set of warnings already given.
 */
#include "workspace/vcxproj_project.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <unordered_map>

#include "platform/file_system.h"
#include "platform/text_utils.h"
#include "results/xml_parser.h"
#include "workspace/msbuild_expression.h"
#include "workspace/standard_include_dirs.h"
#include "workspace/vsnet_project.h"

namespace {

// Returned by Load when the project file itself cannot be read. A readable file without a Project
// root gives 0 and no configurations instead.
constexpr int kUnreadableProjectError = 500;
constexpr size_t kReadBlockSize = 4096;
// Resolve compares pieces of the include path with these two texts character by character, so they
// must reach it unexpanded and in exactly this spelling.
constexpr char kVcIncludePath[] = "$(VC_IncludePath)";
constexpr char kSdkIncludePath[] = "$(WindowsSDK_IncludePath)";
constexpr char kDirectoryBuildProps[] = "Directory.Build.props";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Whatever is not "true" in some letter case counts as false, the empty text included.
bool IsTrue(std::string_view value) {
    return EqualsNoCase(TrimmedMsBuildSpace(value), "true");
}

// stat follows symbolic links, so a link to a regular file counts. A folder, or a path that cannot
// be examined, gives false.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(platform::ToSystemPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The pieces of a ';' list, trimmed, one pair of double quotes dropped, empty ones left out.
std::vector<std::string> SplitItems(std::string_view text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // start may equal the size, which lets the piece after a last ';' pass through the same code.
    // For "a;" the rounds start at 0 and 2, the second finds an empty piece that is dropped, and
    // start becomes 3, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view piece = TrimmedMsBuildSpace(text.substr(start, end - start));
        // The size check keeps a lone quote, which is front and back at once, from being taken for
        // a pair. The inside is trimmed again, so a quoted blank becomes empty and is dropped
        // below.
        if (piece.size() >= 2 && piece.front() == '"' && piece.back() == '"') {
            piece = TrimmedMsBuildSpace(piece.substr(1, piece.size() - 2));
        }
        if (!piece.empty()) {
            pieces.emplace_back(piece);
        }
        start = end + 1;
    }
    return pieces;
}

std::string WithTrailingSeparator(std::string value) {
    // An empty value stays empty; a separator added to it would turn "no folder" into a root path.
    if (!value.empty() && !platform::IsSeparator(value.back())) {
        value += '\\';
    }
    return value;
}

// path taken against base; a macro such as $(ProjectDir) may have made it absolute already.
std::string AbsolutePath(const std::string& base, const std::string& path) {
    if (!path.empty() && path.front() == '/') {
        return platform::GetFullPath(path);
    }
    return MakeAbsolutePath(base, path);
}

bool IsNamed(const XmlNode* node, const char* name) {
    // Element names are compared with their case, unlike metadata names, which are lowered before
    // use. Text nodes fail the kind test before their name is touched.
    return node->kind == XML_ELEMENT && node->name != nullptr && std::strcmp(node->name, name) == 0;
}

const XmlAttribute* FindAttribute(const XmlNode* node, const char* name) {
    for (const XmlAttribute& attribute : node->attributes) {
        if (std::strcmp(attribute.name, name) == 0) {
            return &attribute;
        }
    }
    return nullptr;
}

std::string AttributeText(const XmlNode* node, const char* name) {
    const XmlAttribute* attribute = FindAttribute(node, name);
    // A missing attribute and an empty one both give an empty string. Callers that must tell them
    // apart ask FindAttribute first.
    return attribute == nullptr || attribute->value == nullptr ? std::string()
                                                               : ExpandEntities(attribute->value);
}

// The element's character data, entities expanded, trimmed.
std::string ElementText(const XmlNode* node) {
    // The pieces of text are joined before entities are expanded and blanks trimmed, so text
    // interrupted by another node is handled as one string. Text inside child elements is not
    // collected.
    std::string text;
    for (const auto& child : node->children) {
        if (child->kind == XML_TEXT && child->value != nullptr) {
            text += child->value;
        }
    }
    return std::string(TrimmedMsBuildSpace(ExpandEntities(text)));
}

// One project or property sheet, parsed and kept for every configuration's evaluation.
struct CParsedFile {
    std::string path;
    std::string directory;  // ends with a separator
    // Node names and attribute values are handed to LineOf as positions inside this buffer, so it
    // must not be changed or moved once the document is parsed.
    std::string buffer;
    std::unique_ptr<XmlNode> document;
    const XmlNode* project = nullptr;  // the root "Project" element, or null
    // Ascending offsets into the buffer, the first being 0: "ab\ncd" gives 0 and 3.
    std::vector<size_t> lineStarts;

    // Line number of a position inside the buffer, for warnings.
    size_t LineOf(const char* position) const {
        // Line numbers count from 1, so 0 marks a position that is null or lies outside this
        // file's text, such as one inside a temporary string.
        if (position == nullptr || position < buffer.data() ||
            position > buffer.data() + buffer.size()) {
            return 0;
        }
        const size_t offset = static_cast<size_t>(position - buffer.data());
        return static_cast<size_t>(std::upper_bound(lineStarts.begin(), lineStarts.end(), offset) -
                                   lineStarts.begin());
    }
};

// Null means the file is missing, not a regular file or unreadable. A file that was read but has
// no Project root still gives an object, with project left null, so callers have to check both.
std::unique_ptr<CParsedFile> ParseProjectFile(const std::string& path) {
    auto file = std::make_unique<CParsedFile>();
    size_t count = 0;
    if (!IsRegularFile(path) || !ReadTextFile(path, file->buffer, count, kReadBlockSize)) {
        return nullptr;
    }
    file->path = path;
    file->directory = GetDirectoryPart(path);
    // The line starts are gathered before the parser is handed the buffer, so they describe the
    // text as it was read.
    file->lineStarts.push_back(0);
    for (size_t i = 0; i < file->buffer.size(); ++i) {
        if (file->buffer[i] == '\n') {
            file->lineStarts.push_back(i + 1);
        }
    }
    file->document = NewXmlNode(XML_DOCUMENT);
    file->document->parent = file->document.get();
    ParseXmlText(file->buffer.data(), file->document.get(), 4);
    // Only the first element at the top level is looked at, and the loop ends there whatever its
    // name is. Nodes of other kinds before it are passed over.
    for (const auto& child : file->document->children) {
        if (child->kind == XML_ELEMENT) {
            if (IsNamed(child.get(), "Project")) {
                file->project = child.get();
            }
            break;
        }
    }
    return file;
}

// Parsed files by full path, shared by the evaluations of one project; null for a file that
// cannot be read.
class CFileCache {
public:
    const CParsedFile* Get(const std::string& path) {
        // The key is the path as spelled, so two spellings of one file are parsed separately. A
        // failed read is stored as null too and is not tried again.
        auto it = m_files.find(path);
        if (it == m_files.end()) {
            it = m_files.emplace(path, ParseProjectFile(path)).first;
        }
        // The object lives on the heap and entries are not removed, so the pointer stays valid as
        // long as the cache, however many files are added later. Evaluations rely on this when
        // they hold on to nodes.
        return it->second.get();
    }

private:
    std::map<std::string, std::unique_ptr<CParsedFile>> m_files;
};

using CMetadata = std::unordered_map<std::string, std::string>;  // lower-case name -> value

// One file taken up by an Include, with the item definitions as its starting metadata. Adding the
// same path twice makes two of these.
struct CEvaluatedItem {
    std::string path;  // absolute
    // Position in the order of adding within one evaluation. Load sorts the files of the project
    // by it.
    size_t ordinal = 0;
    CMetadata metadata;
    // Set when the item's element or a later Update gave it metadata. Load makes separate file
    // settings only for such items; the others use the project's.
    bool ownMetadata = false;
};

// The metadata every item has and no file can set: for "src\\a.c", Identity "src\\a.c",
// Filename "a", Extension ".c", RelativeDir "src\\", FullPath, Directory (without the root)
// and RootDir ("/").
CMetadata WellKnownMetadata(const std::string& identity, const std::string& fullPath) {
    // The keys below are lower-case because the lookup in Scope lowers the name it is asked for.
    const size_t cut = platform::DirectoryPrefixLength(fullPath);
    const std::string name = fullPath.substr(cut);
    // The last dot decides: "a.b.c" gives "a.b" and ".c". Without a dot, npos makes the whole name
    // the filename and leaves the extension empty.
    const size_t dot = name.rfind('.');
    const size_t relativeCut = platform::DirectoryPrefixLength(identity);
    CMetadata metadata;
    metadata["identity"] = identity;
    metadata["fullpath"] = fullPath;
    metadata["filename"] = name.substr(0, dot);
    metadata["extension"] = dot == std::string::npos ? std::string() : name.substr(dot);
    metadata["relativedir"] = identity.substr(0, relativeCut);
    metadata["rootdir"] = "/";
    // Leaves out the leading "/" that RootDir holds: "/p/src/a.c" has a cut of 7, and 6 characters
    // from position 1 give "p/src/". The test for 0 keeps cut - 1 from wrapping round.
    metadata["directory"] = fullPath.substr(cut == 0 ? 0 : 1, cut == 0 ? 0 : cut - 1);
    return metadata;
}

// Where a project is read from and what it is read as.
struct CProjectFacts {
    std::string path;
    // Ends with a separator, so a file name can be appended directly.
    std::string directory;
    std::string name;  // file name without extension
    std::string fileName;
    CVsSolutionInfo solution;
};

// One evaluation of the project for one Configuration and Platform.
class CEvaluation {
public:
    // The cache and both warning containers belong to Load and are shared by its evaluations;
    // references are kept, so they must outlive this object.
    CEvaluation(const CProjectFacts& facts, CFileCache& cache, std::vector<std::string>& warnings,
                std::set<std::string>& warned)
        : m_facts(facts), m_cache(cache), m_warnings(warnings), m_warned(warned) {}

    // Meant to run once per object, since properties, definitions and items build up and are not
    // cleared. project.project must not be null. The order of the passes matters: a property set
    // below an item definition is still seen by it, and items start as copies of the finished
    // definitions.
    void Run(const CParsedFile& project, const std::string& configuration,
             const std::string& platform) {
        SetUpProperties(configuration, platform);
        m_directoryBuildPropsPending = true;
        // Directory.Build.props normally waits until the walk reaches the first toolset import, so
        // that properties set above that import are already known. A project without such an
        // import would never trigger it, so it is read up front.
        if (!HasToolsetImport(project.project)) {
            ImportDirectoryBuildProps(project);
        }
        Walk(project.project, project);
        // These go in before the groups are read, so that definitions from the files can replace
        // them.
        SetDefaultDefinitions();
        for (const auto& [group, file] : m_definitionGroups) {
            ReadDefinitions(group, *file);
        }
        for (const auto& [group, file] : m_itemGroups) {
            ReadItems(group, *file);
        }
    }

    const CMsBuildProperties& Properties() const { return m_properties; }
    const CMetadata& Definitions() const { return m_definitions; }
    const std::vector<CEvaluatedItem>& Items() const { return m_items; }

private:
    // Fills in what the files expect to find before their first line is read. It has to come
    // before the walk, because conditions and texts refer to these names from the start.
    void SetUpProperties(const std::string& configuration, const std::string& platform) {
        const CProjectFacts& f = m_facts;
        m_properties.SetGlobal("Configuration", configuration);
        m_properties.SetGlobal("Platform", platform);
        std::string solutionPath = f.solution.path;
        if (solutionPath.empty()) {
            // Without a solution, one is assumed beside the project under the project's name:
            // "/p/app.vcxproj" gives "/p/app.sln", and SolutionDir becomes "/p/".
            solutionPath = f.directory + f.name + ".sln";
        }
        const std::string solutionFile = solutionPath.substr(GetDirectoryPart(solutionPath).size());
        const size_t dot = solutionFile.rfind('.');
        m_properties.SetGlobal("SolutionDir", GetDirectoryPart(solutionPath));
        m_properties.SetGlobal("SolutionPath", solutionPath);
        m_properties.SetGlobal("SolutionFileName", solutionFile);
        m_properties.SetGlobal("SolutionName", solutionFile.substr(0, dot));
        m_properties.SetGlobal("SolutionExt",
                               dot == std::string::npos ? "" : solutionFile.substr(dot));
        std::string projectDirectory = f.directory;
        // This property goes without the closing separator, while ProjectDir further down keeps
        // it. The size test leaves a bare root folder as it is.
        if (projectDirectory.size() > 1 && platform::IsSeparator(projectDirectory.back())) {
            projectDirectory.pop_back();
        }
        m_properties.SetGlobal("MSBuildProjectDirectory", projectDirectory);
        m_properties.SetGlobal("MSBuildProjectFullPath", f.path);
        m_properties.SetGlobal("MSBuildProjectFile", f.fileName);
        m_properties.SetGlobal("MSBuildProjectName", f.name);
        // The name is the front part of the file name, so cutting off its length leaves the
        // extension with its dot: "app.vcxproj" minus "app" gives ".vcxproj".
        m_properties.SetGlobal("MSBuildProjectExtension", f.fileName.substr(f.name.size()));
        m_properties.Set("ProjectDir", f.directory);
        m_properties.Set("ProjectPath", f.path);
        m_properties.Set("ProjectName", f.name);
        m_properties.Set("ProjectFileName", f.fileName);
        m_properties.Set("ProjectExt", f.fileName.substr(f.name.size()));
        m_properties.Set("ConfigurationName", configuration);
        m_properties.Set("PlatformName", platform);
        // Win32 adds no folder of its own. "Debug|x64" gives the intermediate folder "x64\Debug\"
        // and "Debug|Win32" gives "Debug\"; the output folder is the same below the solution's
        // folder.
        const std::string platformFolder = EqualsNoCase(platform, "Win32") ? "" : platform + "\\";
        m_properties.Set("OutDir",
                         GetDirectoryPart(solutionPath) + platformFolder + configuration + "\\");
        m_properties.Set("IntDir", platformFolder + configuration + "\\");
        // A project that sets IncludePath normally extends this value, so the two markers show
        // where the standard folders belong among its own.
        m_properties.Set("IncludePath", std::string(kVcIncludePath) + ";" + kSdkIncludePath);
        // The two include markers must survive as text for Resolve to find them. The Input names
        // depend on a single source file and have no value during this evaluation; CVcxSourceFile
        // asks for their expansion.
        for (const char* kept :
             {"VC_IncludePath", "WindowsSDK_IncludePath", "InputDir", "InputName", "InputPath"}) {
            m_properties.Keep(kept);
        }
    }

    // These properties describe the file being read at the moment, so they change with each import
    // and have to be put back afterwards; ImportFile does that.
    void SetThisFile(const CParsedFile& file) {
        const std::string name = file.path.substr(file.directory.size());
        m_properties.SetGlobal("MSBuildThisFileDirectory", file.directory);
        m_properties.SetGlobal("MSBuildThisFileFullPath", file.path);
        m_properties.SetGlobal("MSBuildThisFile", name);
        m_properties.SetGlobal("MSBuildThisFileName", name.substr(0, name.rfind('.')));
    }

    void Warn(const CParsedFile& file, const char* position, const std::string& text) {
        const std::string warning =
            file.path + "(" + std::to_string(file.LineOf(position)) + "): " + text;
        // The set is shared by the evaluations of one load, so a message that comes up for both
        // Debug and Release is reported once.
        if (m_warned.insert(warning).second) {
            m_warnings.push_back(warning);
        }
    }

    // The returned scope holds plain pointers to the properties and metadata, so it must not
    // outlive them. Here it is used up within the call it is made for.
    CMsBuildScope Scope(const CMetadata* metadata, const CMetadata* wellKnown) const {
        CMsBuildScope scope;
        scope.properties = &m_properties;
        // Relative paths in conditions and functions start from the project's folder, even when
        // the text stands in a sheet elsewhere. Import targets differ: they start from the
        // importing file's folder.
        scope.baseDir = m_facts.directory;
        if (metadata != nullptr) {
            scope.metadata = [metadata, wellKnown](std::string_view name) -> const std::string* {
                const std::string key = LoweredAscii(name);
                // Well-known names are looked up first, so an item's own child called Filename
                // cannot hide the real one.
                if (wellKnown != nullptr) {
                    auto known = wellKnown->find(key);
                    if (known != wellKnown->end()) {
                        return &known->second;
                    }
                }
                auto it = metadata->find(key);
                return it == metadata->end() ? nullptr : &it->second;
            };
        }
        return scope;
    }

    // The node's Condition; true without one. What cannot be evaluated is false, warned.
    bool Holds(const XmlNode* node, const CParsedFile& file, const CMetadata* metadata = nullptr,
               const CMetadata* wellKnown = nullptr) {
        const XmlAttribute* condition = FindAttribute(node, "Condition");
        if (condition == nullptr || condition->value == nullptr) {
            return true;
        }
        // XML needs some operators written as entities, so a condition such as "'$(A)' &lt; '5'"
        // must be turned back into plain text before it is evaluated.
        const std::string text = ExpandEntities(condition->value);
        bool result = false;
        std::string error;
        if (!EvaluateMsBuildCondition(text, Scope(metadata, wellKnown), result, error)) {
            Warn(file, condition->value,
                 "cannot evaluate the condition \"" + text + "\" (" + error + "); taken as false");
            return false;
        }
        return result;
    }

    std::string Expand(const std::string& text, const CParsedFile& file, const char* position,
                       const CMetadata* metadata = nullptr, const CMetadata* wellKnown = nullptr) {
        std::string out;
        std::string error;
        // A failure is warned about but does not stop the evaluation: the caller goes on with
        // whatever the expansion left in out.
        if (!ExpandMsBuildText(text, Scope(metadata, wellKnown), out, error)) {
            Warn(file, position, "cannot evaluate \"" + text + "\" (" + error + ")");
        }
        return out;
    }

    void SetProperty(const std::string& name, std::string value) {
        // Files write $(OutDir)name without a separator between them, so one is added to these two
        // folders when the value lacks it.
        if (EqualsNoCase(name, "IntDir") || EqualsNoCase(name, "OutDir")) {
            value = WithTrailingSeparator(std::move(value));
        }
        m_properties.Set(name, std::move(value));
    }

    static bool IsToolsetImport(const XmlNode* node) {
        // Tests the text before expansion, in any letter case. Matching toolset files are not
        // opened; SetUpProperties and SetDefaultDefinitions stand in for the values needed from
        // them.
        return StartsWithNoCase(TrimmedMsBuildSpace(AttributeText(node, "Project")),
                                "$(VCTargetsPath)");
    }

    static bool HasToolsetImport(const XmlNode* project) {
        // Searches the whole tree, so an import inside an ImportGroup or a Choose is found as
        // well. Conditions are not evaluated, and imported sheets are not searched.
        CXmlDescendantWalk walk{CXmlElement(project)};
        while (const XmlNode* node = walk.Next()) {
            if (IsNamed(node, "Import") && IsToolsetImport(node)) {
                return true;
            }
        }
        return false;
    }

    // Walks the properties and imports of one file's Project element and notes its item
    // definition and item groups for the later passes.
    void Walk(const XmlNode* element, const CParsedFile& file) {
        SetThisFile(file);
        // Properties and imports take effect at once, in document order, so a later group can use
        // what an earlier sheet set. Choose sends its chosen branch through here too, since a
        // branch holds the same kinds of children.
        for (const auto& child : element->children) {
            const XmlNode* node = child.get();
            if (IsNamed(node, "PropertyGroup")) {
                ReadProperties(node, file);
            } else if (IsNamed(node, "Import")) {
                Import(node, file);
            } else if (IsNamed(node, "ImportGroup")) {
                // The group's condition covers its imports together; each import then has its own
                // tested in Import.
                if (Holds(node, file)) {
                    for (const auto& import : node->children) {
                        if (IsNamed(import.get(), "Import")) {
                            Import(import.get(), file);
                        }
                    }
                }
            } else if (IsNamed(node, "ItemDefinitionGroup")) {
                // The group's condition is not tested here but when the group is read, against the
                // final properties. The stored file lets warnings name the right path and line.
                m_definitionGroups.emplace_back(node, &file);
            } else if (IsNamed(node, "ItemGroup")) {
                m_itemGroups.emplace_back(node, &file);
            } else if (IsNamed(node, "Choose")) {
                Choose(node, file);
            }
        }
    }

    void Choose(const XmlNode* choose, const CParsedFile& file) {
        for (const auto& child : choose->children) {
            const bool when = IsNamed(child.get(), "When");
            // The first When that holds wins and the return ends the search, so conditions of
            // later branches are not even evaluated. Otherwise is taken when it is reached, that
            // is, when no When before it held.
            if ((when && Holds(child.get(), file)) || IsNamed(child.get(), "Otherwise")) {
                Walk(child.get(), file);
                return;
            }
        }
    }

    void ReadProperties(const XmlNode* group, const CParsedFile& file) {
        if (!Holds(group, file)) {
            return;
        }
        for (const auto& child : group->children) {
            const XmlNode* node = child.get();
            // The condition is tested just before the property is set, not for the group in
            // advance. That makes defaults work: a second element X with the condition '$(X)' ==
            // '' sees the value the first one gave.
            if (node->kind != XML_ELEMENT || node->name == nullptr || !Holds(node, file)) {
                continue;
            }
            // The element's name serves as the position for warnings, because the text is a fresh
            // string outside the buffer.
            SetProperty(node->name, Expand(ElementText(node), file, node->name));
        }
    }

    void Import(const XmlNode* node, const CParsedFile& file) {
        // This comes before the condition is tested, so a toolset import counts even when its
        // condition would be false.
        if (IsToolsetImport(node)) {
            // Directory.Build.props comes in through the toolset's first props file.
            if (m_directoryBuildPropsPending) {
                ImportDirectoryBuildProps(file);
            }
            return;
        }
        if (!Holds(node, file)) {
            return;
        }
        const XmlAttribute* project = FindAttribute(node, "Project");
        if (project == nullptr || project->value == nullptr) {
            return;
        }
        const std::string target = std::string(
            TrimmedMsBuildSpace(Expand(ExpandEntities(project->value), file, project->value)));
        // A target that expands to nothing, or one with a wildcard, is skipped without a warning.
        if (target.empty() || target.find_first_of("*?") != std::string::npos) {
            return;
        }
        ImportFile(AbsolutePath(file.directory, target), file);
    }

    void ImportFile(const std::string& path, const CParsedFile& importer) {
        // The path is recorded before the file is read, so sheets that import each other do not
        // recurse without end. A second import of the same file in one evaluation is ignored, and
        // its values count from the first place.
        if (path.empty() || !m_imported.insert(path).second) {
            return;
        }
        // A sheet that is missing or has no Project element is passed over silently; the rest of
        // the importer is still read.
        const CParsedFile* sheet = m_cache.Get(path);
        if (sheet == nullptr || sheet->project == nullptr) {
            return;
        }
        Walk(sheet->project, *sheet);
        // The nested walk left the MSBuildThisFile properties describing the sheet; the importer's
        // next lines need their own again.
        SetThisFile(importer);
    }

    void ImportDirectoryBuildProps(const CParsedFile& importer) {
        // Cleared before anything else, so the search happens once per evaluation, even if it is
        // switched off or the props file itself contains a toolset import.
        m_directoryBuildPropsPending = false;
        const std::string* enabled = m_properties.Find("ImportDirectoryBuildProps");
        // Only the word "false" switches the import off, and it must be set before the first
        // toolset import is reached. An unset property leaves it on.
        if (enabled != nullptr && EqualsNoCase(TrimmedMsBuildSpace(*enabled), "false")) {
            return;
        }
        std::string directory = m_facts.directory;
        // Only the nearest file is read. From "/a/b/" the folders tried are "/a/b/", "/a/" and
        // "/"; taking the separator off the last leaves an empty string, which ends the loop.
        while (!directory.empty()) {
            const std::string candidate = directory + kDirectoryBuildProps;
            if (IsRegularFile(candidate)) {
                ImportFile(candidate, importer);
                return;
            }
            // Up one folder: drop the separator, then the last component.
            directory.pop_back();
            directory = GetDirectoryPart(directory);
        }
    }

    // What the toolset's props files set before any project's item definitions.
    void SetDefaultDefinitions() {
        // Looked up after the property pass, so it is the project's final choice for this
        // configuration, whichever sheet made it.
        const std::string* debug = m_properties.Find("UseDebugLibraries");
        const bool debugLibraries = debug != nullptr && IsTrue(*debug);
        m_definitions["runtimelibrary"] =
            debugLibraries ? "MultiThreadedDebugDLL" : "MultiThreadedDLL";
        m_definitions["exceptionhandling"] = "Sync";
        m_definitions["runtimetypeinfo"] = "true";
        m_definitions["compileas"] = "Default";
    }

    // Metadata children of one item or item definition, in order, each able to take the
    // value it had so far through %(Name).
    bool ReadMetadata(const XmlNode* item, const CParsedFile& file, CMetadata& metadata,
                      const CMetadata* wellKnown) {
        // Attributes are read before children, so a child element replaces an attribute of the
        // same name. The result tells whether something was set; children whose condition is false
        // do not count.
        bool any = false;
        for (const XmlAttribute& attribute : item->attributes) {
            // These attributes control the item itself. The others are a short way of writing
            // metadata: CompileAs="CompileAsC" on the element means the same as a child element of
            // that name.
            static const char* const kReserved[] = {
                "Include",      "Exclude",        "Remove",         "Update", "Condition",
                "KeepMetadata", "RemoveMetadata", "KeepDuplicates", "Label",  "MatchOnMetadata"};
            const bool reserved = std::any_of(
                std::begin(kReserved), std::end(kReserved),
                [&](const char* name) { return std::strcmp(name, attribute.name) == 0; });
            if (reserved || attribute.value == nullptr) {
                continue;
            }
            metadata[LoweredAscii(attribute.name)] = Expand(ExpandEntities(attribute.value), file,
                                                            attribute.value, &metadata, wellKnown);
            any = true;
        }
        for (const auto& child : item->children) {
            const XmlNode* node = child.get();
            if (node->kind != XML_ELEMENT || node->name == nullptr ||
                !Holds(node, file, &metadata, wellKnown)) {
                continue;
            }
            // The right side of the assignment is evaluated first, so the text still sees the old
            // value. With "NDEBUG" inherited, "FOO;%(PreprocessorDefinitions)" becomes
            // "FOO;NDEBUG".
            metadata[LoweredAscii(node->name)] =
                Expand(ElementText(node), file, node->name, &metadata, wellKnown);
            any = true;
        }
        return any;
    }

    void ReadDefinitions(const XmlNode* group, const CParsedFile& file) {
        if (!Holds(group, file)) {
            return;
        }
        for (const auto& child : group->children) {
            // Each definition changes m_definitions in place, so a later one extends or replaces
            // what earlier sheets left. There is no file at this stage, hence no well-known
            // values.
            if (IsNamed(child.get(), "ClCompile") && Holds(child.get(), file, &m_definitions)) {
                (void)ReadMetadata(child.get(), file, m_definitions, nullptr);
            }
        }
    }

    // The files a piece of an Include names: itself, or the matches of a wildcard in its
    // last component, in byte order.
    std::vector<std::string> ItemPaths(const std::string& piece) const {
        // Items are relative to the project's folder, whichever file lists them.
        const std::string path = AbsolutePath(m_facts.directory, piece);
        const size_t cut = platform::DirectoryPrefixLength(path);
        const std::string pattern = path.substr(cut);
        if (pattern.find_first_of("*?") == std::string::npos) {
            // A plain name is returned without checking that it exists, so a listed file that is
            // missing on disk still becomes an item.
            return {path};
        }
        std::vector<std::string> found;
        const std::string directory = path.substr(0, cut);
        if (directory.find_first_of("*?") != std::string::npos) {
            return found;
        }
        // With an error code, a folder that cannot be opened gives no matches instead of an
        // exception.
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(platform::ToSystemPath(directory), error)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file(error) && MatchWildcard(name, pattern)) {
                // Built from the folder as written, not from the entry's system path, so that it
                // compares equal to paths made from plain names.
                found.push_back(directory + name);
            }
        }
        // The file system lists entries in no fixed order; sorting keeps the items and their
        // ordinals the same from run to run.
        std::sort(found.begin(), found.end());
        return found;
    }

    void ReadItems(const XmlNode* group, const CParsedFile& file) {
        if (!Holds(group, file)) {
            return;
        }
        for (const auto& child : group->children) {
            const XmlNode* node = child.get();
            if (!IsNamed(node, "ClCompile") || !Holds(node, file)) {
                continue;
            }
            const XmlAttribute* include = FindAttribute(node, "Include");
            const char* position = include != nullptr ? include->value : node->name;
            // Include is preferred over Remove, and Remove over Update, when an element has more
            // than one of them. Remove and Update act on items added so far, so the order in the
            // files matters.
            if (include != nullptr && include->value != nullptr) {
                AddItems(node, file, Expand(AttributeText(node, "Include"), file, position));
            } else if (FindAttribute(node, "Remove") != nullptr) {
                RemoveItems(Expand(AttributeText(node, "Remove"), file, node->name));
            } else if (FindAttribute(node, "Update") != nullptr) {
                UpdateItems(node, file, Expand(AttributeText(node, "Update"), file, node->name));
            }
        }
    }

    // Gives full paths with wildcards resolved, so that Exclude, Remove and Update match items
    // however the names were written. The comparison itself respects letter case.
    std::set<std::string> PathsOf(const std::string& list) const {
        std::set<std::string> paths;
        for (const std::string& piece : SplitItems(list)) {
            for (std::string& path : ItemPaths(piece)) {
                paths.insert(std::move(path));
            }
        }
        return paths;
    }

    void AddItems(const XmlNode* node, const CParsedFile& file, const std::string& include) {
        // Worked out once for the element, since it applies to each piece of its Include.
        const std::set<std::string> excluded =
            PathsOf(Expand(AttributeText(node, "Exclude"), file, node->name));
        for (const std::string& piece : SplitItems(include)) {
            for (std::string& path : ItemPaths(piece)) {
                if (excluded.count(path) != 0) {
                    continue;
                }
                CEvaluatedItem item;
                item.ordinal = m_nextOrdinal++;
                // The definitions are complete by now, so an item gets even those written below it
                // in the file.
                item.metadata = m_definitions;
                // Most items carry no metadata of their own: they need no well-known values.
                if (!node->children.empty() || node->attributes.size() > 1) {
                    // A wildcard's matches are named by their paths.
                    const bool wildcard = piece.find_first_of("*?") != std::string::npos;
                    const CMetadata wellKnown = WellKnownMetadata(wildcard ? path : piece, path);
                    item.ownMetadata = ReadMetadata(node, file, item.metadata, &wellKnown);
                }
                // The path is moved away only here, after the exclusion test and the well-known
                // values have used it.
                item.path = std::move(path);
                m_items.push_back(std::move(item));
            }
        }
    }

    void RemoveItems(const std::string& list) {
        const std::set<std::string> removed = PathsOf(list);
        // The remaining items keep their order and ordinals, so numbers may have gaps afterwards.
        m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                                     [&](const CEvaluatedItem& item) {
                                         return removed.count(item.path) != 0;
                                     }),
                      m_items.end());
    }

    void UpdateItems(const XmlNode* node, const CParsedFile& file, const std::string& list) {
        const std::set<std::string> updated = PathsOf(list);
        for (CEvaluatedItem& item : m_items) {
            if (updated.count(item.path) != 0) {
                const CMetadata wellKnown = WellKnownMetadata(item.path, item.path);
                // ReadMetadata has to stand first: with the operands swapped, an item that already
                // has its own metadata would skip the call and miss the update.
                item.ownMetadata =
                    ReadMetadata(node, file, item.metadata, &wellKnown) || item.ownMetadata;
            }
        }
    }

    const CProjectFacts& m_facts;
    CFileCache& m_cache;
    std::vector<std::string>& m_warnings;
    std::set<std::string>& m_warned;
    CMsBuildProperties m_properties;
    // Starts with the toolset's defaults and ends as the project-level compiler settings; each new
    // item is given a copy.
    CMetadata m_definitions;
    std::vector<CEvaluatedItem> m_items;
    // Groups in the order the walk met them over all files. The nodes belong to the file cache.
    std::vector<std::pair<const XmlNode*, const CParsedFile*>> m_definitionGroups;
    std::vector<std::pair<const XmlNode*, const CParsedFile*>> m_itemGroups;
    // Full paths already imported in this evaluation. It is separate from the cache, since each
    // configuration must walk a shared sheet anew.
    std::set<std::string> m_imported;
    bool m_directoryBuildPropsPending = true;
    size_t m_nextOrdinal = 0;
};

// name must be given in lower case, because the keys were lowered when they were stored.
const std::string* FindMetadata(const CMetadata& metadata, const char* name) {
    auto it = metadata.find(name);
    return it == metadata.end() ? nullptr : &it->second;
}

std::string MetadataText(const CMetadata& metadata, const char* name) {
    const std::string* value = FindMetadata(metadata, name);
    return value == nullptr ? std::string() : std::string(TrimmedMsBuildSpace(*value));
}

void AppendOptions(const CMetadata& metadata, const char* name, int kind,
                   std::vector<CCompilerOption>& out) {
    // The pieces are appended in list order, which for include folders is the search order.
    for (std::string& piece : SplitItems(MetadataText(metadata, name))) {
        out.emplace_back(kind, std::move(piece));
    }
}

// What the metadata says about the compiler's own macros.
CCompilerSwitches SwitchesOf(const CVcxCompilerSettings& settings) {
    CCompilerSwitches switches;
    struct SRuntime {
        std::string_view value;
        bool dll;
        bool debug;
    };
    static constexpr SRuntime kRuntimes[] = {
        {"MultiThreaded", false, false},
        {"MultiThreadedDebug", false, true},
        {"MultiThreadedDLL", true, false},
        {"MultiThreadedDebugDLL", true, true},
    };
    // A value that matches no row, such as an empty one, leaves the runtime switches as they were
    // constructed.
    for (const SRuntime& row : kRuntimes) {
        if (EqualsNoCase(settings.runtimeLibrary, row.value)) {
            switches.SetRuntime(true, row.dll, row.debug);
        }
    }
    // An empty value leaves the switch unset, while a value other than "true" turns it off.
    if (!settings.runtimeTypeInfo.empty()) {
        switches.rtti = IsTrue(settings.runtimeTypeInfo);
    }
    // The definitions always give a value, so an empty one was written so: no /EH at all.
    switches.exceptions =
        !settings.exceptionHandling.empty() && !EqualsNoCase(settings.exceptionHandling, "false");
    // Unknown text, like an empty value, leaves compileAs untouched.
    if (EqualsNoCase(settings.compileAs, "CompileAsC")) {
        switches.compileAs = ECompileAs::kC;
    } else if (EqualsNoCase(settings.compileAs, "CompileAsCpp")) {
        switches.compileAs = ECompileAs::kCpp;
    } else if (EqualsNoCase(settings.compileAs, "Default")) {
        switches.compileAs = ECompileAs::kByExtension;
    }
    return switches;
}

std::unique_ptr<CVcxCompilerSettings> MakeSettings(const CMetadata& metadata) {
    // Used for the project's definitions and for single items alike. The include path, toolset and
    // platform are properties, not metadata, so they stay empty here and MakeProjectSettings adds
    // them.
    auto settings = std::make_unique<CVcxCompilerSettings>();
    AppendOptions(metadata, "additionalincludedirectories", OPT_INCLUDE_DIR, settings->added);
    AppendOptions(metadata, "preprocessordefinitions", OPT_DEFINE, settings->added);
    AppendOptions(metadata, "undefinepreprocessordefinitions", OPT_UNDEFINE, settings->added);
    settings->forcedIncludes = SplitItems(MetadataText(metadata, "forcedincludefiles"));
    settings->ignoreStandardIncludePath =
        IsTrue(MetadataText(metadata, "ignorestandardincludepath"));
    settings->runtimeLibrary = MetadataText(metadata, "runtimelibrary");
    settings->compileAs = MetadataText(metadata, "compileas");
    settings->exceptionHandling = MetadataText(metadata, "exceptionhandling");
    settings->runtimeTypeInfo = MetadataText(metadata, "runtimetypeinfo");
    // Must come last, because it reads the runtime, language, exception and type information texts
    // stored just above.
    settings->switches = SwitchesOf(*settings);
    return settings;
}

// The compiler of one evaluated configuration, with the toolset's defaults.
CCompilerFacts CompilerFactsOf(const CVcxCompilerSettings& settings, bool debugLibraries) {
    CCompilerFacts facts;
    // The toolset and platform must already be filled in, so this needs settings from
    // MakeProjectSettings.
    facts.msVersion = MsVersionOfPlatformToolset(settings.platformToolset);
    facts.machine = MachineOfPlatform(settings.platform);
    // The same choice SetDefaultDefinitions makes for the runtime library, based on the same
    // property.
    facts.defaults.SetRuntime(true, true, debugLibraries);
    facts.defaults.rtti = true;
    facts.defaults.exceptions = true;
    facts.defaults.compileAs = ECompileAs::kByExtension;
    return facts;
}

std::unique_ptr<CVcxCompilerSettings> MakeProjectSettings(const CEvaluation& evaluation) {
    std::unique_ptr<CVcxCompilerSettings> settings = MakeSettings(evaluation.Definitions());
    const CMsBuildProperties& properties = evaluation.Properties();
    const auto property = [&](const char* name) {
        const std::string* value = properties.Find(name);
        return value == nullptr ? std::string() : std::string(TrimmedMsBuildSpace(*value));
    };
    // Taken after the whole evaluation, so the last value set by the project or a sheet counts.
    settings->includePath = SplitItems(property("IncludePath"));
    settings->platformToolset = property("PlatformToolset");
    settings->platform = property("Platform");
    return settings;
}

// "Debug|Win32" gives Debug and Win32; a name without '|' has an empty platform.
std::pair<std::string, std::string> SplitConfigurationName(const std::string& name) {
    const size_t bar = name.find('|');
    if (bar == std::string::npos) {
        return {name, std::string()};
    }
    // The first bar separates the two parts, so a further one would stay in the platform.
    return {name.substr(0, bar), name.substr(bar + 1)};
}

// The Include of every ProjectConfiguration item of the project file, in document order,
// each once.
std::vector<std::string> ReadProjectConfigurations(const CParsedFile& project) {
    std::vector<std::string> names;
    CXmlDescendantWalk walk{CXmlElement(project.project)};
    // The tree is searched as a whole and conditions are not evaluated, so the names can be read
    // before a configuration is chosen.
    while (const XmlNode* node = walk.Next()) {
        if (!IsNamed(node, "ProjectConfiguration")) {
            continue;
        }
        const std::string name(TrimmedMsBuildSpace(AttributeText(node, "Include")));
        // The linear search keeps document order, which becomes the order in which configurations
        // are offered.
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
        // The Include already holds both parts of the name, so the child elements are not needed.
        walk.SkipChildren();
    }
    return names;
}

}  // namespace

void CVcxCompilerSettings::Resolve(const CCompilerSettings* fileSettings,
                                   CPreprocessorSettings& out) const {
    // Null when the file has no settings or they are of another kind; the project's are used then.
    // File settings replace the project's as a whole instead of being added, because item metadata
    // already contains what it inherited.
    const auto* own = dynamic_cast<const CVcxCompilerSettings*>(fileSettings);
    const CVcxCompilerSettings& source = own != nullptr ? *own : *this;
    std::vector<std::string> defines;
    for (const CCompilerOption& option : source.added) {
        if (option.kind == OPT_INCLUDE_DIR) {
            out.includeDirs.push_back(option.value);
        } else if (option.kind == OPT_DEFINE) {
            defines.push_back(option.value);
        }
    }
    // Both markers stand for the one standard list; it is searched once, where the first
    // of them stands.
    bool standardPlaced = source.ignoreStandardIncludePath;
    // The include path is read from this object, not from source, since file settings carry none.
    // These folders follow the additional ones, so they are searched later.
    for (const std::string& piece : includePath) {
        // For "lib;$(VC_IncludePath);$(WindowsSDK_IncludePath)" the result is lib and then the
        // standard folders once. When standard folders are ignored, both markers are dropped but
        // lib stays.
        if (piece != kVcIncludePath && piece != kSdkIncludePath) {
            out.includeDirs.push_back(piece);
        } else if (!standardPlaced) {
            out.includeDirs.insert(out.includeDirs.end(), g_standardIncludeDirs.begin(),
                                   g_standardIncludeDirs.end());
            standardPlaced = true;
        }
    }
    out.defines.insert(out.defines.end(), defines.begin(), defines.end());
    out.forcedIncludes.insert(out.forcedIncludes.end(), source.forcedIncludes.begin(),
                              source.forcedIncludes.end());
}

CVcxSourceFile::CVcxSourceFile(std::string projectDirectory)
    : CSourceFile(std::make_unique<CSettingsMap>(), std::move(projectDirectory)) {
    // The evaluation left InputDir, InputName and InputPath as references, since they differ from
    // file to file.
    expandInputMacros = true;
}

bool CVcxSourceFile::IsBuiltIn(const CConfiguration& configuration) const {
    // Looks up the project's configuration name, not the offered one, so solution configurations
    // that share a project configuration give the same answer.
    return builtIn.count(configuration.name) != 0;
}

CVcxProject::CVcxProject(CVsSolutionInfo solution) : m_solution(std::move(solution)) {}

int CVcxProject::Load(const std::string& path) {
    // Declared before the evaluations so that it is destroyed after them; they hold pointers to
    // its parsed files.
    CFileCache cache;
    const CParsedFile* project = cache.Get(path);
    if (project == nullptr) {
        return kUnreadableProjectError;
    }
    if (project->project == nullptr) {
        return 0;
    }
    CProjectFacts facts;
    facts.path = path;
    facts.directory = project->directory;
    facts.fileName = path.substr(facts.directory.size());
    facts.name = facts.fileName.substr(0, facts.fileName.rfind('.'));
    facts.solution = m_solution;

    // (offered name, project configuration) in the order offered.
    std::vector<std::pair<std::string, std::string>> offered = m_solution.configurations;
    // Without names from a solution, each configuration of the project is offered under its own
    // name.
    if (offered.empty()) {
        for (const std::string& name : ReadProjectConfigurations(*project)) {
            offered.emplace_back(name, name);
        }
    }
    std::set<std::string> warned;
    // Keyed by project configuration. Two solution configurations that map to "Release|x64" share
    // one evaluation but still get a CConfiguration each.
    std::map<std::string, std::unique_ptr<CEvaluation>> evaluations;
    std::vector<const CEvaluation*> evaluationOrder;
    for (const auto& [shown, name] : offered) {
        auto& evaluation = evaluations[name];
        if (!evaluation) {
            evaluation = std::make_unique<CEvaluation>(facts, cache, warnings, warned);
            const auto [configuration, platform] = SplitConfigurationName(name);
            evaluation->Run(*project, configuration, platform);
            // The map runs in name order, so the order of first use is kept separately for sorting
            // the files.
            evaluationOrder.push_back(evaluation.get());
        }
        std::unique_ptr<CVcxCompilerSettings> settings = MakeProjectSettings(*evaluation);
        const std::string* debug = evaluation->Properties().Find("UseDebugLibraries");
        // Must be worked out before the settings are moved into the configuration on the next
        // step.
        const CCompilerFacts compiler =
            CompilerFactsOf(*settings, debug != nullptr && IsTrue(*debug));
        auto configuration = std::make_unique<CConfiguration>(name, std::move(settings));
        configuration->shortName = shown;
        configuration->compiler = compiler;
        configurations.push_back(std::move(configuration));
    }

    // Files in document order of their first item, over all configurations.
    std::map<std::string, size_t> firstOrdinal;
    for (const CEvaluation* evaluation : evaluationOrder) {
        for (const CEvaluatedItem& item : evaluation->Items()) {
            // emplace does not overwrite, so a path keeps the ordinal of its first item in the
            // first evaluation that has it.
            firstOrdinal.emplace(item.path, item.ordinal);
        }
    }
    std::vector<std::pair<size_t, std::string>> order;
    for (const auto& [filePath, ordinal] : firstOrdinal) {
        order.emplace_back(ordinal, filePath);
    }
    // Ordinals from different evaluations can be equal; the pairs then compare by path, which
    // keeps the order fixed.
    std::stable_sort(order.begin(), order.end());
    std::unordered_map<std::string, CVcxSourceFile*> byPath;
    // Every item's path gets a file object here, even if it is excluded from the build, so the
    // lookup in the next loop finds one for each item.
    for (const auto& [ordinal, filePath] : order) {
        auto file = std::make_unique<CVcxSourceFile>(facts.directory);
        file->path = filePath;
        file->SetFileNameFromPath();
        byPath.emplace(filePath, file.get());
        files.push_back(std::move(file));
    }
    for (const auto& [name, evaluation] : evaluations) {
        // Built once per evaluation, because its undefinitions are needed again for each item with
        // its own metadata.
        const std::unique_ptr<CVcxCompilerSettings> projectLevel =
            MakeSettings(evaluation->Definitions());
        for (const CEvaluatedItem& item : evaluation->Items()) {
            CVcxSourceFile* file = byPath[item.path];
            // An excluded file stays in the project's list but is not marked as built in this
            // configuration and gets no settings for it.
            if (IsTrue(MetadataText(item.metadata, "excludedfrombuild"))) {
                continue;
            }
            file->builtIn.insert(name);
            if (item.ownMetadata) {
                // The item's metadata holds what it inherited, so the project's undefinitions
                // count only through it.
                std::unique_ptr<CVcxCompilerSettings> own = MakeSettings(item.metadata);
                for (const CCompilerOption& option : projectLevel->added) {
                    if (option.kind == OPT_UNDEFINE) {
                        own->subtracted.push_back(option);
                    }
                }
                // A file named twice keeps the settings of its first item.
                (void)file->settingsMap->Insert(name, std::move(own));
            }
        }
    }
    return 0;
}
