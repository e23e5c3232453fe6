#include "results/xml_parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/file_system.h"

// ---------------------------------------------------------------------------------------
// Nodes

// Frees every descendant of top, last child first, each after its own children, walking
// down to a leaf and back up by the parent links instead of recursing.
static void FreeDescendants(XmlNode* top) {
    XmlNode* current = top;
    for (;;) {
        if (!current->children.empty()) {
            current = current->children.back().get();
            continue;
        }
        if (current == top) {
            return;
        }
        XmlNode* parent = current->parent;
        parent->children.pop_back();  // current is childless: its destructor does not descend
        current = parent;
    }
}

XmlNode::~XmlNode() {
    FreeDescendants(this);
}

static bool MayHaveChildren(XmlNodeType kind) {
    return kind == XML_DOCUMENT || kind == XML_ELEMENT;
}

std::unique_ptr<XmlNode> NewXmlNode(XmlNodeType kind) {
    auto node = std::make_unique<XmlNode>(kind);
    if (MayHaveChildren(kind)) {
        node->children.reserve(1);
    }
    if (kind == XML_ELEMENT) {
        node->attributes.reserve(1);
    }
    return node;
}

void FreeXmlTree(std::unique_ptr<XmlNode> document) {
    document.reset();
}

// Arrays grow by the grow step while they are small and by their own size beyond that, so
// an element with a hundred thousand children is not copied quadratically.
template <typename T>
static void AppendGrowing(std::vector<T>& array, T item, int growStep) {
    if (array.size() == array.capacity()) {
        size_t step = growStep > 0 ? static_cast<size_t>(growStep) : 1;
        array.reserve(array.capacity() + std::max(step, array.capacity()));
    }
    array.push_back(std::move(item));
}

// ---------------------------------------------------------------------------------------
// Reading the file

namespace {

bool IsXmlSpace(char c) {
    auto b = static_cast<signed char>(c);
    return b >= 1 && b <= 32;
}

// The text of an open file, handed out in order: the file is read in blocks of blockSize - 1
// bytes and each block is cut at its first NUL byte. Also keeps the text from its last '<'
// on, for CXmlParser::GetLastMarkup, up to tailLimit bytes. Closes the descriptor.
class CBlockReader {
public:
    CBlockReader(int fd, size_t blockSize, size_t tailLimit = SIZE_MAX)
        : m_fd{fd}, m_block(std::max<size_t>(blockSize, 2) - 1), m_tailLimit(tailLimit) {
        struct stat info {};
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            m_size = static_cast<size_t>(info.st_size);
        }
    }
    CBlockReader(const CBlockReader&) = delete;
    CBlockReader& operator=(const CBlockReader&) = delete;

    // Appends up to want bytes of text to out; fewer only at the end of the file.
    void Append(std::string& out, size_t want) {
        while (want > 0 && (m_used < m_cut || ReadBlock())) {
            size_t take = std::min(want, m_cut - m_used);
            const char* from = m_block.data() + m_used;
            out.append(from, take);
            KeepTail(from, take);
            m_used += take;
            want -= take;
        }
    }

    // Whether every byte of text has been handed out.
    bool AtEnd() const { return m_end && m_used == m_cut; }
    // At most how many bytes of text are still to come, as far as the file's size tells; 0
    // when it does not (a pipe).
    size_t RestHint() const { return (m_size > m_count ? m_size - m_count : 0) + (m_cut - m_used); }
    // Bytes read from the file, NUL bytes and what they cut off included.
    size_t Count() const { return m_count; }

    // False when the text from the last '<' grew past the limit and was dropped.
    bool LastMarkupKept() const { return !m_tailDropped; }
    // The text from its last '<' to its end, trailing whitespace removed; empty when the text
    // has no '<'.
    std::string TakeLastMarkup() {
        size_t end = m_tail.size();
        while (end > 0 && IsXmlSpace(m_tail[end - 1])) {
            --end;
        }
        m_tail.resize(end);
        return std::move(m_tail);
    }

private:
    bool ReadBlock() {
        while (!m_end) {
            ssize_t got = read(m_fd.fd, m_block.data(), m_block.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                m_end = true;
                break;
            }
            m_count += static_cast<size_t>(got);
            const void* nul = memchr(m_block.data(), '\0', static_cast<size_t>(got));
            m_cut = nul ? static_cast<size_t>(static_cast<const char*>(nul) - m_block.data())
                        : static_cast<size_t>(got);
            m_used = 0;
            if (m_cut > 0) {
                return true;
            }
        }
        return false;
    }

