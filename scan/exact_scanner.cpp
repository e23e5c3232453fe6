#include "scan/exact_scanner.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/disk_interface.h"
#include "platform/file_system.h"
#include "platform/stop_event.h"
#include "scan/char_source.h"
#include "scan/exact_expand.h"
#include "scan/exact_reduce.h"
#include "scan/include_node.h"

using namespace exact;

namespace {

// Include nesting beyond this is refused for a file that is already open, as the compiler
// refuses any nesting beyond it; distinct files may nest without limit.
constexpr size_t kMaxRecursiveDepth = 200;
constexpr size_t kPreparedKept = 64;

bool ReadRest(platform::CDiskFile* file, std::string& out) {
    char buffer[65536];
    for (;;) {
        const int64_t n = file->Read(buffer, sizeof buffer);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

platform::EFileKind KindOf(platform::CDiskInterface& disk, const std::string& path) {
    return disk.Stat(platform::ToSystemPath(path)).kind;
}

std::string DirectoryOf(const std::string& file) {
    return file.substr(0, platform::DirectoryPrefixLength(file));
}

bool IsAbsolutePath(std::string_view path) {
    return !path.empty() && platform::IsSeparator(path.front());
}

std::string Join(const std::string& directory, std::string_view name) {
    if (directory.empty() || IsAbsolutePath(name)) {
        return std::string(name);
    }
    std::string out = directory;
    if (!platform::IsSeparator(out.back())) {
        out += '/';
    }
    out += name;
    return out;
}

bool HasCExtension(const std::string& path) {
    return path.size() >= 2 && path.compare(path.size() - 2, 2, ".c") == 0;
}

// The string literal's contents, without prefix, quotes or escape processing.
std::string LiteralText(std::string_view literal) {
    const size_t open = literal.find('"');
    if (open == std::string_view::npos || literal.size() < open + 2) {
        return std::string();
    }
    return std::string(literal.substr(open + 1, literal.size() - open - 2));
}

}  // namespace

class CExactFileCache {
public:
    // The file's reduction, or null when it cannot be read. A path is read once, however
    // many threads ask for it at once: the others wait for that read.
    std::shared_ptr<const CReducedFile> Get(platform::CDiskInterface& disk, const std::string& path,
                                            bool cxx) {
        CEntry* entry = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto& slot = m_files[cxx ? 1 : 0][path];
            if (slot == nullptr) {
                slot = std::make_unique<CEntry>();
            }
            entry = slot.get();  // entries are never removed
        }
        std::call_once(entry->once, [&] {
            std::string error;
            std::unique_ptr<platform::CDiskFile> file =
                disk.OpenFile(platform::ToSystemPath(path), error);
            if (file == nullptr) {
                return;
            }
            auto reduced = std::make_shared<CReducedFile>();
            // A large file is reduced as it is read, so that it is never held whole.
            const CReadLimits limits = ReadLimits();
            if (file->SizeHint() > limits.wholeUpTo) {
                if (ReduceInPieces(*file, limits.piece, *reduced, cxx)) {
                    entry->file = std::move(reduced);
                }
                return;
            }
            std::string bytes;
            if (ReadRest(file.get(), bytes)) {
                Reduce(std::move(bytes), *reduced, cxx);
                entry->file = std::move(reduced);
            }
        });
        return entry->file;
    }

private:
    struct CEntry {
        std::once_flag once;
        std::shared_ptr<const CReducedFile> file;
    };
    std::mutex m_mutex;
    // By language, as C and C++ split a few lines differently.
    std::unordered_map<std::string, std::unique_ptr<CEntry>> m_files[2];
};

std::shared_ptr<CExactFileCache> MakeExactFileCache() {
    return std::make_shared<CExactFileCache>();
}

namespace {

// What one invocation fixes for every file scanned with it.
struct CPrepared {
    std::shared_ptr<const CCompilerInvocation> invocation;
    std::shared_ptr<const CFeatureQueries> features;
    // The search list: quote directories from 0, the angle chain from angleStart.
    std::vector<std::string> dirs;
    size_t angleStart = 0;
    CReducedFile commandLine;  // predefined macros and -D/-U as directives
    CMacroScope::CMap macros;
    // Equal for invocations that preprocess alike (same chains, macros, language and
    // queries), whatever object they came from.
    uint32_t equivalence = 0;
    uint32_t searchList = 0;  // equal for equal dirs
};

// Where a name is found on a search list from a position, by name and position: the same
// answer every time in a run, as each candidate's existence is. index -1: nowhere.
struct CFound {
    int index = -1;
    std::string found;
    std::string full;
};
using CFoundOnList = std::unordered_map<std::string, CFound>;

// Directories that do not exist are dropped; a directory already on the list stays only
// where it came first, and an -I or -iquote directory that is also a system directory
// stays only as the system one, as the compiler does.
void AddChain(platform::CDiskInterface& disk, const std::vector<std::string>& input,
              const std::string& base, std::vector<std::string>& out,
              std::unordered_set<std::string>& seen,
              const std::unordered_set<std::string>& system) {
    for (const std::string& dir : input) {
        std::string full = platform::GetFullPath(Join(base, dir));
        if (full.empty() || KindOf(disk, full) != platform::EFileKind::kDirectory ||
            system.count(full) != 0 || !seen.insert(full).second) {
            continue;
        }
        out.push_back(Join(base, dir));
    }
}

std::unique_ptr<CPrepared> Prepare(platform::CDiskInterface& disk,
                                   std::shared_ptr<const CCompilerInvocation> invocation) {
    auto prepared = std::make_unique<CPrepared>();
    const CCompilerInvocation& inv = *invocation;
    prepared->features =
        inv.features != nullptr ? inv.features : CFeatureQueries::Gcc12(inv.language);
    const std::string& base = inv.workingDirectory;

    std::unordered_set<std::string> systemSet;
    std::vector<std::string> systemDirs;
    {
        std::unordered_set<std::string> seen;
        std::vector<std::string> combined = inv.systemDirs;
        combined.insert(combined.end(), inv.afterDirs.begin(), inv.afterDirs.end());
        AddChain(disk, combined, base, systemDirs, seen, {});
        systemSet = seen;
    }
    std::unordered_set<std::string> seenQuote;
    AddChain(disk, inv.quoteDirs, base, prepared->dirs, seenQuote, systemSet);
    prepared->angleStart = prepared->dirs.size();
    std::unordered_set<std::string> seenAngle;
    AddChain(disk, inv.includeDirs, base, prepared->dirs, seenAngle, systemSet);
    prepared->dirs.insert(prepared->dirs.end(), systemDirs.begin(), systemDirs.end());

    std::string text = inv.predefinedMacros;
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    for (const CMacroOperation& op : inv.macroOperations) {
        if (op.undefine) {
            text += "#undef " + op.text + "\n";
            continue;
        }
        const size_t eq = op.text.find('=');
        std::string line = eq == std::string::npos
                               ? op.text + " 1"
                               : op.text.substr(0, eq) + " " + op.text.substr(eq + 1);
        // A definition's text ends at its first line break, as on a command line.
        const size_t lf = line.find_first_of("\r\n");
        if (lf != std::string::npos) {
            line.resize(lf);
        }
        text += "#define " + line + "\n";
    }
    Reduce(std::move(text), prepared->commandLine, inv.language == ESourceLanguage::Cxx);
    const CReducedFile& file = prepared->commandLine;
    for (const CDirective& d : file.directives) {
        if (d.kind == D_DEFINE && d.macro >= 0) {
            const CMacro& m = file.macros[static_cast<size_t>(d.macro)];
            if (m.nameId >= prepared->macros.size()) {
                prepared->macros.resize(m.nameId + 1, nullptr);
            }
            prepared->macros[m.nameId] = &m;
        } else if (d.kind == D_UNDEF && d.count > 0) {
            const uint32_t id = file.Tokens(d)[0].id;
            if (id < prepared->macros.size()) {
                prepared->macros[id] = nullptr;
            }
        }
    }
    prepared->invocation = std::move(invocation);
    return prepared;
}

struct CCondition {
    bool done = false;  // a group of this #if was taken
};

struct CFrame {
    std::shared_ptr<const CReducedFile> file;
    size_t pc = 0;
    CIncludeNode* node = nullptr;
    std::string path;      // as found: the includer's folder for quoted includes
    std::string fullPath;  // the node's identity
    int next = -1;         // #include_next goes on from here; -1: the file was not found
                           // on the search list
    size_t conditionBase = 0;
    bool firstRead = true;  // this node's children are recorded as they come
    int lineDelta = 0;      // from #line
};

// A file read before the top-level file's own text.
struct CPrelude {
    std::string path;      // as found
    std::string fullPath;  // empty: not found, nothing to read
    std::string name;      // as given, for an unresolved node
    bool silent = false;   // stdc-predef.h: absent without a trace
};

// Two independent hashes of a string.
void HashText(std::string_view text, uint64_t out[2]) {
    uint64_t a = 0xcbf29ce484222325ull;
    uint64_t b = 0x6c62272e07bb0142ull;
    for (const char c : text) {
        a = (a ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        b = ((b ^ static_cast<unsigned char>(c)) * 0x100000001b3ull) ^ (b >> 29);
    }
    out[0] = a ^ (a >> 32);
    out[1] = b * 0x9e3779b97f4a7c15ull;
}

// What reading one include from the top-level file did, recorded so that another top-level
// file reaching the same include in the same state gets the same nodes, links and macros
// without reading anything again. The state is everything reading depends on: the
// invocation's equivalence, the macros in force, which files already have nodes and which
// are #pragma once, and __COUNTER__.
struct CNodeRef {
    enum EKind : uint8_t { ROOT, MADE, UNRESOLVED, EXISTING };
    EKind kind = ROOT;
    uint32_t index = 0;  // MADE, UNRESOLVED: the nth such event; EXISTING: a string
};

struct CEffectEvent {
    enum EKind : uint8_t { NEW_FILE, UNRESOLVED, LINK, STARTED, LINES, ONCE };
    EKind kind = NEW_FILE;
    bool firstRead = false;  // LINK: whether the includer was being read the first time
    CNodeRef a;              // LINK: the includer; STARTED, LINES: the node
    CNodeRef b;              // LINK: the included node
    uint32_t value = 0;      // NEW_FILE, UNRESOLVED, ONCE: a string; LINES: the count
};

struct CIncludeEffect {
    std::vector<std::string> strings;
    std::vector<CEffectEvent> events;
    struct CMacroSet {
        uint32_t id = 0;
        const CMacro* macro = nullptr;  // null: undefined
        uint64_t hash[2] = {0, 0};      // the macro's, so replaying need not read it
    };
    std::vector<CMacroSet> macros;   // the last value of each name set
    std::vector<uint32_t> existing;  // strings of EXISTING refs
    std::vector<uint32_t> files;     // strings of NEW_FILE events
    uint64_t directives = 0;
    uint64_t rereads = 0;
    size_t tokens = 0;
    long long counter = 0;  // __COUNTER__ afterwards
    size_t Size() const {
        return events.size() + macros.size() + strings.size() + existing.size() + files.size();
    }
};

struct CEffectKey {
    uint64_t state[6] = {};  // macros, files with nodes, #pragma once files
    uint32_t equivalence = 0;
    int index = 0;
    long long counter = 0;
    std::string found;
    std::string full;
    bool operator==(const CEffectKey& o) const {
        return std::equal(std::begin(state), std::end(state), std::begin(o.state)) &&
               equivalence == o.equivalence && index == o.index && counter == o.counter &&
               found == o.found && full == o.full;
    }
};

struct CEffectKeyHash {
    size_t operator()(const CEffectKey& k) const {
        uint64_t h = k.state[0] ^ (k.state[2] * 3) ^ (k.state[4] * 5) ^ k.equivalence;
        h ^= std::hash<std::string>()(k.full) * 0x9e3779b97f4a7c15ull;
        return static_cast<size_t>(h ^ static_cast<uint64_t>(k.index) ^
                                   static_cast<uint64_t>(k.counter));
    }
};

// Stored effects are capped (events, macros and strings together), so a run over a huge
// tree of distinct files does not keep a second copy of it.
constexpr size_t kEffectItemsKept = 4'000'000;

}  // namespace

class CExactRun : public CIncludeProbe {
public:
    CExactRun(CSearchJob* job, std::shared_ptr<CExactFileCache> cache, CExactLimits limits,
              platform::CDiskInterface* disk)
        : m_job(job),
          m_disk(disk != nullptr ? disk : &platform::RealDisk()),
          m_cache(cache != nullptr ? std::move(cache) : MakeExactFileCache()),
          m_limits(limits) {}

