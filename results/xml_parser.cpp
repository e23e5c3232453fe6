#include "results/xml_parser.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

bool ReadTextFile(const std::string& path, std::string& buffer, size_t& count, size_t blockSize) {
    buffer.clear();
    count = 0;
    int fd = open(platform::ToSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (blockSize < 2) {
        blockSize = 2;
    }
    std::vector<char> block(blockSize, '\0');
    for (;;) {
        ssize_t got = read(fd, block.data(), blockSize - 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // The block is appended as a C string: a NUL byte ends it early.
        buffer.append(block.data(), strlen(block.data()));
        count += static_cast<size_t>(got);
        std::fill(block.begin(), block.end(), '\0');
    }
    close(fd);
    return count != 0;
}

// ---------------------------------------------------------------------------------------
// Parsing

namespace {

bool IsXmlSpace(char c) {
    auto b = static_cast<signed char>(c);
    return b >= 1 && b <= 32;
}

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

// One pass over the buffer. Each step function takes the read position and returns the
// state to go on in; the position is kept in m_p.
class CXmlTextParser {
public:
    CXmlTextParser(char* text, XmlNode* root, int growStep)
        : m_p(text), m_root(root), m_current(root), m_growStep(growStep) {}

    void Run() {
        State state = State::kMain;
        while (state != State::kDone) {
            state = Step(state);
        }
    }

private:
    enum class State { kMain, kContent, kAttributes, kDone };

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

    XmlNode* AddNode(XmlNodeType kind) {
        std::unique_ptr<XmlNode> node = NewXmlNode(kind);
        XmlNode* raw = node.get();
        raw->parent = m_current;
        AppendGrowing(m_current->children, std::move(node), m_growStep);
        return raw;
    }

    // The root stays current after a surplus end tag, whatever its parent link says.
    void CloseCurrent() {
        if (m_current != m_root) {
            m_current = m_current->parent;
        }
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

    // m_p is at the first name character after "<!" (not 'D').
    State Declaration() {
        char* keyword = m_p;
        char* p = SkipName(m_p);
        char term = *p;
        *p = '\0';
        XmlNode* node = AddNode(DeclarationKind(keyword));
        m_current = node;
        if (term == '\0') {
            return State::kDone;
        }
        ++p;
        if (IsXmlSpace(term)) {
            p = ReadDeclarationBody(node, SkipSpace(p));
            if (!p) {
                return State::kDone;
            }
        }
        m_p = p;
        CloseCurrent();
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
    static char* ReadDeclarationBody(XmlNode* node, char* p) {
        char* nameStart = p;
        if (*p == '%' && IsXmlSpace(p[1])) {
            // "% name": fold the blank so the name reads "%name".
            p = SkipSpace(p + 1);
            p[-1] = '%';
            nameStart = p - 1;
        } else if (*p == '%') {
            ++p;
        }
        p = SkipName(p);
        node->name = nameStart;
        char term = *p;
        if (term == '\0') {
            return nullptr;
        }
        *p++ = '\0';
        if (!IsXmlSpace(term)) {
            return p;
        }
        p = SkipSpace(p);
        node->value = p;
        char* end = node->kind == XML_DECLARATION ? FindDeclarationEnd(p) : strchr(p, '>');
        if (!end || *end == '\0') {
            return nullptr;
        }
        *end = '\0';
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
        XmlNode* element = AddNode(XML_ELEMENT);
        m_current = element;
        element->name = m_p;
        char* p = SkipName(m_p);
        char term = *p;
        if (term == '\0') {
            return State::kDone;
        }
        *p++ = '\0';
        m_p = p;
        if (term == '/') {
            m_p = SkipPastGreater(m_p);
            CloseCurrent();
            return State::kMain;
        }
        if (IsXmlSpace(term)) {
            m_p = SkipSpace(m_p);
            m_element = element;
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

    // One attribute of m_element, read from m_p.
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
            AppendGrowing(m_element->attributes, attribute, m_growStep);
            return State::kDone;
        }
        *p++ = '\0';
        bool hasEquals = term == '=';
        if (IsXmlSpace(term)) {
            p = SkipSpace(p);
            if (*p == '=') {
                hasEquals = true;
                ++p;
            }
        } else if (!hasEquals) {
            // The name ended at a byte that now reads NUL: go on by what it was ("<a x>").
            AppendGrowing(m_element->attributes, attribute, m_growStep);
            return EndOfAttributes(term, p, p);
        }
        if (hasEquals) {
            p = SkipSpace(p);
        }
        if (!hasEquals || !IsQuote(*p)) {
            AppendGrowing(m_element->attributes, attribute, m_growStep);
            m_p = p;
            return State::kAttributes;
        }
        char* close = strchr(p + 1, *p);
        attribute.value = p + 1;
        AppendGrowing(m_element->attributes, attribute, m_growStep);
        if (!close) {
            return State::kDone;
        }
        *close = '\0';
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
        XmlNode* text = AddNode(XML_TEXT);
        text->value = start;  // leading whitespace belongs to the text
        char* lt = strchr(p, '<');
        if (!lt) {
            return State::kDone;
        }
        *lt = '\0';
        m_p = lt + 1;
        if (*m_p == '/') {
            m_p = SkipPastGreater(m_p);
            CloseCurrent();
            return State::kContent;
        }
        return Markup();
    }

    char* m_p;
    XmlNode* m_root;
    XmlNode* m_current;
    XmlNode* m_element = nullptr;  // the element whose attributes are being read
    int m_growStep;
};

}  // namespace

void ParseXmlText(char* text, XmlNode* root, int growStep) {
    if (!text || !root) {
        return;
    }
    CXmlTextParser(text, root, growStep).Run();
}

// ---------------------------------------------------------------------------------------
// CXmlParser

bool CXmlParser::ParseFile(const std::string& path) {
    Clear();
    // A file or tree too big for memory reads as a file that could not be read.
    try {
        size_t count = 0;
        if (!ReadTextFile(path, m_buffer, count, 4096) || count == 0) {
            Clear();
            return false;
        }
        // Taken before parsing, which cuts the buffer with NUL bytes.
        size_t end = m_buffer.size();
        while (end > 0 && IsXmlSpace(m_buffer[end - 1])) {
            --end;
        }
        size_t lastOpen = m_buffer.rfind('<', end == 0 ? 0 : end - 1);
        if (lastOpen != std::string::npos && end > 0) {
            m_lastMarkup.assign(m_buffer, lastOpen, end - lastOpen);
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