    void KeepTail(const char* from, size_t size) {
        for (size_t i = size; i-- > 0;) {
            if (from[i] == '<') {
                m_tail.assign(from + i, size - i);
                m_tailDropped = false;
                return;
            }
        }
        if (m_tail.empty()) {
            return;  // no '<' yet, or the tail was dropped
        }
        if (size > m_tailLimit - m_tail.size()) {
            m_tailDropped = true;
            std::string().swap(m_tail);
            return;
        }
        m_tail.append(from, size);
    }

    // First, so that the descriptor is closed even when the block cannot be made.
    struct CDescriptor {
        ~CDescriptor() { close(fd); }
        int fd;
    } m_fd;
    std::vector<char> m_block;
    size_t m_used = 0;  // bytes of the block handed out
    size_t m_cut = 0;   // bytes of the block before its first NUL
    size_t m_count = 0;
    size_t m_size = 0;  // of a regular file, when opened
    bool m_end = false;
    std::string m_tail;
    size_t m_tailLimit;
    bool m_tailDropped = false;
};

int OpenToRead(const std::string& path) {
    return open(platform::ToSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

// Reads the whole text into buffer; false when the file cannot be opened.
static bool ReadWholeText(const std::string& path, std::string& buffer, size_t& count,
                          size_t blockSize, std::string* lastMarkup) {
    buffer.clear();
    count = 0;
    int fd = OpenToRead(path);
    if (fd < 0) {
        return false;
    }
    CBlockReader reader(fd, blockSize);
    // Held once: never also in a smaller copy being outgrown.
    buffer.reserve(reader.RestHint());
    reader.Append(buffer, SIZE_MAX);
    count = reader.Count();
    if (lastMarkup) {
        *lastMarkup = reader.TakeLastMarkup();
    }
    return true;
}

bool ReadTextFile(const std::string& path, std::string& buffer, size_t& count, size_t blockSize) {
    return ReadWholeText(path, buffer, count, blockSize, nullptr) && count != 0;
}

// ---------------------------------------------------------------------------------------
// Parsing

namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.';
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

char* SkipSpace(char* p) {
    while (IsXmlSpace(*p)) {
        ++p;
    }
    return p;
}

char* SkipName(char* p) {
    while (IsNameChar(*p)) {
        ++p;
    }
    return p;
}

// Position after the next '>' at or after p, or the terminator when there is none.
char* SkipPastGreater(char* p) {
    char* q = strchr(p, '>');
    return q ? q + 1 : p + strlen(p);
}

char* EndOf(char* p) {
    return p + strlen(p);
}

// One pass over the text. Each step function takes the read position and returns the state
// to go on in; the position is kept in m_p. A start tag is reported once its attribute list
// is over, so its attributes are gathered here first. Events wait in a queue until the end
// of the step that completes them.
//
// Read in pieces, the text is a window over the file. A step decides by what it read, and
// it never reads more than kLookahead bytes past where it stops unless it runs into the end
// of the text, after which it ends the pass or stops at that end. So a step that stops
// further than that from the window's end read nothing but the window. One that does not is
// taken back: the pass returns to the last step boundary outside a start tag (undoing the
// NUL bytes written since), and runs again over a window that reaches further.
class CXmlTextParser {
public:
    // The whole text, NUL-terminated.
    CXmlTextParser(char* text, CXmlEvents& events) : m_p(text), m_events(events) {}

    // The text of source, read piece bytes at a time (at least).
    CXmlTextParser(CBlockReader& source, size_t piece, CXmlEvents& events)
        : m_events(events), m_source(&source), m_piece(std::max<size_t>(piece, 1)) {
        m_source->Append(m_window, m_piece);
        m_whole = m_source->AtEnd();
        m_p = m_window.data();
        m_end = m_p + m_window.size();
    }

    void Run() {
        State state = State::kMain;
        MarkBoundary(state);
        while (!m_stopped) {
            State next = Step(state);
            if (!m_whole && MayHaveReadPastTheWindow(next)) {
                state = ReadFurther();
                continue;
            }
            state = next;
            if (state == State::kAttributes) {
                continue;
            }
            ReportStart();
            Deliver();
            if (state == State::kDone) {
                return;
            }
            MarkBoundary(state);
        }
    }

private:
    enum class State { kMain, kContent, kAttributes, kDone };
    enum class EventKind { kStart, kEnd, kText, kDeclaration };

    // The furthest a step looks past where it stops ("[INCLUDE[" after "<!").
    static constexpr ptrdiff_t kLookahead = 16;
    static constexpr size_t kWholeAfter = 4;
    static constexpr size_t kMinPiece = 64 * 1024;

    struct CEvent {
        EventKind kind;
        const char* name = nullptr;
        const char* value = nullptr;
        XmlNodeType declarationKind = XML_NONE;
    };

    State Step(State state) {
        switch (state) {
            case State::kMain:
                return MainScan();
            case State::kContent:
                return Content();
            case State::kAttributes:
                return Attribute();
            case State::kDone:
                break;
        }
        return State::kDone;
    }

    // ---- reading in pieces

    bool MayHaveReadPastTheWindow(State next) const {
        return next == State::kDone || m_end - m_p < kLookahead;
    }

    void MarkBoundary(State state) {
        m_boundary = m_p;
        m_boundaryState = state;
        m_boundaryDepth = m_depth;
        m_undo.clear();
    }

    // Writes value at `at`, remembering the old byte while a step may yet be taken back.
    void Cut(char* at, char value = '\0') {
        if (!m_whole) {
            m_undo.emplace_back(at, *at);
        }
        *at = value;
    }

    // Takes the steps since the last boundary back and extends the window from there: by at
    // least as much as it already holds beyond it, so a long stretch without a boundary (a big
    // comment) is read again only a few times. Past kWholeAfter pieces (of at least
    // kMinPiece bytes), such a stretch gets
    // the rest of the file at once, in a window of its exact size, rather than windows that
    // keep doubling while the one before is still held.
    State ReadFurther() {
        for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it) {
            *it->first = it->second;
        }
        m_undo.clear();
        m_queue.clear();
        m_startPending = false;
        m_attributes.clear();
        m_depth = m_boundaryDepth;
        const size_t kept = static_cast<size_t>(m_end - m_boundary);
        m_window.erase(0, static_cast<size_t>(m_boundary - m_window.data()));
        if (kept >= kWholeAfter * std::max(m_piece, kMinPiece)) {
            m_window.reserve(kept + m_source->RestHint());
            m_source->Append(m_window, SIZE_MAX);
        } else {
            m_source->Append(m_window, std::max(m_piece, kept));
        }
        m_whole = m_source->AtEnd();
        m_p = m_boundary = m_window.data();
        m_end = m_p + m_window.size();
        return m_boundaryState;
    }

    // ---- events

    void Queue(const CEvent& event) { m_queue.push_back(event); }

    void Deliver() {
        for (const CEvent& event : m_queue) {
            if (m_stopped) {
                break;
            }
            bool goOn = true;
            switch (event.kind) {
                case EventKind::kStart:
                    // The attributes of the start queued last: no other tag began since.
                    goOn =
                        m_events.StartElement(event.name, m_attributes.data(), m_attributes.size());
                    break;
                case EventKind::kEnd:
                    goOn = m_events.EndElement();
                    break;
                case EventKind::kText:
                    goOn = m_events.Text(event.value);
                    break;
                case EventKind::kDeclaration:
                    goOn = m_events.Declaration(event.declarationKind, event.name, event.value);
                    break;
            }
            m_stopped = !goOn;
        }
        m_queue.clear();
    }

    void BeginElement(char* name) {
        m_elementName = name;
        m_attributes.clear();
        m_startPending = true;
    }

    void ReportStart() {
        if (!m_startPending) {
            return;
        }
        m_startPending = false;
        ++m_depth;
        Queue({EventKind::kStart, m_elementName});
    }

    // A surplus end tag, with no element open, closes nothing.
    void CloseCurrent() {
        ReportStart();
        if (m_depth == 0) {
            return;
        }
        --m_depth;
        Queue({EventKind::kEnd});
    }

    void ReportText(const char* value) { Queue({EventKind::kText, nullptr, value}); }

    void ReportDeclaration(XmlNodeType kind, const char* name, const char* value) {
        Queue({EventKind::kDeclaration, name, value, kind});
    }

    State MainScan() {
        char* lt = strchr(m_p, '<');
        if (!lt) {
            return State::kDone;
        }
        m_p = lt + 1;
        return Markup();
    }

    // m_p is just after a '<'.
    State Markup() {
        char c = *m_p;
        if (c == '?') {
            m_p = SkipPastGreater(m_p);
            return State::kMain;
        }
        if (c == '!') {
            ++m_p;
            return Bang();
        }
        if (c == '/') {
            m_p = SkipPastGreater(m_p);
            CloseCurrent();
            return State::kMain;
        }
        if (IsNameChar(c)) {
            return StartTag();
        }
        return State::kMain;
    }

    // m_p is just after "<!".
    State Bang() {
        char c = *m_p;
        if (c == '-') {
            return SkipSection(m_p + 1, "-->");
        }
        if (c == '[') {
            if (strncmp(m_p, "[CDATA[", 7) == 0) {
                return SkipSection(m_p + 7, "]]>");
            }
            if (strncmp(m_p, "[INCLUDE[", 9) == 0) {
                return SkipSection(m_p + 9, "]]>");
            }
            return State::kMain;
        }
        if (c == 'D') {
            if (strncmp(m_p, "DOCTYPE", 7) != 0) {
                return State::kMain;
            }
            SkipDoctype();
            return State::kMain;
        }
        if (IsNameChar(c)) {
            return Declaration();
        }
        return State::kMain;
    }

    State SkipSection(char* from, const char* end) {
        char* q = strstr(from, end);
        if (!q) {
            return State::kDone;
        }
        m_p = q + strlen(end);
        return State::kContent;
    }

    // m_p is at "DOCTYPE". Leaves m_p after the declaration's '>' (or at the end).
    void SkipDoctype() {
        char* p = SkipSpace(m_p + 7);
        p = SkipName(p);
        for (;;) {
            p = SkipSpace(p);
            if (IsQuote(*p)) {
                char* close = strchr(p + 1, *p);
                if (!close) {
                    m_p = EndOf(p);
                    return;
                }
                p = close + 1;
            } else if (IsNameChar(*p)) {
                p = SkipName(p);
            } else {
                break;
            }
        }
        if (*p == '[') {
            int depth = 0;
            for (; *p; ++p) {
                if (*p == '[') {
                    ++depth;
                } else if (*p == ']' && --depth == 0) {
                    ++p;
                    break;
                }
            }
        }
        m_p = SkipPastGreater(p);
    }

    // The name and value a declaration has read so far.
    struct CDeclaration {
        XmlNodeType kind;
        const char* name = nullptr;
        const char* value = nullptr;
    };

    // m_p is at the first name character after "<!" (not 'D'). The declaration is reported
    // with whatever it holds when the text ends inside it.
    State Declaration() {
        char* keyword = m_p;
        char* p = SkipName(m_p);
        char term = *p;
        Cut(p);
        CDeclaration declaration{DeclarationKind(keyword)};
        if (term == '\0') {
            ReportDeclaration(declaration.kind, nullptr, nullptr);
            return State::kDone;
        }
        ++p;
        if (IsXmlSpace(term)) {
            p = ReadDeclarationBody(declaration, SkipSpace(p));
        }
        ReportDeclaration(declaration.kind, declaration.name, declaration.value);
        if (!p) {
            return State::kDone;
        }
        m_p = p;
        return State::kMain;
    }

    static XmlNodeType DeclarationKind(const char* keyword) {
        if (strcmp(keyword, "ATTLIST") == 0) {
            return XML_ATTLIST;
        }
        if (strcmp(keyword, "ELEMENT") == 0) {
            return XML_ELEMENT_DECL;
        }
        if (strcmp(keyword, "NOTATION") == 0) {
            return XML_NOTATION;
        }
        return XML_DECLARATION;
    }

    // Name and value of a declaration; p is at the name. Returns the position to go on
    // from, or null when the buffer ended.
    char* ReadDeclarationBody(CDeclaration& declaration, char* p) {
        char* nameStart = p;
        if (*p == '%' && IsXmlSpace(p[1])) {
            // "% name": fold the blank so the name reads "%name".
            p = SkipSpace(p + 1);
            Cut(p - 1, '%');
            nameStart = p - 1;
        } else if (*p == '%') {
            ++p;
        }
        p = SkipName(p);
        declaration.name = nameStart;
        char term = *p;
        if (term == '\0') {
            return nullptr;
        }
        Cut(p++);
        if (!IsXmlSpace(term)) {
            return p;
        }
        p = SkipSpace(p);
        declaration.value = p;
        char* end = declaration.kind == XML_DECLARATION ? FindDeclarationEnd(p) : strchr(p, '>');
        if (!end || *end == '\0') {
            return nullptr;
        }
        Cut(end);
        return end + 1;
    }

    // The '>' that ends an entity-style declaration: one inside quotes does not count.
    static char* FindDeclarationEnd(char* p) {
        char quote = '\0';
        for (; *p; ++p) {
            if (quote) {
                if (*p == quote) {
                    quote = '\0';
                }
            } else if (IsQuote(*p)) {
                quote = *p;
            } else if (*p == '>') {
                return p;
            }
        }
        return p;
    }

    // m_p is at the first name character after '<'.
    State StartTag() {
        BeginElement(m_p);
        char* p = SkipName(m_p);
        char term = *p;
        if (term == '\0') {
            return State::kDone;
        }
        Cut(p++);
        m_p = p;
        if (term == '/') {
            m_p = SkipPastGreater(m_p);
            CloseCurrent();
            return State::kMain;
        }
        if (IsXmlSpace(term)) {
            m_p = SkipSpace(m_p);
            return State::kAttributes;
        }
        return State::kContent;
    }

    // The byte c, at `at`, is not a name character and ends the attribute list.
    State EndOfAttributes(char c, char* at, char* next) {
        if (c == '>') {
            m_p = next;
            return State::kContent;
        }
        if (c == '/' && *next == '>') {
            m_p = next + 1;
            CloseCurrent();
            return State::kMain;
        }
        m_p = at;
        return State::kMain;
    }

    // One attribute of the element begun last, read from m_p.
    State Attribute() {
        if (!IsNameChar(*m_p)) {
            if (*m_p == '\0') {
                return State::kDone;
            }
            return EndOfAttributes(*m_p, m_p, m_p + 1);
        }
        XmlAttribute attribute;
        attribute.name = m_p;
        char* p = SkipName(m_p);
        char term = *p;
        if (term == '\0') {
            m_attributes.push_back(attribute);
            return State::kDone;
        }
        Cut(p++);
        bool hasEquals = term == '=';
        if (IsXmlSpace(term)) {
            p = SkipSpace(p);
            if (*p == '=') {
                hasEquals = true;
                ++p;
            }
        } else if (!hasEquals) {
            // The name ended at a byte that now reads NUL: go on by what it was ("<a x>").
            m_attributes.push_back(attribute);
            return EndOfAttributes(term, p, p);
        }
        if (hasEquals) {
            p = SkipSpace(p);
        }
        if (!hasEquals || !IsQuote(*p)) {
            m_attributes.push_back(attribute);
            m_p = p;
            return State::kAttributes;
        }
        char* close = strchr(p + 1, *p);
        attribute.value = p + 1;
        m_attributes.push_back(attribute);
        if (!close) {
            return State::kDone;
        }
        Cut(close);
        m_p = close + 1;
        return AfterValue();
    }

    // After a value's closing quote.
    State AfterValue() {
        char c = *m_p;
        if (c == '>') {
            ++m_p;
            return State::kContent;
        }
        if (c == '/') {
            CloseCurrent();
            m_p = SkipSpace(m_p + 1);
            if (*m_p == '>') {
                ++m_p;
            }
            return State::kContent;
        }
        if (IsXmlSpace(c)) {
            m_p = SkipSpace(m_p);
            return State::kAttributes;
        }
        if (IsNameChar(c)) {
            return State::kAttributes;
        }
        return c == '\0' ? State::kDone : State::kMain;
    }

    // A position after markup where character data may start.
    State Content() {
        char* start = m_p;
        char* p = SkipSpace(start);
        if (*p == '\0') {
            return State::kDone;
        }
        if (*p == '<') {
            m_p = p + 1;
            if (*m_p == '/') {
                m_p = SkipPastGreater(m_p);
                CloseCurrent();
                return State::kMain;
            }
            return Markup();
        }
        // Leading whitespace belongs to the text.
        char* lt = strchr(p, '<');
        if (!lt) {
            ReportText(start);
            return State::kDone;
        }
        Cut(lt);
        ReportText(start);
        m_p = lt + 1;
        if (*m_p == '/') {
            m_p = SkipPastGreater(m_p);
            CloseCurrent();
            return State::kContent;
        }
        return Markup();
    }

    char* m_p = nullptr;
    CXmlEvents& m_events;
    bool m_stopped = false;
    size_t m_depth = 0;  // elements reported open and not yet closed
    // The start tag being read, reported when its attribute list ends.
    bool m_startPending = false;
    const char* m_elementName = nullptr;
    std::vector<XmlAttribute> m_attributes;
    std::vector<CEvent> m_queue;

    // Reading in pieces. m_whole: the text held is all there is, so every step stands.
    CBlockReader* m_source = nullptr;
    size_t m_piece = 0;
    bool m_whole = true;
    std::string m_window;
    char* m_end = nullptr;  // the window's terminator
    char* m_boundary = nullptr;
    State m_boundaryState = State::kMain;
    size_t m_boundaryDepth = 0;
    std::vector<std::pair<char*, char>> m_undo;  // bytes written since the boundary
};

// Builds the tree from one pass's events, below root.
class CXmlTreeBuilder final : public CXmlEvents {
public:
    CXmlTreeBuilder(XmlNode* root, int growStep) : m_current(root), m_growStep(growStep) {}

    bool StartElement(const char* name, const XmlAttribute* attributes, size_t count) override {
        XmlNode* element = Add(XML_ELEMENT);
        element->name = name;
        element->attributes.assign(attributes, attributes + count);
        m_current = element;
        return true;
    }
    // The pass never ends more elements than it started, so root is never left.
    bool EndElement() override {
        m_current = m_current->parent;
        return true;
    }
    bool Text(const char* value) override {
        Add(XML_TEXT)->value = value;
        return true;
    }
    bool Declaration(XmlNodeType kind, const char* name, const char* value) override {
        XmlNode* node = Add(kind);
        node->name = name;
        node->value = value;
        return true;
    }

private:
    XmlNode* Add(XmlNodeType kind) {
        std::unique_ptr<XmlNode> node = NewXmlNode(kind);
        XmlNode* raw = node.get();
        raw->parent = m_current;
        AppendGrowing(m_current->children, std::move(node), m_growStep);
        return raw;
    }

    XmlNode* m_current;
    int m_growStep;
};

}  // namespace