    void Configure(const CPreprocessorSettings& settings) {
        m_invocation = settings.invocation;
        const bool same = settings.includeDirs == m_settings.includeDirs &&
                          settings.defines == m_settings.defines &&
                          settings.baseDir == m_settings.baseDir &&
                          settings.forcedIncludes == m_settings.forcedIncludes;
        if (!same) {
            m_derived[0].reset();
            m_derived[1].reset();
        }
        m_settings = settings;
    }

    int ScanRoot(const std::string& path, CNodeStore* allNodes, CStopEvent* stop);
    void SetSinks(const CExactScanner::CSinks& sinks) { m_sinks = sinks; }
    CIncludeNode* Root() const { return m_root; }

    bool HasInclude(const std::string& name, bool angle, bool next) override {
        std::string found;
        std::string full;
        int index = -1;
        return Resolve(name, angle, next, found, full, index);
    }

private:
    const CPrepared& PreparedFor(const std::string& rootPath);
    bool Resolve(const std::string& name, bool angle, bool next, std::string& found,
                 std::string& full, int& index);
    bool Candidate(const std::string& candidate, std::string& full);
    void BuildPrelude(const CPrepared& prepared, std::vector<CPrelude>& out);
    CIncludeNode* CreateNode(const std::string& path);
    CIncludeNode* Unresolved(const std::string& name);
    void Link(CFrame& includer, CIncludeNode* child);
    bool Enter(CFrame* includer, const std::string& found, const std::string& full, int index);
    bool EnterFile(CFrame* includer, const std::string& found, const std::string& full, int index);
    int Run();
    bool Step(CFrame& frame, const CDirective& d, bool& stop);
    void Include(CFrame& frame, const CDirective& d);
    void IncludeResolved(CFrame& frame, const std::string& name, bool angle, bool next,
                         bool import);
    void Conditional(CFrame& frame, const CDirective& d, size_t index);
    bool TestCondition(CFrame& frame, const CDirective& d);
    void Pragma(CFrame& frame, const CPPToken* tokens, size_t count);
    void PragmaText(CFrame& frame, const std::string& text);
    void Finish(CFrame& frame);
    void ReportGivenUp();

