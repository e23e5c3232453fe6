#include "scan/file_scanner.h"

#include <algorithm>
#include <cstring>

#include "platform/cached_disk.h"
#include "platform/disk_interface.h"
#include "platform/file_system.h"
#include "platform/stop_event.h"
#include "scan/char_source.h"
#include "scan/exact_scanner.h"
#include "scan/include_node.h"

// One file being read. The include that opened the frame above it is remembered here, so
// the token loop can go on after that include once the nested read is done.
struct CScanFrame {
    CIncludeNode* node = nullptr;
    // Macro mode replays the file's reduction, read once per search; plain mode reads each
    // file once anyway, so it tokenizes the bytes directly and keeps nothing.
    CReplayTokenizer replay;
    CMappedFileCharSource source;
    CTokenizer direct;
    CTokenizer* tokenizer = nullptr;
    int32_t savedKind = 0;
    uint32_t savedFlags = 0;
    std::string savedText;
    std::string pendingPath;  // plain mode: the included file to link after its read
    int pendingLine = 0;      // and the line of its directive
    int result = 0;           // nonzero: a nested read failed and this read ends with it
    size_t forcedDone = 0;    // top-level file: forced includes followed so far
    size_t childBase = 0;     // where this file's children start in the scanner's pending ones
};

namespace {

bool IsAbsolute(const std::string& path) {
    return !path.empty() && platform::IsSeparator(path.front());
}

// The directory of file with its final separator ("/src/" for "/src/a.c"), or an empty
// string for a file without a directory.
std::string DirectoryWithSeparator(const std::string& file) {
    return file.substr(0, platform::DirectoryPrefixLength(file));
}

// relative placed in a directory as DirectoryWithSeparator gives it; a file without a
// directory lies in the current directory, so relative then stands alone.
std::string InDirectory(const std::string& directory, const std::string& relative) {
    if (directory.empty()) {
        return relative;
    }
    std::string candidate = directory.substr(0, directory.size() - 1);
    candidate += '/';
    candidate += relative;
    return candidate;
}

void StripTrailingSeparator(std::string& path) {
    if (!path.empty() && platform::IsSeparator(path.back())) {
        path.pop_back();
    }
}

// "dir" + "/sub" + "/file", the directory part left out when the name has none.
std::string AppendName(std::string directory, const std::string& dirPart,
                       const std::string& filePart) {
    StripTrailingSeparator(directory);
    if (!dirPart.empty()) {
        directory += '/';
        directory += dirPart;
    }
    directory += '/';
    directory += filePart;
    return directory;
}

void CopyText(CToken& token, const std::string& text) {
    const size_t length = std::min(text.size(), static_cast<size_t>(CToken::kTextSize - 1));
    std::memcpy(token.text, text.data(), length);
    token.text[length] = '\0';
}

}  // namespace

CFileScanner::CFileScanner(CSearchJob* job, platform::CCachedDisk* disk, CReductionCache* cache)
    : m_job(job),
      m_disk(disk),
      m_currentDirectory(platform::GetCurrentDirectory()),
      m_ownCache(cache == nullptr ? std::make_unique<CReductionCache>() : nullptr),
      m_cache(cache != nullptr ? cache : m_ownCache.get()),
      m_macros(&m_cache->Names()) {
    if (m_disk == nullptr) {
        m_ownDisk = std::make_unique<platform::CCachedDisk>(platform::RealDisk());
        m_disk = m_ownDisk.get();
    }
}

CFileScanner::~CFileScanner() = default;

void CFileScanner::Configure(const CPreprocessorSettings& settings) {
    m_settings = settings;
    if (IsExactMode()) {
        Exact().Configure(settings);
        return;
    }
    if (m_includeDirs != settings.includeDirs || m_baseDir != settings.baseDir) {
        m_resolved.clear();
    }
    m_includeDirs = settings.includeDirs;
    m_baseDir = settings.baseDir;
    m_forcedIncludes = settings.forcedIncludes;
    m_macros.Clear();
    for (const std::string& definition : settings.defines) {
        AddDefinition(m_macros, definition);
    }
}

bool CFileScanner::IsMacroMode() const {
    return m_job != nullptr && m_job->parseMacros != PARSE_PLAIN;
}

