#include "scan/directive_scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "scan/conditional_expression.h"
#include "scan/name_table.h"

namespace {

// Reads tokens through a tokenizer over the bytes, recording what a run keeps of each.
class CReducer {
public:
    CReducer(CMemoryCursor& bytes, CNameTable& names, CReducedFile& out)
        : m_cursor(bytes), m_names(names), m_out(out) {
        m_tokenizer.AttachBytes(&m_cursor);
    }

    void Run();

private:
    void Next() { m_tokenizer.NextToken(m_token); }
    CReducedToken Record();
    void Push() { m_out.tokens.push_back(Record()); }
    bool AtDirective() const { return m_token.kind == TK_HASH && m_tokenizer.GetColumn() == 0; }
    void ReadRun();

    int32_t Intern(std::string_view name);

    CMemoryCursor& m_cursor;
    CTokenizer m_tokenizer;
    CToken m_token;
    CNameTable& m_names;
    CReducedFile& m_out;
    // The names this file used last, by hash: a file names the same few directives and
    // macros again and again, and the shared table takes a lock for every question.
    struct CRecentName {
        size_t hash = 0;
        int32_t id = -1;
        uint32_t length = 0;
        char text[24] = {};
    };
    std::array<CRecentName, 128> m_recent{};
};

int32_t CReducer::Intern(std::string_view name) {
    const size_t hash = CNameTable::Hash(name);
    CRecentName& recent = m_recent[hash % m_recent.size()];
    if (recent.id >= 0 && recent.hash == hash && recent.length == name.size() &&
        std::memcmp(recent.text, name.data(), name.size()) == 0) {
        return recent.id;
    }
    const int32_t id = m_names.Intern(name, hash);
    if (name.size() <= sizeof(recent.text)) {
        recent.hash = hash;
        recent.id = id;
        recent.length = static_cast<uint32_t>(name.size());
        std::memcpy(recent.text, name.data(), name.size());
    }
    return id;
}

CReducedToken CReducer::Record() {
    CReducedToken reduced;
    reduced.kind = m_token.kind;
    reduced.flags = m_token.flags;
    reduced.line = m_tokenizer.GetLine();
    reduced.column = m_tokenizer.GetColumn();
    reduced.end = m_cursor.Offset();
    const size_t length = std::strlen(m_token.text);
    reduced.textBegin = static_cast<uint32_t>(m_out.text.size());
    reduced.textLength = static_cast<uint32_t>(length);
    m_out.text.append(m_token.text, length);
    if (m_token.kind == TK_IDENTIFIER) {
        reduced.name = Intern(std::string_view(m_token.text, length));
    }
    return reduced;
}

void CReducer::Run() {
    Next();
    m_out.startsWithDirective = AtDirective();
    while (m_token.kind != TK_EOF) {
        if (AtDirective()) {
            ReadRun();  // leaves the token after the run current
        } else {
            m_tokenizer.SkipToDirective(m_token);
        }
    }
    Push();
}

// From the current '#' through its line and the first token after it. The next run's '#'
// or the end of data is left current, not stored, and the run is joined to it.
void CReducer::ReadRun() {
    CDirectiveRun run;
    run.first = static_cast<uint32_t>(m_out.tokens.size());
    const int line = m_tokenizer.GetTokenLine();
    auto lineEnds = [&] { return m_token.kind == TK_EOF || m_tokenizer.GetTokenLine() != line; };
    Push();
    Next();
    CReducedToken alternateEnd;
    std::string alternateEndText;
    if (!lineEnds()) {
        const bool include =
            m_token.kind == TK_IDENTIFIER && std::strcmp(m_token.text, "include") == 0;
        Push();
        if (include) {
            // The header-name reading first, to its next line; then back for the normal one.
            run.argument = static_cast<int32_t>(m_out.tokens.size());
            // Offsets, not pointers: a file read in pieces may move its window meanwhile,
            // and keeps what is read from here on until the normal reading is back.
            const uint64_t cursor = m_cursor.Offset();
            m_cursor.Keep(cursor);
            const int atLine = m_tokenizer.GetLine();
            const int atColumn = m_tokenizer.GetColumn();
            m_tokenizer.SetMode(0);
            Next();
            m_tokenizer.SetMode(1);
            run.alternateFirst = static_cast<uint32_t>(m_out.alternates.size());
            while (!lineEnds()) {
                m_out.alternates.push_back(Record());
                Next();
            }
            run.alternateEnd = static_cast<uint32_t>(m_out.alternates.size());
            alternateEnd = Record();
            alternateEndText = m_token.text;
            m_out.text.resize(alternateEnd.textBegin);  // kept only for the comparison below
            (void)m_cursor.Seek(static_cast<int64_t>(cursor));
            m_cursor.Keep(CMemoryCursor::kKeepNothing);
            m_tokenizer.SetPosition(atLine, atColumn);
        }
        Next();
        while (!lineEnds()) {
            Push();
            Next();
        }
    }
    run.lineEnd = static_cast<uint32_t>(m_out.tokens.size());
    if (run.argument >= 0) {
        const CReducedToken normalEnd = Record();
        m_out.text.resize(normalEnd.textBegin);
        run.divergent = alternateEnd.end != normalEnd.end || alternateEnd.line != normalEnd.line ||
                        alternateEnd.column != normalEnd.column ||
                        alternateEnd.kind != normalEnd.kind || alternateEndText != m_token.text;
    }
    if (!AtDirective() && m_token.kind != TK_EOF) {
        Push();
        Next();
    }
    run.joined = AtDirective() || m_token.kind == TK_EOF;
    run.end = static_cast<uint32_t>(m_out.tokens.size());
    m_out.runs.push_back(run);
}

}  // namespace