    // The include memo (see CIncludeEffect).
    struct CRecording {
        CEffectKey key;
        CIncludeEffect effect;
        std::unordered_map<const CIncludeNode*, CNodeRef> refs;
        std::unordered_map<std::string, uint32_t> stringAt;
        uint64_t directives = 0;  // the counters when recording started
        uint64_t rereads = 0;
        uint64_t pushPops = 0;
        size_t tokens = 0;
        uint32_t made = 0;
        uint32_t unresolved = 0;
        bool valid = true;
    };
    bool MemoApplies(const CFrame* includer, const std::string& full) const;
    CEffectKey KeyFor(const std::string& found, const std::string& full, int index) const;
    bool Replay(const CIncludeEffect& effect);
    void StoreRecording();
    uint32_t RecordString(const std::string& text);
    CNodeRef RefOf(const CIncludeNode* node);
    void Record(const CEffectEvent& event);
    void SetMacro(uint32_t id, const CMacro* macro);
    void AddToTree(const std::string& full, CIncludeNode* node);
    void AddOnce(const std::string& full);
    void LinkNodes(CIncludeNode* includer, bool firstRead, CIncludeNode* child);

    CSearchJob* m_job;
    platform::CDiskInterface* m_disk;
    std::shared_ptr<CExactFileCache> m_cache;
    CExactLimits m_limits;
    CExactScanner::CSinks m_sinks;
    CPreprocessorSettings m_settings;
    std::shared_ptr<const CCompilerInvocation> m_invocation;
    // Prepared invocations: the settings' own, or those derived per language.
    std::unordered_map<const CCompilerInvocation*, std::unique_ptr<CPrepared>> m_prepared;
    std::shared_ptr<const CCompilerInvocation> m_derived[2];

    const CPrepared* m_current = nullptr;
    CNodeStore* m_allNodes = nullptr;
    CStopEvent* m_stop = nullptr;
    CIncludeNode* m_root = nullptr;
    std::vector<CFrame> m_frames;
    std::vector<CCondition> m_conditions;
    std::vector<CPrelude> m_prelude;
    size_t m_preludeNext = 0;
    CMacroScope m_macros;
    std::unique_ptr<CExpander> m_expander;
    long long m_counter = 0;
    uint64_t m_directives = 0;
    uint64_t m_rereads = 0;
    bool m_errorStop = false;
    const char* m_gaveUp = nullptr;  // why a work limit cut this top-level file short

    std::unordered_map<std::string, CIncludeNode*> m_tree;        // this root's nodes
    std::unordered_set<std::string> m_once;                       // #pragma once seen
    std::unordered_map<std::string, size_t> m_open;               // files on the chain
    std::unordered_map<std::string, std::string> m_candidates;    // path -> full, "" missing
    std::unordered_map<std::string, CIncludeNode*> m_unresolved;  // for the whole run
    const CNodeStore* m_indexedList = nullptr;
    size_t m_indexedCount = 0;