bool CFileScanner::IsExactMode() const {
    return m_job != nullptr && m_job->parseMacros == PARSE_EXACT;
}

CExactScanner& CFileScanner::Exact() {
    if (m_exact == nullptr) {
        m_exact = std::make_unique<CExactScanner>(
            m_job, m_cache != nullptr ? m_cache->ExactFiles() : nullptr, CExactLimits{}, m_disk);
    }
    return *m_exact;
}

int CFileScanner::ScanRoot(const std::string& path, CNodeStore* allNodes, CStopEvent* stopEvent) {
    if (IsExactMode()) {
        CExactScanner::CSinks sinks;
        if (m_record != nullptr) {
            sinks.started = &m_record->started;
            sinks.unfoundMade = &m_record->unfoundMade;
            sinks.errorDirectives = &m_record->errorDirectives;
            sinks.unreadable = &m_record->unreadable;
        }
        Exact().SetSinks(sinks);
        const int result = Exact().ScanRoot(path, allNodes, stopEvent);
        m_currentNode = Exact().GetCurrentNode();
        return result;
    }
    m_allNodes = allNodes;
    m_stopEvent = stopEvent;
    m_currentNode = nullptr;
    m_rootNode = nullptr;
    m_conditions.Reset();
    ++m_rootSerial;
    if (m_allNodes == nullptr) {
        return 101;
    }
    SyncListIndex();
    return ScanFile(path);
}

int CFileScanner::ScanFile(const std::string& path) {
    bool entered = false;
    const int result = EnterFile(path, PathId(path), entered);
    if (!entered) {
        return result;
    }
    return RunFrames();
}

// Finds or creates the file's node and, unless the file is not to be read, opens it and
// pushes its frame with the first token read. entered tells whether a frame was pushed.
int CFileScanner::EnterFile(const std::string& path, uint32_t pathId, bool& entered) {
    entered = false;
    if (m_stopEvent != nullptr && m_stopEvent->IsSet()) {
        return 0;
    }
    CIncludeNode* node = nullptr;
    if (IsMacroMode()) {
        node = m_rootNode != nullptr ? FindInTree(pathId) : nullptr;
    } else {
        node = FindInList(path);
        if (node != nullptr) {
            m_currentNode = node;
            return 0;
        }
    }
    if (node == nullptr) {
        node = CreateNode(path);
    }
    m_currentNode = node;
    if (m_rootNode == nullptr) {
        m_rootNode = node;
        EnterInTree(pathId, node);
    }
    if (m_record != nullptr) {
        m_record->started.push_back(node);
    } else if (m_job != nullptr && m_job->listener != nullptr) {
        m_job->listener->OnFileStarted(node);
    }

    const bool topLevel = m_frames.empty();
    CPathFacts& facts = m_paths[pathId];
    if (!IsReadable(node, path, facts, topLevel)) {
        return 102;
    }
    const std::string& systemPath = facts.systemPath;
    auto frame = std::make_unique<CScanFrame>();
    frame->node = node;
    int opened = 0;
    std::string error;
    if (IsMacroMode()) {
        const CReductionCache::CEntry*& known = facts.reduced;
        if (known == nullptr) {
            known = &m_cache->Get(*m_disk, systemPath);
        }
        opened = known->openResult;
        error = known->error;
        if (opened == 0) {
            frame->replay.Start(&known->file, systemPath, m_disk);
            frame->tokenizer = &frame->replay;
        }
    } else {
        opened = frame->source.Open(*m_disk, systemPath.c_str(), &error);
        if (opened == 0) {
            frame->direct.Attach(&frame->source);
            frame->tokenizer = &frame->direct;
        }
    }
    if (opened != 0) {
        // A top-level file that cannot be read is as good as missing. Its node is new, so
        // no other thread holds it yet.
        if (topLevel) {
            node->notFound = true;
        }
        ReportUnreadable(path, error);
        return opened;
    }
    m_currentTokenizer = frame->tokenizer;
    frame->childBase = m_pendingChildren.size();
    m_frames.push_back(std::move(frame));
    PushChainDirectory(DirectoryWithSeparator(path));
    entered = true;
    return m_currentTokenizer->NextToken(m_token);
}