EDirective DirectiveNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, EDirective> kNames[] = {
        {"include", EDirective::kInclude}, {"define", EDirective::kDefine},
        {"undef", EDirective::kUndef},     {"ifdef", EDirective::kIfdef},
        {"ifndef", EDirective::kIfndef},   {"if", EDirective::kIf},
        {"elif", EDirective::kElif},       {"else", EDirective::kElse},
        {"endif", EDirective::kEndif},
    };
    for (const auto& [text, directive] : kNames) {
        if (name == text) {
            return directive;
        }
    }
    return EDirective::kOther;
}

namespace {

// The name whose value a #define's value is, whatever the name holds, when the value
// (from token start, read against no macros up to stop) has one of these forms, T being a
// token that cannot go on with an operand before it: "NAME T", "( NAME T" (T not ')') or
// "( NAME ) T". A valid NAME gives its value and a stop at T; an invalid one gives itself
// and a stop just after NAME, or at the ')' there; an undefined one gives a valid 0. Any
// of those stops leaves the next directive to be read next. Otherwise -1.
int32_t AliasedName(const CReducedFile& file, const CDirectiveRun& run, size_t start, size_t stop) {
    auto kind = [&](size_t index) {
        return index < file.tokens.size() ? file.tokens[index].kind : int32_t{TK_EOF};
    };
    auto isName = [&](size_t index) {
        return kind(index) == TK_IDENTIFIER && file.Text(file.tokens[index]) != "defined";
    };
    auto ends = [&](size_t index) { return GetPrecedence(kind(index), 2) < 0; };
    // The token is there without the bytes, and reading no further than it stays within the
    // run or stops at the next run's '#'.
    auto reached = [&](size_t index) {
        return index < run.end || (index == run.end && run.joined);
    };
    size_t name = start;
    size_t after = start + 1;
    if (kind(start) == TK_LPAREN) {
        name = start + 1;
        after = kind(start + 2) == TK_RPAREN ? start + 3 : start + 2;
    }
    if (!isName(name) || stop != after || !reached(after) || !ends(after)) {
        return -1;
    }
    return file.tokens[name].name;
}

}  // namespace