    std::string m_rootFull;
    uint64_t m_treeHash[2] = {0, 0};  // the files with nodes but the top-level file
    uint64_t m_onceHash[2] = {0, 0};
    bool m_inUnresolved = false;
    std::unique_ptr<CRecording> m_recording;
    std::unordered_map<CEffectKey, std::unique_ptr<CIncludeEffect>, CEffectKeyHash> m_effects;
    size_t m_effectItems = 0;
    std::unordered_set<uint64_t> m_seenOnce;             // keys' hashes of includes made unrecorded
    uint64_t m_recordings = 0;                           // recordings started
    std::vector<std::pair<uint64_t, size_t>> m_macroAt;  // by name id: recording, place
    std::unordered_map<std::string, uint32_t> m_equivalences;
    std::unordered_map<std::string, uint32_t> m_searchLists;   // dirs, each ending in NUL
    std::unordered_map<uint32_t, CFoundOnList> m_foundOnList;  // by search list
    // The queries an equivalence names by address, kept alive so no other takes it.
    std::vector<std::shared_ptr<const CFeatureQueries>> m_keptFeatures;
};

const CPrepared& CExactRun::PreparedFor(const std::string& rootPath) {
    std::shared_ptr<const CCompilerInvocation> invocation = m_invocation;
    if (invocation == nullptr) {
        const int language = HasCExtension(rootPath) ? 0 : 1;
        if (m_derived[language] == nullptr) {
            m_derived[language] = InvocationFromSettings(
                m_settings, language == 0 ? ESourceLanguage::C : ESourceLanguage::Cxx);
        }
        invocation = m_derived[language];
    }
    // A database may give every entry an invocation of its own: keep only the recent ones.
    if (m_prepared.size() >= kPreparedKept && m_prepared.count(invocation.get()) == 0) {
        m_prepared.clear();
    }
    auto& slot = m_prepared[invocation.get()];
    if (slot == nullptr || slot->invocation != invocation) {
        slot = Prepare(*m_disk, invocation);
        const CCompilerInvocation& inv = *slot->invocation;
        std::string key = slot->commandLine.text;
        key += '\0';
        key += inv.workingDirectory;
        key += '\0';
        key += std::to_string(slot->angleStart) + (inv.quoteSkipsSourceDir ? "s" : "n") +
               (inv.language == ESourceLanguage::Cxx ? "+" : "c") +
               std::to_string(reinterpret_cast<uintptr_t>(slot->features.get()));
        for (const std::string& dir : slot->dirs) {
            key += '\0';
            key += dir;
        }
        auto known = m_equivalences.find(key);
        if (known == m_equivalences.end()) {
            known =
                m_equivalences.emplace(key, static_cast<uint32_t>(m_equivalences.size() + 1)).first;
            m_keptFeatures.push_back(slot->features);
        }
        slot->equivalence = known->second;
        // The search list alone decides where a name is found on it.
        std::string list;
        for (const std::string& dir : slot->dirs) {
            list += dir;
            list += '\0';
        }
        slot->searchList =
            m_searchLists.emplace(list, static_cast<uint32_t>(m_searchLists.size())).first->second;
    }
    return *slot;
}

bool CExactRun::Candidate(const std::string& candidate, std::string& full) {
    auto it = m_candidates.find(candidate);
    if (it == m_candidates.end()) {
        std::string value;
        if (KindOf(*m_disk, candidate) == platform::EFileKind::kRegular) {
            value = platform::GetFullPath(candidate);
        }
        it = m_candidates.emplace(candidate, std::move(value)).first;
    }
    full = it->second;
    return !full.empty();
}

// Quoted: the includer's folder, then the quote directories, then the angle chain. Angle:
// the angle chain. #include_next: the list after the directory the current file came from.
bool CExactRun::Resolve(const std::string& name, bool angle, bool next, std::string& found,
                        std::string& full, int& index) {
    index = -1;
    if (name.empty()) {
        return false;
    }
    const CPrepared& prepared = *m_current;
    if (IsAbsolutePath(name)) {
        found = name;
        return Candidate(name, full);
    }
    size_t start = angle ? prepared.angleStart : 0;
    const CFrame* current = m_frames.empty() ? nullptr : &m_frames.back();
    const bool continues = next && current != nullptr && current->next >= 0;
    if (continues) {
        start = static_cast<size_t>(current->next);
    } else if (!angle && current != nullptr && !prepared.invocation->quoteSkipsSourceDir) {
        found = Join(DirectoryOf(current->path), name);
        if (Candidate(found, full)) {
            index = -2;  // beside the includer: #include_next goes on with the quote chain
            return true;
        }
    }
    std::string key = name;
    key.append(reinterpret_cast<const char*>(&start), sizeof start);
    // By search list, as a prepared invocation may be dropped and made again, and targets
    // with their own macros often share one list.
    CFoundOnList& onList = m_foundOnList[prepared.searchList];
    auto known = onList.find(key);
    if (known == onList.end()) {
        CFound answer;
        for (size_t i = start; i < prepared.dirs.size(); ++i) {
            answer.found = Join(prepared.dirs[i], name);
            if (Candidate(answer.found, answer.full)) {
                answer.index = static_cast<int>(i);
                break;
            }
        }
        known = onList.emplace(std::move(key), std::move(answer)).first;
    }
    if (known->second.index < 0) {
        return false;
    }
    index = known->second.index;
    found = known->second.found;
    full = known->second.full;
    return true;
}

CIncludeNode* CExactRun::CreateNode(const std::string& path) {
    CIncludeNode* node = m_allNodes->Add(path);
    ++m_indexedCount;
    return node;
}

// Unresolved names share one node for the run, whoever made it.
CIncludeNode* CExactRun::Unresolved(const std::string& name) {
    if (m_recording != nullptr && !m_inUnresolved) {
        CEffectEvent event;
        event.kind = CEffectEvent::UNRESOLVED;
        event.value = RecordString(name);
        Record(event);
        m_inUnresolved = true;
        CIncludeNode* node = Unresolved(name);
        m_inUnresolved = false;
        m_recording->refs[node] = {CNodeRef::UNRESOLVED, m_recording->unresolved++};
        return node;
    }
    if (m_indexedList != m_allNodes || m_indexedCount != m_allNodes->size()) {
        m_unresolved.clear();
        for (CIncludeNode* node : *m_allNodes) {
            if (node->notFound) {
                m_unresolved.emplace(node->path, node);
            }
        }
        m_indexedList = m_allNodes;
        m_indexedCount = m_allNodes->size();
    }
    auto it = m_unresolved.find(name);
    if (it != m_unresolved.end()) {
        return it->second;
    }
    CIncludeNode* node = CreateNode(name);
    node->notFound = true;
    m_unresolved.emplace(name, node);
    if (m_sinks.unfoundMade != nullptr) {
        m_sinks.unfoundMade->push_back(node);
    }
    return node;
}

// A file read again may reach files its first read did not: those are added once.
void CExactRun::LinkNodes(CIncludeNode* includer, bool firstRead, CIncludeNode* child) {
    auto& children = includer->children;
    if (!firstRead && std::find(children.begin(), children.end(), child) != children.end()) {
        return;
    }
    m_allNodes->AddChild(includer, child);
}

void CExactRun::Link(CFrame& includer, CIncludeNode* child) {
    if (m_recording != nullptr) {
        CEffectEvent event;
        event.kind = CEffectEvent::LINK;
        event.firstRead = includer.firstRead;
        event.a = RefOf(includer.node);
        event.b = RefOf(child);
        Record(event);
    }
    LinkNodes(includer.node, includer.firstRead, child);
}

// The memo serves includes made by the top-level file itself: what they read is the bulk
// of the work, and the state before them is the same for many top-level files.
bool CExactRun::MemoApplies(const CFrame* includer, const std::string& full) const {
    return m_limits.reuseIncludes && includer != nullptr && m_frames.size() == 1 &&
           includer == &m_frames.front() && m_recording == nullptr && full != m_rootFull &&
           m_tree.count(full) == 0 && !(m_stop != nullptr && m_stop->IsSet());
}

CEffectKey CExactRun::KeyFor(const std::string& found, const std::string& full, int index) const {
    CEffectKey key;
    m_macros.StateHash(key.state);
    key.state[2] = m_treeHash[0];
    key.state[3] = m_treeHash[1];
    key.state[4] = m_onceHash[0];
    key.state[5] = m_onceHash[1];
    key.equivalence = m_current->equivalence;
    key.index = index;
    key.counter = m_counter;
    key.found = found;
    key.full = full;
    return key;
}

uint32_t CExactRun::RecordString(const std::string& text) {
    auto [it, added] = m_recording->stringAt.emplace(
        text, static_cast<uint32_t>(m_recording->effect.strings.size()));
    if (added) {
        m_recording->effect.strings.push_back(text);
    }
    return it->second;
}

// A node made before the recording is named by its path, which is its key in m_tree; the
// top-level file's node may only be the includer of the recorded include.
CNodeRef CExactRun::RefOf(const CIncludeNode* node) {
    auto it = m_recording->refs.find(node);
    if (it != m_recording->refs.end()) {
        return it->second;
    }
    if (node == m_root) {
        if (m_frames.size() != 1) {
            m_recording->valid = false;
        }
        return {CNodeRef::ROOT, 0};
    }
    auto known = m_tree.find(node->path);
    if (known == m_tree.end() || known->second != node) {
        m_recording->valid = false;
        return {CNodeRef::ROOT, 0};
    }
    const CNodeRef ref{CNodeRef::EXISTING, RecordString(node->path)};
    m_recording->effect.existing.push_back(ref.index);
    m_recording->refs.emplace(node, ref);
    return ref;
}

void CExactRun::Record(const CEffectEvent& event) {
    m_recording->effect.events.push_back(event);
}

void CExactRun::SetMacro(uint32_t id, const CMacro* macro) {
    if (macro != nullptr) {
        m_macros.Define(macro);
    } else {
        m_macros.Undefine(id);
    }
    if (m_recording != nullptr) {
        // The last value per name is what the record keeps, found through m_macroAt, whose
        // entries count only for the recording they were made in.
        auto& macros = m_recording->effect.macros;
        if (id >= m_macroAt.size()) {
            m_macroAt.resize(static_cast<size_t>(id) + 1024);
        }
        std::pair<uint64_t, size_t>& at = m_macroAt[id];
        if (at.first != m_recordings) {
            at = {m_recordings, macros.size()};
            macros.emplace_back();
        }
        CIncludeEffect::CMacroSet& set = macros[at.second];
        set.id = id;
        set.macro = macro;
        const uint64_t* hash = macro != nullptr ? macro->hash : CMacroScope::kUndefinedHash;
        set.hash[0] = hash[0];
        set.hash[1] = hash[1];
    }
}

// Keeps the hash of the files with nodes (XOR of each path's hash) as m_tree grows.
void CExactRun::AddToTree(const std::string& full, CIncludeNode* node) {
    if (m_tree.emplace(full, node).second) {
        uint64_t h[2];
        HashText(full, h);
        m_treeHash[0] ^= h[0];
        m_treeHash[1] ^= h[1];
    }
}

void CExactRun::AddOnce(const std::string& full) {
    if (!m_once.insert(full).second) {
        return;
    }
    uint64_t h[2];
    HashText(full, h);
    m_onceHash[0] ^= h[1];
    m_onceHash[1] ^= h[0] * 0xff51afd7ed558ccdull;
    if (m_recording != nullptr) {
        CEffectEvent event;
        event.kind = CEffectEvent::ONCE;
        event.value = RecordString(full);
        Record(event);
    }
}

// Called when the recorded include's frame is done. What stopped early, used the saved
// macros or reached a work limit is not kept: another top-level file might not stop there.
void CExactRun::StoreRecording() {
    std::unique_ptr<CRecording> recording = std::move(m_recording);
    if (!recording->valid || m_errorStop || m_gaveUp != nullptr || m_expander->BudgetSpent() ||
        m_macros.PushPops() != recording->pushPops || (m_stop != nullptr && m_stop->IsSet())) {
        return;
    }
    CIncludeEffect& effect = recording->effect;
    effect.directives = m_directives - recording->directives;
    effect.rereads = m_rereads - recording->rereads;
    effect.tokens = m_expander->Spent() - recording->tokens;
    effect.counter = m_counter;
    m_effectItems += effect.Size();
    m_effects.emplace(std::move(recording->key),
                      std::make_unique<CIncludeEffect>(std::move(effect)));
}

// Does what the recorded include did. False, with nothing done, when the limits would be
// reached on the way, so that reading it finds where.
bool CExactRun::Replay(const CIncludeEffect& effect) {
    if (m_directives + effect.directives > m_limits.directives ||
        m_rereads + effect.rereads >= m_limits.rereads ||
        m_expander->Spent() + effect.tokens > m_limits.tokens) {
        return false;
    }
    // Where the record reached the file that is now the top-level one, reading it would
    // read the top-level file again instead.
    for (const uint32_t path : effect.existing) {
        if (m_tree.count(effect.strings[path]) == 0 || effect.strings[path] == m_rootFull) {
            return false;
        }
    }
    for (const uint32_t path : effect.files) {
        if (effect.strings[path] == m_rootFull) {
            return false;
        }
    }
    std::vector<CIncludeNode*> made;
    std::vector<CIncludeNode*> unresolved;
    const auto node = [&](const CNodeRef& ref) -> CIncludeNode* {
        switch (ref.kind) {
            case CNodeRef::ROOT:
                return m_root;
            case CNodeRef::MADE:
                return made[ref.index];
            case CNodeRef::UNRESOLVED:
                return unresolved[ref.index];
            case CNodeRef::EXISTING:
                break;
        }
        return m_tree.find(effect.strings[ref.index])->second;
    };
    for (const CEffectEvent& event : effect.events) {
        switch (event.kind) {
            case CEffectEvent::NEW_FILE: {
                const std::string& full = effect.strings[event.value];
                CIncludeNode* created = CreateNode(full);
                AddToTree(full, created);
                made.push_back(created);
                break;
            }
            case CEffectEvent::UNRESOLVED:
                unresolved.push_back(Unresolved(effect.strings[event.value]));
                break;
            case CEffectEvent::LINK:
                LinkNodes(node(event.a), event.firstRead, node(event.b));
                break;
            case CEffectEvent::STARTED:
                if (m_sinks.started != nullptr) {
                    m_sinks.started->push_back(node(event.a));
                } else if (m_job != nullptr && m_job->listener != nullptr) {
                    m_job->listener->OnFileStarted(node(event.a));
                }
                break;
            case CEffectEvent::LINES:
                node(event.a)->lines = static_cast<int>(event.value);
                break;
            case CEffectEvent::ONCE:
                AddOnce(effect.strings[event.value]);
                break;
        }
    }
    for (const CIncludeEffect::CMacroSet& set : effect.macros) {
        m_macros.Set(set.id, set.macro, set.hash);
    }
    m_directives += effect.directives;
    m_rereads += effect.rereads;
    m_expander->AddSpent(effect.tokens);
    m_counter = effect.counter;
    return true;
}

// Links the file under includer (null for the top-level file) and pushes its frame unless
// it is not to be read again. Returns false when the top-level file cannot be read.
bool CExactRun::Enter(CFrame* includer, const std::string& found, const std::string& full,
                      int index) {
    if (m_recording != nullptr && full == m_rootFull) {
        m_recording->valid = false;  // what the top-level file holds differs from file to file
    }
    if (MemoApplies(includer, full)) {
        CEffectKey key = KeyFor(found, full, index);
        auto stored = m_effects.find(key);
        if (stored != m_effects.end()) {
            if (Replay(*stored->second)) {
                return true;
            }
        } else if (m_effectItems < kEffectItemsKept &&
                   !m_seenOnce.insert(CEffectKeyHash()(key) ^ key.state[1] ^ key.state[3]).second) {
            // Recorded the second time the include comes in this state: most states of later
            // includes are one top-level file's own and never come again.
            m_recording = std::make_unique<CRecording>();
            ++m_recordings;
            m_recording->key = std::move(key);
            m_recording->directives = m_directives;
            m_recording->rereads = m_rereads;
            m_recording->pushPops = m_macros.PushPops();
            m_recording->tokens = m_expander->Spent();
        }
    }
    const size_t depth = m_frames.size();
    const bool entered = EnterFile(includer, found, full, index);
    if (m_recording != nullptr && depth == 1 && m_frames.size() == 1) {
        m_recording.reset();  // nothing to read: nothing worth keeping
    }
    return entered;
}

bool CExactRun::EnterFile(CFrame* includer, const std::string& found, const std::string& full,
                          int index) {
    auto known = m_tree.find(full);
    CIncludeNode* node = known != m_tree.end() ? known->second : nullptr;
    const bool firstRead = node == nullptr;
    if (node == nullptr) {
        node = CreateNode(includer == nullptr ? found : full);
        if (m_recording != nullptr) {
            CEffectEvent event;
            event.kind = CEffectEvent::NEW_FILE;
            event.value = RecordString(full);
            Record(event);
            m_recording->effect.files.push_back(event.value);
            m_recording->refs[node] = {CNodeRef::MADE, m_recording->made++};
        }
        if (includer != nullptr) {
            AddToTree(full, node);
        } else {
            m_tree.emplace(full, node);
        }
    }
    if (includer != nullptr) {
        Link(*includer, node);
    }
    if (!firstRead && m_rereads >= m_limits.rereads) {
        m_gaveUp = "its headers were read again too often";
        return true;
    }
    if (m_once.count(full) != 0 || (m_stop != nullptr && m_stop->IsSet())) {
        return true;
    }
    auto open = m_open.find(full);
    if (open != m_open.end() && open->second > 0 && m_frames.size() >= kMaxRecursiveDepth) {
        return true;
    }
    std::shared_ptr<const CReducedFile> file =
        m_cache->Get(*m_disk, full, m_current->invocation->language == ESourceLanguage::Cxx);
    if (file == nullptr) {
        return includer != nullptr;
    }
    if (file->guardId != 0 && m_macros.Find(file->guardId) != nullptr) {
        return true;  // reading it again would change nothing
    }
    if (firstRead && m_recording != nullptr) {
        CEffectEvent event;
        event.kind = CEffectEvent::STARTED;
        event.a = RefOf(node);
        Record(event);
    }
    if (firstRead && m_sinks.started != nullptr) {
        m_sinks.started->push_back(node);
    } else if (firstRead && m_job != nullptr && m_job->listener != nullptr) {
        m_job->listener->OnFileStarted(node);
    }
    CFrame frame;
    frame.file = std::move(file);
    frame.node = node;
    frame.path = found;
    frame.fullPath = full;
    frame.next = index >= 0 ? index + 1 : (index == -2 ? 0 : -1);
    frame.conditionBase = m_conditions.size();
    frame.firstRead = firstRead;
    ++m_open[full];
    m_rereads += firstRead ? 0 : 1;
    m_frames.push_back(std::move(frame));
    return true;
}

void CExactRun::BuildPrelude(const CPrepared& prepared, std::vector<CPrelude>& out) {
    out.clear();
    const CCompilerInvocation& inv = *prepared.invocation;
    // Forced files look in the working directory first, then on the quoted chain.
    auto forced = [&](const std::string& name) {
        CPrelude p;
        p.name = name;
        p.path = Join(inv.workingDirectory, name);
        if (!Candidate(p.path, p.fullPath)) {
            int index = -1;
            std::vector<CFrame> saved;
            saved.swap(m_frames);
            if (!Resolve(name, false, false, p.path, p.fullPath, index)) {
                p.fullPath.clear();
            }
            saved.swap(m_frames);
        }
        out.push_back(p);
    };
    for (const std::string& name : inv.imacrosFiles) {
        forced(name);
    }
    if (inv.readStdcPredef) {
        CPrelude p;
        p.name = "stdc-predef.h";
        p.silent = true;
        int index = -1;
        std::vector<CFrame> saved;
        saved.swap(m_frames);
        if (!Resolve(p.name, true, false, p.path, p.fullPath, index)) {
            p.fullPath.clear();
        }
        saved.swap(m_frames);
        out.push_back(p);
    }
    for (const std::string& name : inv.includeFiles) {
        forced(name);
    }
}

int CExactRun::ScanRoot(const std::string& path, CNodeStore* allNodes, CStopEvent* stop) {
    m_root = nullptr;
    if (allNodes == nullptr) {
        return 101;
    }
    m_allNodes = allNodes;
    m_stop = stop;
    m_current = &PreparedFor(path);
    m_macros.Reset(&m_current->macros);
    m_expander = std::make_unique<CExpander>(
        m_macros, *m_current->features, m_current->invocation->language == ESourceLanguage::Cxx);
    m_expander->SetCounter(&m_counter);
    m_counter = 0;
    m_directives = 0;
    m_rereads = 0;
    m_expander->ResetBudget(m_limits.tokens);
    m_errorStop = false;
    m_gaveUp = nullptr;
    m_tree.clear();
    m_once.clear();
    m_open.clear();
    m_recording.reset();
    m_treeHash[0] = m_treeHash[1] = 0;
    m_onceHash[0] = m_onceHash[1] = 0;
    m_frames.clear();
    m_conditions.clear();
    if (m_indexedList != m_allNodes) {
        m_indexedCount = static_cast<size_t>(-1);  // another list: index it afresh
    }
    if (stop != nullptr && stop->IsSet()) {
        return 0;
    }
    const std::string rootPath =
        m_current->invocation->workingDirectory.empty() || IsAbsolutePath(path)
            ? path
            : Join(m_current->invocation->workingDirectory, path);
    std::string full = platform::GetFullPath(rootPath);
    if (full.empty()) {
        full = rootPath;
    }
    BuildPrelude(*m_current, m_prelude);
    m_preludeNext = 0;
    m_rootFull = full;
    Enter(nullptr, path, full, -1);
    m_root = m_tree[full];
    if (m_frames.empty()) {
        m_root->notFound = true;  // a top-level file that cannot be read
        return 102;
    }
    m_frames.back().path = rootPath;
    return Run();
}

int CExactRun::Run() {
    while (!m_frames.empty()) {
        CFrame& frame = m_frames.back();
        // The top-level file reads its forced files before its first line.
        if (m_frames.size() == 1 && m_preludeNext < m_prelude.size()) {
            const CPrelude& p = m_prelude[m_preludeNext++];
            if (p.fullPath.empty()) {
                if (!p.silent) {
                    Link(frame, Unresolved(p.name));
                }
                continue;
            }
            Enter(&frame, p.path, p.fullPath, -1);
            continue;
        }
        if (m_directives > m_limits.directives) {
            m_gaveUp = "it replays too many directives";
        }
        if (m_errorStop || frame.pc >= frame.file->directives.size() ||
            m_directives > m_limits.directives) {
            Finish(frame);
            continue;
        }
        const size_t index = frame.pc++;
        ++m_directives;
        bool stop = false;
        Step(frame, frame.file->directives[index], stop);
        if (stop) {
            m_errorStop = true;
        }
    }
    if (m_expander->BudgetSpent()) {
        m_gaveUp = "its macros expand to too many tokens";
    }
    if (m_gaveUp != nullptr) {
        ReportGivenUp();
    }
    if (m_errorStop) {
        if (m_sinks.errorDirectives != nullptr) {
            ++*m_sinks.errorDirectives;
        } else if (m_job != nullptr) {
            ++m_job->errorDirectives;
        }
        return 1000;
    }
    return 0;
}

// A top-level file cut short by a work limit is not a success: it is named beside the
// results, as what could not be read is, though its tree keeps what was found up to there.
void CExactRun::ReportGivenUp() {
    const std::string reason = std::string("not read to the end: ") + m_gaveUp;
    if (m_sinks.unreadable != nullptr) {
        m_sinks.unreadable->push_back({m_root->path, reason});
    } else if (m_job != nullptr) {
        m_job->AddUnreadable(m_root->path, reason);
    }
}

void CExactRun::Finish(CFrame& frame) {
    frame.node->lines = frame.file->lines;
    if (m_recording != nullptr) {
        CEffectEvent event;
        event.kind = CEffectEvent::LINES;
        event.a = RefOf(frame.node);
        event.value = static_cast<uint32_t>(frame.file->lines);
        Record(event);
    }
    m_conditions.resize(std::min(m_conditions.size(), frame.conditionBase));
    --m_open[frame.fullPath];
    m_frames.pop_back();
    if (m_recording != nullptr && m_frames.size() == 1) {
        StoreRecording();
    }
}

bool CExactRun::Step(CFrame& frame, const CDirective& d, bool& stop) {
    const CPPToken* tokens = frame.file->Tokens(d);
    switch (d.kind) {
        case D_INCLUDE:
        case D_INCLUDE_NEXT:
        case D_IMPORT:
            Include(frame, d);
            return true;
        case D_DEFINE:
            if (d.macro >= 0) {
                const CMacro& m = frame.file->macros[static_cast<size_t>(d.macro)];
                if (m.name != "defined") {
                    SetMacro(m.nameId, &m);
                }
            }
            return true;
        case D_UNDEF:
            if (d.count > 0 && tokens[0].kind == T_IDENT) {
                SetMacro(tokens[0].id, nullptr);
            }
            return true;
        case D_IF:
        case D_IFDEF:
        case D_IFNDEF:
        case D_ELIF:
        case D_ELIFDEF:
        case D_ELIFNDEF:
        case D_ELSE:
        case D_ENDIF:
            Conditional(frame, d, frame.pc - 1);
            return true;
        case D_LINE:
            if (d.count > 0 && tokens[0].kind == T_NUMBER) {
                uint64_t v = 0;
                bool u = false;
                if (ParseInteger(tokens[0].text, v, u) && v < (1u << 31)) {
                    frame.lineDelta = static_cast<int>(v) - (d.line + 1);
                }
            }
            return true;
        case D_PRAGMA:
            Pragma(frame, tokens, d.count);
            return true;
        case D_PRAGMA_OPERATOR:
            if (d.count == 1) {
                PragmaText(frame, LiteralText(tokens[0].text));
            }
            return true;
        case D_ERROR:
            stop = true;
            return true;
    }
    return true;
}

void CExactRun::Pragma(CFrame& frame, const CPPToken* tokens, size_t count) {
    if (count == 1 && tokens[0].text == "once") {
        AddOnce(frame.fullPath);
        return;
    }
    if (count == 4 && (tokens[0].text == "push_macro" || tokens[0].text == "pop_macro") &&
        tokens[1].text == "(" && tokens[2].kind == T_STRING && tokens[3].text == ")") {
        const std::string name = LiteralText(tokens[2].text);
        if (tokens[0].text == "push_macro") {
            m_macros.Push(name);
        } else {
            m_macros.Pop(name);
        }
    }
}

void CExactRun::PragmaText(CFrame& frame, const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (start != std::string::npos && text.substr(start, end - start + 1) == "once") {
        AddOnce(frame.fullPath);
    }
}

void CExactRun::Include(CFrame& frame, const CDirective& d) {
    const CPPToken* tokens = frame.file->Tokens(d);
    if (d.count == 0) {
        return;
    }
    const bool next = d.kind == D_INCLUDE_NEXT;
    const bool import = d.kind == D_IMPORT;
    const CPPToken& first = tokens[0];
    if (first.kind == T_HEADER) {
        IncludeResolved(frame, std::string(first.text.substr(1, first.text.size() - 2)), true, next,
                        import);
        return;
    }
    if (first.kind == T_STRING && first.text.size() >= 2 && first.text[0] == '"') {
        IncludeResolved(frame, std::string(first.text.substr(1, first.text.size() - 2)), false,
                        next, import);
        return;
    }
    // A computed include: the line is expanded, then read as a name.
    m_expander->ResetScratch();
    m_expander->SetPosition(d.line + frame.lineDelta, frame.path,
                            static_cast<int>(m_frames.size()) - 1);
    std::vector<CXToken> x;
    if (!m_expander->Expand(tokens, d.count, false, x) || x.empty()) {
        return;
    }
    const CPPToken& e = x.front().token;
    if (e.kind == T_STRING && e.text.size() >= 2 && e.text[0] == '"') {
        IncludeResolved(frame, std::string(e.text.substr(1, e.text.size() - 2)), false, next,
                        import);
        return;
    }
    if (e.kind == T_PUNCT && e.text == "<") {
        size_t close = 1;
        while (close < x.size() &&
               !(x[close].token.kind == T_PUNCT && x[close].token.text == ">")) {
            ++close;
        }
        if (close < x.size()) {
            IncludeResolved(frame, CExpander::Spell(x, 1, close), true, next, import);
        }
    }
}

void CExactRun::IncludeResolved(CFrame& frame, const std::string& name, bool angle, bool next,
                                bool import) {
    std::string found;
    std::string full;
    int index = -1;
    // #include_next in a file not found on the search list acts as #include.
    if (!Resolve(name, angle, next, found, full, index)) {
        Link(frame, Unresolved(name));
        return;
    }
    if (import && m_tree.count(full) != 0) {
        Link(frame, m_tree[full]);
        return;
    }
    // Enter may move the frames; frame is not used after it.
    Enter(&frame, found, full, index);
}

bool CExactRun::TestCondition(CFrame& frame, const CDirective& d) {
    const CPPToken* tokens = frame.file->Tokens(d);
    switch (d.kind) {
        case D_IFDEF:
        case D_ELIFDEF:
        case D_IFNDEF:
        case D_ELIFNDEF: {
            const bool want = d.kind == D_IFDEF || d.kind == D_ELIFDEF;
            if (d.count == 0 || tokens[0].kind != T_IDENT) {
                return false;
            }
            return m_expander->IsDefinedName(tokens[0]) == want;
        }
        default: {
            m_expander->ResetScratch();
            m_expander->SetPosition(d.line + frame.lineDelta, frame.path,
                                    static_cast<int>(m_frames.size()) - 1);
            bool value = false;
            return m_expander->EvaluateCondition(tokens, d.count, *this, value) && value;
        }
    }
}

// Groups not taken are never visited: each conditional jumps to its next #elif, #else or
// #endif, found when the file was reduced.
void CExactRun::Conditional(CFrame& frame, const CDirective& d, size_t index) {
    const auto jump = [&](const CDirective& from) {
        frame.pc = from.next >= 0 ? static_cast<size_t>(from.next) : frame.file->directives.size();
    };
    (void)index;
    switch (d.kind) {
        case D_IF:
        case D_IFDEF:
        case D_IFNDEF: {
            const bool taken = TestCondition(frame, d);
            m_conditions.push_back({taken});
            if (!taken) {
                jump(d);
            }
            return;
        }
        case D_ELIF:
        case D_ELIFDEF:
        case D_ELIFNDEF:
        case D_ELSE: {
            if (m_conditions.size() <= frame.conditionBase) {
                return;  // without an #if in this file
            }
            CCondition& c = m_conditions.back();
            if (c.done) {
                jump(d);
                return;
            }
            const bool taken = d.kind == D_ELSE || TestCondition(frame, d);
            if (taken) {
                c.done = true;
            } else {
                jump(d);
            }
            return;
        }
        case D_ENDIF:
            if (m_conditions.size() > frame.conditionBase) {
                m_conditions.pop_back();
            }
            return;
        default:
            return;
    }
}

CExactScanner::CExactScanner(CSearchJob* job, std::shared_ptr<CExactFileCache> cache,
                             CExactLimits limits, platform::CDiskInterface* disk)
    : m_run(std::make_unique<CExactRun>(job, std::move(cache), limits, disk)) {}

CExactScanner::~CExactScanner() = default;

void CExactScanner::Configure(const CPreprocessorSettings& settings) {
    m_run->Configure(settings);
}

int CExactScanner::ScanRoot(const std::string& path, CNodeStore* allNodes, CStopEvent* stopEvent) {
    return m_run->ScanRoot(path, allNodes, stopEvent);
}

void CExactScanner::SetSinks(const CSinks& sinks) {
    m_run->SetSinks(sinks);
}

CIncludeNode* CExactScanner::GetCurrentNode() const {
    return m_run->Root();
}