// Reads frames until the chain is done. A frame that finishes hands its result to the
// frame below, which goes on after the include that opened it or, on an error, ends too.
int CFileScanner::RunFrames() {
    for (;;) {
        CScanFrame& frame = *m_frames.back();
        bool entered = false;
        int result = frame.result;
        if (result == 0 && m_frames.size() == 1 && frame.forcedDone < m_forcedIncludes.size()) {
            result = ProcessForcedInclude(entered);
            if (entered || result == 0) {
                continue;
            }
        } else if (result == 0) {
            result = ParseTokens(entered);
        }
        if (entered) {
            continue;
        }
        frame.node->lines = frame.tokenizer->GetLine();
        // Plain mode has linked what it read before a large file's read failed: the
        // failure is still reported.
        if (frame.source.Pieces() != nullptr && !frame.source.Pieces()->Failure().empty()) {
            ReportUnreadable(frame.node->path, frame.source.Pieces()->Failure());
        }
        PlaceChildren(frame);
        m_currentNode = frame.node;
        m_frames.pop_back();
        PopChainDirectory();
        m_currentTokenizer = m_frames.empty() ? nullptr : m_frames.back()->tokenizer;
        if (m_frames.empty()) {
            return result;
        }
        m_frames.back()->result = FinishInclude(result);
    }
}

int CFileScanner::ParseTokens(bool& entered) {
    if (m_currentTokenizer == nullptr) {
        return 101;
    }
    CReplayTokenizer* replay = nullptr;
    // Plain mode acts on includes alone, and its reductions carry no summaries.
    if (m_useSummaries && IsMacroMode() && m_currentTokenizer == &m_frames.back()->replay &&
        m_frames.back()->replay.File().summaries.size() ==
            m_frames.back()->replay.File().runs.size()) {
        replay = &m_frames.back()->replay;
    }
    while (m_token.kind != TK_EOF) {
        if (m_token.kind != TK_HASH || m_currentTokenizer->GetColumn() != 0) {
            const int advanced = m_currentTokenizer->SkipToDirective(m_token);
            if (advanced != 0) {
                return advanced;
            }
            continue;
        }
        EDirective directive = EDirective::kUnknown;
        if (replay != nullptr) {
            const int64_t run = replay->RunAtHash();
            if (run >= 0) {
                if (TakeSummaries(*replay, static_cast<size_t>(run))) {
                    continue;
                }
                directive = replay->File().summaries[static_cast<size_t>(run)].directive;
            }
        }
        const int result = ProcessDirective(entered, directive);
        if (result != 0 || entered) {
            return result;
        }
    }
    return 0;
}

// Applies one directive from its summary, or returns false when it has to be read token by
// token: unknown ahead, an include to follow, or an #else or #endif without its #if, which
// ends the chain where the tokens say.
bool CFileScanner::TakeSummary(const CRunSummary& summary) {
    const bool skipping = m_conditions.IsSkipping();
    const bool known = (summary.flags & CRunSummary::kKnown) != 0;
    switch (summary.directive) {
        case EDirective::kOther:
            return true;
        case EDirective::kInclude:
            return skipping;
        case EDirective::kDefine: {
            if (skipping) {
                return true;
            }
            if (!known) {
                return false;
            }
            ExprValue value{summary.value, (summary.flags & CRunSummary::kValid) != 0};
            if (summary.flags & CRunSummary::kAlias) {
                const ExprValue* aliased = m_macros.FindNumber(summary.value);
                value = aliased != nullptr ? *aliased : ExprValue{0, true};
            }
            m_macros.DefineNumber(summary.target, value);
            return true;
        }
        case EDirective::kUndef:
            if (skipping) {
                return true;
            }
            if (summary.target < 0) {
                return false;
            }
            m_macros.UndefineNumber(summary.target);
            return true;
        case EDirective::kIfdef:
        case EDirective::kIfndef:
            if (!known) {
                return false;
            }
            m_conditions.OnIf((m_macros.FindNumber(summary.target) != nullptr) ==
                              (summary.directive == EDirective::kIfdef));
            return true;
        case EDirective::kElse:
            if (!known || m_conditions.GetOpenCount() == 0) {
                return false;
            }
            (void)m_conditions.OnElse();
            return true;
        case EDirective::kEndif:
            if (!known || m_conditions.GetOpenCount() == 0) {
                return false;
            }
            (void)m_conditions.OnEndif();
            return true;
        default:
            return false;
    }
}