// Names each run's directive and reads every #define as the scanner does, against a table
// without macros: a value that never looked a macro up reads alike under every state. Only
// a reading that leaves the next directive to be read next is kept.
void SummarizeRuns(CReducedFile& file, CNameTable& names) {
    file.summaries.assign(file.runs.size(), CRunSummary());
    CReplayTokenizer replay;
    replay.Start(&file, std::string(), nullptr);
    CMacroTable noMacros(&names);
    CToken token;
    for (size_t index = 0; index < file.runs.size(); ++index) {
        const CDirectiveRun& run = file.runs[index];
        CRunSummary& summary = file.summaries[index];
        if (run.first + 1 >= run.end || file.tokens[run.first + 1].kind != TK_IDENTIFIER) {
            continue;
        }
        summary.directive = DirectiveNamed(file.Text(file.tokens[run.first + 1]));
        const EDirective directive = summary.directive;
        const bool acts = directive == EDirective::kDefine || directive == EDirective::kUndef ||
                          directive == EDirective::kIfdef || directive == EDirective::kIfndef;
        if (acts && run.first + 2 < run.end && file.tokens[run.first + 2].kind == TK_IDENTIFIER) {
            summary.target = file.tokens[run.first + 2].name;
        }
        // A conditional reads its name and then one token more; #else and #endif one token.
        // Stored, that token is no directive's '#'; otherwise it is the next run's.
        const bool test = directive == EDirective::kIfdef || directive == EDirective::kIfndef;
        if ((test && summary.target >= 0 && (run.first + 3 < run.end || run.joined)) ||
            ((directive == EDirective::kElse || directive == EDirective::kEndif) &&
             (run.first + 2 < run.end || run.joined))) {
            summary.flags = CRunSummary::kKnown;
        }
        if (directive != EDirective::kDefine || summary.target < 0) {
            continue;
        }
        // As the scanner reads a #define: the name, then the value when it starts on the
        // directive's line.
        replay.m_readsBytes = false;
        replay.GoToRun(index, token);
        replay.NextToken(token);  // "define"
        const int line = replay.GetLine();
        replay.NextToken(token);  // the name
        replay.NextToken(token);
        ExprValue value;
        const uint64_t lookups = noMacros.Lookups();
        const int64_t valueStart = replay.m_position;
        if (replay.GetLine() == line) {
            value = CExpressionEvaluator(replay, token, noMacros).Evaluate(-1);
        }
        if (replay.ReadsBytes() || replay.m_alternate >= 0 || replay.m_position < 0) {
            continue;
        }
        // The next directive must be the one read next: the reading stopped inside the run,
        // or at the next run's '#' or the end, not past that '#'.
        const auto stop = static_cast<uint64_t>(replay.m_position);
        const bool inside = stop < run.end && replay.m_run == static_cast<int64_t>(index);
        const uint64_t next =
            index + 1 < file.runs.size() ? file.runs[index + 1].first : file.tokens.size() - 1;
        if (!inside && stop != next) {
            continue;
        }
        if (noMacros.Lookups() != lookups) {
            const int32_t aliased = AliasedName(file, run, static_cast<size_t>(valueStart),
                                                static_cast<size_t>(replay.m_position));
            if (aliased < 0 || noMacros.Lookups() != lookups + 1 || !value.valid ||
                value.value != 0) {
                continue;
            }
            summary.flags = CRunSummary::kKnown | CRunSummary::kAlias;
            summary.value = aliased;
            continue;
        }
        summary.flags = CRunSummary::kKnown | (value.valid ? CRunSummary::kValid : 0);
        summary.value = value.value;
    }
}

void ReduceBytes(const char* begin, const char* end, CNameTable& names, CReducedFile& out) {
    CMemoryCursor bytes(begin, end);
    ReduceSource(bytes, names, out);
}

void ReduceSource(CMemoryCursor& bytes, CNameTable& names, CReducedFile& out) {
    out = CReducedFile();
    CReducer(bytes, names, out).Run();
    SummarizeRuns(out, names);
}

int CReplayTokenizer::GoToRun(size_t run, CToken& token) {
    m_alternate = -1;
    if (run < m_file->runs.size()) {
        m_run = static_cast<int64_t>(run);
        m_position = m_file->runs[run].first;
    } else {
        m_run = static_cast<int64_t>(m_file->runs.size());
        m_position = static_cast<int64_t>(m_file->tokens.size()) - 1;
    }
    return Give(m_file->tokens[static_cast<size_t>(m_position)], token);
}

void CReplayTokenizer::Start(const CReducedFile* file, std::string path,
                             platform::CDiskInterface* disk) {
    m_file = file;
    m_path = std::move(path);
    m_disk = disk;
    m_position = -1;
    m_run = -1;
    m_alternate = -1;
    m_readsBytes = false;
    m_offset = 0;
    (void)m_source.Close();
    SetMode(1);
    SetPosition(1, -1);
}

int CReplayTokenizer::Give(const CReducedToken& reduced, CToken& token) {
    token.kind = reduced.kind;
    token.flags = reduced.flags;
    token.name = reduced.name;
    const size_t length = std::min<size_t>(reduced.textLength, CToken::kTextSize - 1);
    std::memcpy(token.text, m_file->text.data() + reduced.textBegin, length);
    token.text[length] = '\0';
    SetPosition(reduced.line, reduced.column);
    m_offset = reduced.end;
    return 0;
}

