#include "workspace/compile_database.h"

#include <simdjson.h>
#include <sys/stat.h>

#include <set>
#include <unordered_map>

#include "platform/shell_words.h"
#include "platform/text_utils.h"
#include "workspace/compile_command.h"
#include "workspace/compiler_builtins.h"

namespace {

constexpr char kDatabaseName[] = "compile_commands.json";

bool IsDirectoryPath(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFilePath(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string EntryName(size_t index, std::string_view file) {
    std::string name = "entry " + std::to_string(index);
    if (!file.empty()) {
        name += " (\"" + std::string(file) + "\")";
    }
    return name;
}

// The settings of one entry; the configuration's own are empty and take the entry's.
class CCompileEntrySettings final : public CCompilerSettings {
public:
    // The project-level settings of "All entries" are the only ones called, always with an
    // entry's settings (the only other kind in a database's maps) or null.
    void Resolve(const CCompilerSettings* fileSettings, CPreprocessorSettings& out) const override {
        if (fileSettings != nullptr) {
            out = *static_cast<const CCompileEntrySettings*>(fileSettings)->settings;
        }
    }

    // Shared by every entry that compiles alike: a database of many thousand entries usually
    // has a handful of distinct sets, each with hundreds of predefined macros.
    std::shared_ptr<const CPreprocessorSettings> settings;
};

// The one project of a database; its files come from the database, not from a file of its own.
class CCompileDatabaseProject final : public CProject {
public:
    int Load(const std::string& path) override {
        (void)path;
        return 102;
    }
};

std::string_view MacroName(std::string_view text) {
    const size_t end = text.find_first_of("=(");
    return end == std::string_view::npos ? text : text.substr(0, end);
}

// The definitions for the integer macro mode: the command line's, then the compiler's own
// object-like ones that the command line leaves alone (that mode keeps a name's first
// definition, and a command line's -D or -U of a predefined name wins over the compiler).
std::vector<std::string> MacroModeDefines(const CCompilerInvocation& invocation) {
    std::vector<std::string> defines;
    std::set<std::string, std::less<>> touched;
    for (const CMacroOperation& operation : invocation.macroOperations) {
        const std::string name(MacroName(operation.text));
        touched.insert(name);
        std::erase_if(defines,
                      [&name](const std::string& define) { return MacroName(define) == name; });
        if (!operation.undefine) {
            defines.push_back(operation.text);
        }
    }
    size_t start = 0;
    const std::string& text = invocation.predefinedMacros;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        line.remove_prefix(std::min(line.size(), sizeof "#define " - 1));
        const size_t blank = line.find(' ');
        const std::string_view name = line.substr(0, blank);
        if (name.find('(') != std::string_view::npos || touched.count(name) != 0) {
            continue;
        }
        std::string define(name);
        if (blank != std::string_view::npos) {
            define += '=';
            define += line.substr(blank + 1);
        }
        defines.push_back(std::move(define));
    }
    return defines;
}

// A forced file lies in the working directory when it is there, else it is searched for.
std::string ForcedInclude(const std::string& workingDirectory, const std::string& name) {
    if (!name.empty() && name[0] == '/') {
        return name;
    }
    const std::string local = MakeAbsolutePath(workingDirectory, name);
    return IsRegularFilePath(local) ? local : name;
}

CPreprocessorSettings SettingsFor(const std::shared_ptr<const CCompilerInvocation>& invocation) {
    CPreprocessorSettings settings;
    for (const auto* chain : {&invocation->quoteDirs, &invocation->includeDirs,
                              &invocation->systemDirs, &invocation->afterDirs}) {
        settings.includeDirs.insert(settings.includeDirs.end(), chain->begin(), chain->end());
    }
    settings.defines = MacroModeDefines(*invocation);
    for (const std::string& name : invocation->includeFiles) {
        settings.forcedIncludes.push_back(ForcedInclude(invocation->workingDirectory, name));
    }
    settings.baseDir = invocation->workingDirectory;
    settings.invocation = invocation;
    return settings;
}

// Everything a command line puts in an invocation, as one text, and the facts its compiler
// adds: entries that compile alike share one.
std::string InvocationKey(const CCompilerInvocation& invocation, const CCompilerBuiltins* facts) {
    std::string key(reinterpret_cast<const char*>(&facts), sizeof facts);
    key += invocation.workingDirectory;
    const auto add = [&key](const std::vector<std::string>& list) {
        key += '\x01';
        for (const std::string& item : list) {
            key += item;
            key += '\x02';
        }
    };
    add(invocation.quoteDirs);
    add(invocation.includeDirs);
    add(invocation.systemDirs);
    add(invocation.afterDirs);
    add(invocation.imacrosFiles);
    add(invocation.includeFiles);
    key += '\x01';
    for (const CMacroOperation& operation : invocation.macroOperations) {
        key += operation.undefine ? 'U' : 'D';
        key += operation.text;
        key += '\x02';
    }
    key += invocation.quoteSkipsSourceDir ? '1' : '0';
    key += invocation.language == ESourceLanguage::Cxx ? '+' : 'c';
    return key;
}

}  // namespace

namespace {

// Calls take for every entry in order; stops at the first entry that is not valid.
template <typename Take>
bool ForEachEntry(std::string_view json, std::string& error, Take take) {
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(json);
    simdjson::dom::element root;
    if (const auto code = parser.parse(padded).get(root); code != simdjson::SUCCESS) {
        error = std::string("not valid JSON: ") + simdjson::error_message(code);
        return false;
    }
    simdjson::dom::array array;
    if (root.get_array().get(array) != simdjson::SUCCESS) {
        error = "not a compilation database: the top level is not an array";
        return false;
    }
    size_t index = 0;
    for (simdjson::dom::element item : array) {
        ++index;
        simdjson::dom::object object;
        if (item.get_object().get(object) != simdjson::SUCCESS) {
            error = EntryName(index, "") + " is not an object";
            return false;
        }
        CCompileDatabaseEntry entry;
        std::string_view text;
        if (object["file"].get_string().get(text) != simdjson::SUCCESS || text.empty()) {
            error = EntryName(index, "") + " has no \"file\"";
            return false;
        }
        entry.file = text;
        if (object["directory"].get_string().get(text) != simdjson::SUCCESS) {
            error = EntryName(index, entry.file) + " has no \"directory\"";
            return false;
        }
        entry.directory = text;
        simdjson::dom::array arguments;
        if (object["arguments"].get_array().get(arguments) == simdjson::SUCCESS) {
            for (simdjson::dom::element argument : arguments) {
                if (argument.get_string().get(text) != simdjson::SUCCESS) {
                    error = EntryName(index, entry.file) + " has an argument that is not a string";
                    return false;
                }
                entry.arguments.emplace_back(text);
            }
        } else if (object["command"].get_string().get(text) == simdjson::SUCCESS) {
            (void)SplitShellWords(text, entry.arguments);  // an unclosed quote keeps its words
        } else {
            error = EntryName(index, entry.file) + " has neither \"arguments\" nor \"command\"";
            return false;
        }
        take(std::move(entry));
    }
    return true;
}

// What decides how an entry's command line reads, less what names its own files: entries of
// one target differ only in their source and output, so they share the parse. The source's
// extension stays, since it can choose the language.
std::string CommandKey(const CCompileDatabaseEntry& entry) {
    std::string key = entry.directory;
    key += '\0';
    bool outputNext = false;
    for (const std::string& argument : entry.arguments) {
        if (outputNext || argument == entry.file) {
            key += '\x01';
        } else {
            key += argument;
        }
        key += '\0';
        outputNext = argument == "-o";
    }
    const size_t dot = entry.file.rfind('.');
    if (dot != std::string::npos && entry.file.find('/', dot) == std::string::npos) {
        key.append(entry.file, dot);
    }
    return key;
}

}  // namespace

bool ParseCompileDatabase(std::string_view json, std::vector<CCompileDatabaseEntry>& entries,
                          std::string& error) {
    return ForEachEntry(json, error, [&entries](CCompileDatabaseEntry&& entry) {
        entries.push_back(std::move(entry));
    });
}

CCompileDatabase::CCompileDatabase(CProgramRunner* runner, std::vector<std::string> queryDrivers)
    : m_runner(runner), m_queryDrivers(std::move(queryDrivers)) {}

std::string CCompileDatabase::DatabasePath(const std::string& path) {
    if (IsDirectoryPath(path)) {
        return path + (path.empty() || path.back() == '/' ? "" : "/") + kDatabaseName;
    }
    return path;
}

int CCompileDatabase::AddProject(const std::string& path) {
    (void)path;
    return 102;  // a database names no project files
}

std::shared_ptr<const CPreprocessorSettings> CCompileDatabase::SettingsOf(
    const CCompileDatabaseEntry& entry, size_t index, CCompilerBuiltinsCache& facts,
    std::unordered_map<std::string, std::shared_ptr<const CPreprocessorSettings>>& shared,
    const std::string& databaseFile) {
    CCompileCommand command;
    std::string error;
    const std::vector<std::string> arguments =
        ExpandResponseFiles(entry.arguments, entry.directory);
    if (!ParseCompileCommand(arguments, entry.directory, entry.file, command, error)) {
        warnings.push_back(databaseFile + ": " + EntryName(index, entry.file) + ": " + error);
    }
    const CCompilerBuiltins* known = facts.Get(command, warnings);
    auto& slot = shared[InvocationKey(command.invocation, known)];
    if (!slot) {
        CCompilerInvocation& invocation = command.invocation;
        invocation.systemDirs.insert(invocation.systemDirs.end(), known->systemDirs.begin(),
                                     known->systemDirs.end());
        invocation.predefinedMacros = known->predefines;
        invocation.readStdcPredef = !known->implicitIncludes.empty();
        slot = std::make_shared<const CPreprocessorSettings>(
            SettingsFor(std::make_shared<const CCompilerInvocation>(std::move(invocation))));
    }
    return slot;
}

int CCompileDatabase::Load(const std::string& path) {
    m_error.clear();
    warnings.clear();
    projects.clear();
    const std::string file = DatabasePath(path);
    directory = GetDirectoryPart(MakeAbsolutePath("", file));
    simdjson::padded_string json;
    if (!IsRegularFilePath(file) ||
        simdjson::padded_string::load(file).get(json) != simdjson::SUCCESS) {
        m_error = file + ": cannot be read";
        return 102;
    }
    auto project = std::make_unique<CCompileDatabaseProject>();
    project->configurations.push_back(std::make_unique<CConfiguration>(
        kAllEntriesConfiguration, std::make_unique<CCompileEntrySettings>()));
    project->configurations.back()->compiler.visualCpp = false;
    CCompilerBuiltinsCache facts(m_runner, m_queryDrivers);
    // By invocation, then by command line: most entries hit the second.
    std::unordered_map<std::string, std::shared_ptr<const CPreprocessorSettings>> shared;
    std::unordered_map<std::string, std::shared_ptr<const CPreprocessorSettings>> byCommand;
    size_t index = 0;
    std::string error;
    const bool valid = ForEachEntry(
        std::string_view(json.data(), json.size()), error, [&](CCompileDatabaseEntry&& entry) {
            ++index;
            auto& known = byCommand[CommandKey(entry)];
            if (!known) {
                known = SettingsOf(entry, index, facts, shared, file);
            }
            auto settings = std::make_unique<CCompileEntrySettings>();
            settings->settings = known;
            auto map = std::make_unique<CSettingsMap>();
            (void)map->Insert(kAllEntriesConfiguration, std::move(settings));
            auto source = std::make_unique<CSourceFile>(std::move(map), known->baseDir);
            source->path =
                MakeAbsolutePath(entry.file[0] == '/' ? std::string() : known->baseDir, entry.file);
            source->SetFileNameFromPath();
            project->files.push_back(std::move(source));
        });
    if (!valid) {
        m_error = file + ": " + error;
        return 1000;
    }
    m_queries = facts.QueryCount();
    projects.push_back(std::move(project));
    return 0;
}