// Takes the directives from run on whose effect their summaries tell, up to the first one
// that has to be read token by token, and leaves the reading at that one's '#' (or at the
// end), as reading them token by token would. False when run itself is such a one.
bool CFileScanner::TakeSummaries(CReplayTokenizer& replay, size_t run) {
    const std::vector<CRunSummary>& summaries = replay.File().summaries;
    size_t next = run;
    while (next < summaries.size() && TakeSummary(summaries[next])) {
        ++next;
    }
    if (next == run) {
        return false;
    }
    (void)replay.GoToRun(next, m_token);
    return true;
}

int CFileScanner::Advance(int32_t kind) {
    if (m_token.kind != kind) {
        return 1000;
    }
    if (m_currentTokenizer == nullptr) {
        return 101;
    }
    return m_currentTokenizer->NextToken(m_token);
}

ExprValue CFileScanner::Evaluate(int minLevel) {
    CExpressionEvaluator evaluator(*m_currentTokenizer, m_token, m_macros);
    return evaluator.Evaluate(minLevel);
}

// directive: what the run says the '#' begins, or kUnknown to tell it by the next token.
int CFileScanner::ProcessDirective(bool& entered, EDirective directive) {
    const int advanced = Advance(TK_HASH);
    if (advanced != 0) {
        return advanced;
    }
    if (m_token.kind != TK_IDENTIFIER) {
        return 0;
    }
    if (directive == EDirective::kUnknown) {
        directive = DirectiveNamed(m_token.text);
    }
    if (directive == EDirective::kInclude && !m_conditions.IsSkipping()) {
        return ProcessInclude(entered);
    }
    if (!IsMacroMode()) {
        return 0;
    }
    switch (directive) {
        case EDirective::kDefine:
            return ProcessDefine();
        case EDirective::kUndef:
            return ProcessUndef();
        case EDirective::kIfdef:
            return ProcessIfdef(true);
        case EDirective::kIfndef:
            return ProcessIfdef(false);
        case EDirective::kIf:
            return ProcessIf();
        case EDirective::kElif:
            return ProcessElif();
        case EDirective::kElse:
            return ProcessElse();
        case EDirective::kEndif:
            return ProcessEndif();
        default:
            return 0;
    }
}

int CFileScanner::ProcessInclude(bool& entered) {
    const int line = m_currentTokenizer->GetLine();
    m_currentTokenizer->SetMode(0);
    const int advanced = Advance(TK_IDENTIFIER);
    m_currentTokenizer->SetMode(1);
    if (advanced != 0) {
        return advanced;
    }
    if (m_token.kind != TK_STRING && m_token.kind != TK_HEADER_NAME) {
        return 0;  // an include written with a macro name
    }
    CScanFrame& frame = *m_frames.back();
    frame.savedKind = m_token.kind;
    frame.savedFlags = m_token.flags;
    frame.savedText = m_token.text;
    return FollowInclude(frame.savedText, frame.savedKind == TK_HEADER_NAME, line, entered);
}

// A forced include is read as if the top-level file began with #include "name": before its
// first token, which is kept aside meanwhile. No directive names it, so its line is 0.
int CFileScanner::ProcessForcedInclude(bool& entered) {
    CScanFrame& frame = *m_frames.back();
    frame.savedKind = m_token.kind;
    frame.savedFlags = m_token.flags;
    frame.savedText = m_token.text;
    const std::string name = m_forcedIncludes[frame.forcedDone++];
    return FollowInclude(name, false, 0, entered);
}