int CReplayTokenizer::NextToken(CToken& token) {
    if (m_file == nullptr) {
        return 101;
    }
    if (m_readsBytes) {
        return FromBytes(token);
    }
    const auto& tokens = m_file->tokens;
    const auto& runs = m_file->runs;
    if (m_position < 0) {
        if (!m_file->startsWithDirective && tokens.size() > 1) {
            // A token outside every directive: only its kind is ever looked at.
            token.kind = TK_OTHER;
            token.flags = 0;
            token.name = -1;
            token.text[0] = '\0';
            SetPosition(1, 0);
            m_position = -2;  // before the first run, with a token given
            return 0;
        }
        if (tokens.size() == 1) {
            m_position = 0;
            return Give(tokens[0], token);
        }
        m_position = runs.front().first;
        m_run = 0;
        return Give(tokens[static_cast<size_t>(m_position)], token);
    }
    const auto last = static_cast<int64_t>(tokens.size()) - 1;
    if (m_position == last) {
        return Give(tokens.back(), token);  // TK_EOF again
    }
    if (m_position == -2 || m_run < 0) {
        return FromBytes(token);  // the bytes between directives were not kept
    }
    const CDirectiveRun& run = runs[static_cast<size_t>(m_run)];
    if (m_alternate >= 0) {
        if (m_alternate + 1 < run.alternateEnd) {
            ++m_alternate;
            return Give(m_file->alternates[static_cast<size_t>(m_alternate)], token);
        }
        // The header-name reading meets the normal one where the next line begins.
        m_alternate = -1;
        m_position = static_cast<int64_t>(run.lineEnd) - 1;
    }
    const auto next = m_position + 1;
    if (next == run.argument && GetMode() == 0) {
        if (run.divergent) {
            return FromBytes(token);
        }
        if (run.alternateFirst < run.alternateEnd) {
            m_alternate = run.alternateFirst;
            return Give(m_file->alternates[run.alternateFirst], token);
        }
    }
    if (next >= run.end && !run.joined) {
        return FromBytes(token);
    }
    // Past the directive's line only the normal reading was kept: a header-name reading
    // there (an include whose name is on the next line) goes back to the bytes, unless it
    // meets the next directive's '#', which both readings take alike.
    if (GetMode() == 0 && next >= static_cast<int64_t>(run.lineEnd) &&
        tokens[static_cast<size_t>(next)].kind != TK_HASH) {
        return FromBytes(token);
    }
    m_position = next;
    const auto following = static_cast<size_t>(m_run) + 1;
    if (following < runs.size() && runs[following].first == next) {
        m_run = static_cast<int64_t>(following);
    }
    return Give(tokens[static_cast<size_t>(next)], token);
}

int CReplayTokenizer::SkipToDirective(CToken& token) {
    if (m_file == nullptr) {
        return 101;
    }
    if (m_readsBytes) {
        return FromBytes(token);
    }
    const auto& runs = m_file->runs;
    const size_t nextRun = m_run < 0 ? 0 : static_cast<size_t>(m_run) + 1;
    if (m_position == -1) {
        return NextToken(token);
    }
    m_alternate = -1;
    if (nextRun < runs.size() && static_cast<int64_t>(runs[nextRun].first) > m_position) {
        m_run = static_cast<int64_t>(nextRun);
        m_position = runs[nextRun].first;
        return Give(m_file->tokens[static_cast<size_t>(m_position)], token);
    }
    m_position = static_cast<int64_t>(m_file->tokens.size()) - 1;
    m_run = static_cast<int64_t>(runs.size());
    return Give(m_file->tokens.back(), token);
}

// Goes on from the bytes just past the token last given, with its counters.
int CReplayTokenizer::FromBytes(CToken& token) {
    if (!m_readsBytes) {
        m_readsBytes = true;
        const int line = GetLine();
        const int column = GetColumn();
        if (m_path.empty()) {  // a reduction read on its own, without its file
            token.kind = TK_EOF;
            token.flags = 0;
            token.name = -1;
            token.text[0] = '\0';
            return 0;
        }
        std::string error;
        const int opened = m_disk != nullptr ? m_source.Open(*m_disk, m_path.c_str(), &error)
                                             : m_source.Open(m_path.c_str());
        if (opened != 0) {
            token.kind = TK_EOF;
            token.flags = 0;
            token.name = -1;
            token.text[0] = '\0';
            return 0;
        }
        m_source.Bytes().AdvanceTo(m_offset);
        m_bytes.Attach(&m_source);
        m_bytes.SetPosition(line, column);
    }
    if (!m_source.IsOpen()) {
        token.kind = TK_EOF;
        token.flags = 0;
        token.name = -1;
        token.text[0] = '\0';
        return 0;
    }
    m_bytes.SetMode(GetMode());
    const int result = m_bytes.NextToken(token);
    SetPosition(m_bytes.GetLine(), m_bytes.GetColumn());
    return result;
}