void ReadXmlText(char* text, CXmlEvents& events) {
    if (!text) {
        return;
    }
    CXmlTextParser(text, events).Run();
}

void ParseXmlText(char* text, XmlNode* root, int growStep) {
    if (!text || !root) {
        return;
    }
    CXmlTreeBuilder builder(root, growStep);
    ReadXmlText(text, builder);
}

// ---------------------------------------------------------------------------------------
// CXmlParser

bool CXmlParser::ParseFile(const std::string& path) {
    Clear();
    // A file or tree too big for memory reads as a file that could not be read.
    try {
        size_t count = 0;
        if (!ReadWholeText(path, m_buffer, count, 4096, &m_lastMarkup) || count == 0) {
            Clear();
            return false;
        }
        m_document = NewXmlNode(XML_DOCUMENT);
        m_document->parent = m_document.get();
        ParseXmlText(m_buffer.data(), m_document.get(), m_growStep);
        return true;
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
}

// The last markup of a file whose tail was too long to keep beside the window: read again,
// keeping nothing else.
static bool ReadLastMarkup(const std::string& path, std::string& lastMarkup) {
    int fd = OpenToRead(path);
    if (fd < 0) {
        return false;
    }
    CBlockReader reader(fd, 4096);
    std::string piece;
    while (!reader.AtEnd()) {
        piece.clear();
        reader.Append(piece, 64 * 1024);
    }
    lastMarkup = reader.TakeLastMarkup();
    return true;
}

bool CXmlParser::ReadFile(const std::string& path, CXmlEvents& events, size_t pieceSize) {
    Clear();
    int fd = OpenToRead(path);
    if (fd < 0) {
        return false;
    }
    try {
        bool markupKept = true;
        {
            // The tail is kept up to a piece: a longer one is as long as the window.
            CBlockReader reader(fd, 4096, std::max<size_t>(pieceSize, 64 * 1024));
            CXmlTextParser parser(reader, pieceSize, events);
            if (reader.Count() == 0) {
                return false;
            }
            parser.Run();
            markupKept = reader.LastMarkupKept();
            m_lastMarkup = reader.TakeLastMarkup();
        }
        if (!markupKept && !ReadLastMarkup(path, m_lastMarkup)) {
            Clear();
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
}

CXmlElement CXmlParser::GetDocument() const {
    return m_document ? CXmlElement(m_document.get()) : CXmlElement();
}

void CXmlParser::Clear() {
    FreeXmlTree(std::move(m_document));
    m_document.reset();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_lastMarkup.clear();
}

// ---------------------------------------------------------------------------------------
// CXmlElement

const XmlNode* CXmlElement::EmptyNode() {
    static const XmlNode* const empty = [] {
        static XmlNode node(XML_NONE);
        node.parent = &node;
        return &node;
    }();
    return empty;
}

CXmlElement::CXmlElement(const XmlNode* node) : m_node(node ? node : EmptyNode()) {}

CXmlElement CXmlElement::GetChild(size_t index) const {
    if (index >= m_node->children.size()) {
        return CXmlElement();
    }
    return CXmlElement(m_node->children[index].get());
}

const XmlAttribute* CXmlElement::GetAttributeAt(size_t index) const {
    if (index >= m_node->attributes.size()) {
        return nullptr;
    }
    return &m_node->attributes[index];
}

const XmlAttribute* CXmlElement::GetAttribute(const char* name) const {
    if (!name) {
        return nullptr;
    }
    for (const XmlAttribute& attribute : m_node->attributes) {
        if (strcmp(attribute.name, name) == 0) {
            return &attribute;
        }
    }
    return nullptr;
}

const char* CXmlElement::GetAttributeValue(const char* name, const char* defaultValue) const {
    const XmlAttribute* attribute = GetAttribute(name);
    if (!attribute || !attribute->value) {
        return defaultValue;
    }
    return attribute->value;
}

CXmlElement CXmlElement::FindElement(const char* name) const {
    if (IsNull() || !name) {
        return CXmlElement();
    }
    CXmlDescendantWalk walk(*this);
    while (const XmlNode* node = walk.Next()) {
        if (node->name && strcmp(node->name, name) == 0) {
            return CXmlElement(node);
        }
    }
    return CXmlElement();
}

CXmlDescendantWalk::CXmlDescendantWalk(const CXmlElement& root) {
    m_stack.emplace_back(root.GetNode(), 0);
}

const XmlNode* CXmlDescendantWalk::Next() {
    if (m_current && !m_current->children.empty()) {
        m_stack.emplace_back(m_current, 0);
    }
    m_current = nullptr;
    while (!m_stack.empty()) {
        auto& [node, next] = m_stack.back();
        if (next >= node->children.size()) {
            m_stack.pop_back();
            continue;
        }
        m_current = node->children[next++].get();
        return m_current;
    }
    return nullptr;
}