// Resolves an include of the current frame, links its node and, unless the file is known
// already, enters it.
int CFileScanner::FollowInclude(const std::string& name, bool angle, int line, bool& entered) {
    CScanFrame& frame = *m_frames.back();
    CIncludeNode* includer = frame.node;
    const CResolved& answer = ResolveInclude(name, angle);
    const std::string& resolved = answer.path;
    if (!answer.found) {
        // Unresolved includes of one name share a node across the whole run.
        // The node may already be in a finished root that another thread is reading, so
        // it is written only while it is still the worker's alone.
        CIncludeNode* missing = FindInList(resolved);
        if (missing == nullptr) {
            missing = CreateNode(resolved);
            missing->notFound = true;
            if (m_record != nullptr) {
                m_record->unfoundMade.push_back(missing);
            }
        } else if (!missing->notFound) {
            missing->notFound = true;
        }
        LinkChild(includer, missing, line, answer.pathId);
        return 0;
    }
    if (IsMacroMode()) {
        CIncludeNode* known = FindInTree(answer.pathId);
        if (known != nullptr) {
            LinkChild(includer, known, line, answer.pathId);
            return 0;
        }
        LinkChild(includer, CreateNode(resolved), line, answer.pathId);
    } else {
        frame.pendingPath = resolved;
        frame.pendingLine = line;
    }
    const int result = EnterFile(resolved, answer.pathId, entered);
    if (entered) {
        return 0;
    }
    return FinishInclude(result);
}

// Back in the includer after its include was read (or not read): links the included file
// in plain mode and restores the include's argument as the current token.
int CFileScanner::FinishInclude(int result) {
    CScanFrame& frame = *m_frames.back();
    if (!IsMacroMode()) {
        CIncludeNode* included = FindInList(frame.pendingPath);
        if (included != nullptr) {
            LinkChild(frame.node, included, frame.pendingLine, 0);
        }
    }
    m_token.kind = frame.savedKind;
    m_token.flags = frame.savedFlags;
    CopyText(m_token, frame.savedText);
    return result;
}

int CFileScanner::ProcessDefine() {
    if (m_conditions.IsSkipping()) {
        return 0;
    }
    const int line = m_currentTokenizer->GetLine();
    Advance(TK_IDENTIFIER);
    if (m_token.kind != TK_IDENTIFIER) {
        return 0;
    }
    const int32_t name = m_token.name >= 0 ? m_token.name : m_cache->Names().Intern(m_token.text);
    Advance(TK_IDENTIFIER);
    ExprValue value;
    if (m_currentTokenizer->GetLine() == line) {
        value = Evaluate(-1);
    }
    m_macros.DefineNumber(name, value);  // the first definition stays in force
    return 0;
}

int CFileScanner::ProcessUndef() {
    if (m_conditions.IsSkipping()) {
        return 0;
    }
    Advance(TK_IDENTIFIER);
    if (m_token.kind == TK_IDENTIFIER) {
        m_macros.Undefine(m_token);
    }
    return 0;
}

// A non-name after ifdef or ifndef opens a conditional all the same, so that its endif
// stays balanced: no name is ever defined.
int CFileScanner::ProcessIfdef(bool wantDefined) {
    Advance(TK_IDENTIFIER);
    if (m_token.kind != TK_IDENTIFIER) {
        m_conditions.OnIf(!wantDefined);
        return 0;
    }
    const bool defined = m_macros.Find(m_token) != nullptr;
    m_conditions.OnIf(defined == wantDefined);
    Advance(TK_IDENTIFIER);
    return 0;
}

int CFileScanner::ProcessIf() {
    Advance(TK_IDENTIFIER);
    const ExprValue value = Evaluate(-1);
    m_conditions.OnIf(value.value != 0);  // an invalid result decides by its value too
    return 0;
}

int CFileScanner::ProcessElif() {
    Advance(TK_IDENTIFIER);
    if (m_conditions.GetOpenCount() == 0) {
        return 1000;
    }
    const ExprValue value = Evaluate(-1);
    return m_conditions.OnElif(value.value != 0);
}

int CFileScanner::ProcessElse() {
    Advance(TK_IDENTIFIER);
    return m_conditions.OnElse();
}

int CFileScanner::ProcessEndif() {
    Advance(TK_IDENTIFIER);
    return m_conditions.OnEndif();
}

const CFileScanner::CResolved& CFileScanner::ResolveInclude(const std::string& name, bool angle) {
    if (m_frames.empty()) {
        m_withoutFrames = {false, name, PathId(name)};
        return m_withoutFrames;
    }
    // An angled name never looks beside the includers, only under the top-level file's
    // directory and the include directories: the outermost run stands for that directory.
    const uint32_t chain =
        angle ? m_chainDirectories.front().chain : m_chainDirectories.back().chain;
    const uint32_t nameId =
        m_includeNames.try_emplace(name, static_cast<uint32_t>(m_includeNames.size()))
            .first->second;
    const uint64_t key = (uint64_t{chain} << 32) | (uint64_t{nameId} << 1) | (angle ? 1U : 0U);
    auto known = m_resolved.find(key);
    if (known == m_resolved.end()) {
        CResolved answer;
        answer.found = SearchInclude(name, answer.path, angle);
        answer.pathId = PathId(answer.path);
        known = m_resolved.emplace(key, std::move(answer)).first;
    }
    return known->second;
}

uint32_t CFileScanner::PathId(const std::string& path) {
    const auto [entry, added] =
        m_pathIds.try_emplace(path, static_cast<uint32_t>(m_pathIds.size()));
    if (added) {
        m_paths.emplace_back();
    }
    return entry->second;
}

// Candidate order: an absolute name as it stands; for a quoted name, beside every file on
// the include chain from the current one back to the top-level file; then for each include
// directory, first under the top-level file's directory and then on its own (relative to
// baseDir when one is set). The first candidate that exists wins.
bool CFileScanner::SearchInclude(const std::string& name, std::string& out, bool angle) const {
    out = name;
    // An empty name would name the includer's directory.
    if (name.empty() || m_frames.empty()) {
        return false;
    }
    if (IsAbsolute(name) && TryCandidate(name, out)) {
        return true;
    }
    const size_t prefix = platform::DirectoryPrefixLength(name);
    const std::string dirPart = prefix > 0 ? name.substr(0, prefix - 1) : std::string();
    const std::string filePart = name.substr(prefix);
    const std::string relative = dirPart.empty() ? filePart : dirPart + '/' + filePart;

    if (!angle) {
        for (auto run = m_chainDirectories.rbegin(); run != m_chainDirectories.rend(); ++run) {
            if (TryCandidate(InDirectory(run->directory, relative), out)) {
                return true;
            }
        }
    }
    const std::string topDirectory = DirectoryWithSeparator(m_frames.front()->node->path);
    for (const std::string& dir : m_includeDirs) {
        if (TryCandidate(AppendName(InDirectory(topDirectory, dir), dirPart, filePart), out)) {
            return true;
        }
        std::string alone = dir;
        if (!m_baseDir.empty() && !IsAbsolute(dir)) {
            alone = m_baseDir + '/' + dir;
        }
        if (TryCandidate(AppendName(std::move(alone), dirPart, filePart), out)) {
            return true;
        }
    }
    out = name;
    return false;
}

// True with out set to the candidate's full path when that very path exists: the path that
// is recorded and opened is the one tested, so "link/../y.h" is judged by "y.h" beside
// link, not by where the link leads.
// Each candidate's answer is kept for the scanner's lifetime: the disk's answers are a
// snapshot already, and this spares the path work and the shared cache's locks.
bool CFileScanner::TryCandidate(const std::string& candidate, std::string& out) const {
    auto known = m_candidates.find(candidate);
    if (known != m_candidates.end()) {
        if (known->second.exists) {
            out = known->second.path;
        }
        return known->second.exists;
    }
    CCandidate answer;
    // A relative candidate is taken against the directory the search started in, read once,
    // rather than asking the system for it at every candidate.
    std::string full = IsAbsolute(candidate) || m_currentDirectory.empty()
                           ? platform::GetFullPath(candidate)
                           : platform::GetFullPath(m_currentDirectory + '/' + candidate);
    if (!full.empty()) {
        if (m_disk->Stat(full).Exists()) {
            answer = {true, std::move(full)};
        } else if (m_ignoreCase && m_disk->FindIgnoringCase(full, answer.path)) {
            answer.exists = true;
        }
    }
    if (answer.exists) {
        out = answer.path;
    }
    const bool exists = answer.exists;
    m_candidates.emplace(candidate, std::move(answer));
    return exists;
}

// A directory, FIFO or device is never opened: reading it would fail or wait forever. A
// top-level directory is what a mask such as "*.*" yields on purpose, and a missing
// top-level file is reported as not found, so neither is reported as unreadable; a
// top-level file that exists but cannot be read is both.
bool CFileScanner::IsReadable(CIncludeNode* node, const std::string& path, CPathFacts& facts,
                              bool topLevel) {
    if (!facts.statKnown) {
        facts.systemPath = platform::ToSystemPath(path);
        facts.status = m_disk->Stat(facts.systemPath);
        facts.statKnown = true;
    }
    const platform::CFileStatus& status = facts.status;
    switch (status.kind) {
        case platform::EFileKind::kRegular:
            return true;
        case platform::EFileKind::kDirectory:
            if (!topLevel) {
                ReportUnreadable(path, "Is a directory");
            }
            return false;
        case platform::EFileKind::kOther:
            ReportUnreadable(path, "Not a regular file");
            break;
        case platform::EFileKind::kNone:
            if (!topLevel) {
                ReportUnreadable(path, status.error);
            }
            break;
    }
    if (topLevel) {
        node->notFound = true;
    }
    return false;
}

void CFileScanner::ReportUnreadable(const std::string& path, const std::string& reason) {
    if (m_record != nullptr) {
        m_record->unreadable.push_back({path, reason});
    } else if (m_job != nullptr) {
        m_job->AddUnreadable(path, reason);
    }
}

void CFileScanner::PushChainDirectory(std::string directory) {
    if (!m_chainDirectories.empty() && m_chainDirectories.back().directory == directory) {
        ++m_chainDirectories.back().files;
        return;
    }
    const uint32_t below = m_chainDirectories.empty() ? 0 : m_chainDirectories.back().chain + 1;
    const uint32_t directoryId =
        m_directoryIds.emplace(directory, static_cast<uint32_t>(m_directoryIds.size()))
            .first->second;
    const uint64_t key = (uint64_t{below} << 32) | directoryId;
    const uint32_t chain =
        m_chainIds.emplace(key, static_cast<uint32_t>(m_chainIds.size())).first->second;
    m_chainDirectories.push_back({std::move(directory), 1, chain});
}

void CFileScanner::PopChainDirectory() {
    if (--m_chainDirectories.back().files == 0) {
        m_chainDirectories.pop_back();
    }
}

CIncludeNode* CFileScanner::FindInList(const std::string& path) {
    auto found = m_listIndex.find(path);
    return found == m_listIndex.end() ? nullptr : found->second;
}

CIncludeNode* CFileScanner::FindInTree(uint32_t pathId) const {
    const CPathFacts& facts = m_paths[pathId];
    return facts.treeRoot == m_rootSerial ? facts.treeNode : nullptr;
}

// The first node entered for a path stays the root's node of that path.
void CFileScanner::EnterInTree(uint32_t pathId, CIncludeNode* node) {
    CPathFacts& facts = m_paths[pathId];
    if (facts.treeRoot != m_rootSerial) {
        facts.treeRoot = m_rootSerial;
        facts.treeNode = node;
    }
}

CIncludeNode* CFileScanner::CreateNode(const std::string& path) {
    CIncludeNode* node = m_allNodes->Add(path);
    m_listIndex.try_emplace(path, node);  // an earlier node of the same path stays first
    ++m_indexedCount;
    return node;
}

// pathId: the child's path's number (macro mode only).
void CFileScanner::LinkChild(CIncludeNode* includer, CIncludeNode* child, int line,
                             uint32_t pathId) {
    if (!m_frames.empty() && m_frames.back()->node == includer) {
        m_pendingChildren.push_back(child);
        m_pendingLines.push_back(line);
    } else {
        m_allNodes->AddChild(includer, child, line);
    }
    if (IsMacroMode()) {
        EnterInTree(pathId, child);
    }
}

// A file's children are kept aside while it is read and placed once it is done, so that each
// node's list takes exactly the room it needs.
void CFileScanner::PlaceChildren(const CScanFrame& frame) {
    const size_t base = frame.childBase;
    m_allNodes->AddChildren(frame.node, m_pendingChildren.data() + base,
                            m_pendingLines.data() + base, m_pendingChildren.size() - base);
    m_pendingChildren.resize(base);
    m_pendingLines.resize(base);
}

void CFileScanner::SyncListIndex() {
    if (m_allNodes == m_indexedList && m_allNodes->size() == m_indexedCount) {
        return;
    }
    m_listIndex.clear();
    for (CIncludeNode* node : *m_allNodes) {
        m_listIndex.emplace(node->path, node);
    }
    m_indexedList = m_allNodes;
    m_indexedCount = m_allNodes->size();
}
