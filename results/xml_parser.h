// A small, non-validating XML reader for results files and project files.
//
// The text is parsed in one pass, in place: names and values point into it, and the parser
// cuts it with NUL bytes. A tree needs the whole file in one NUL-terminated buffer; events
// can come from a file read in pieces, which then is never held whole. There are no
// line numbers, no error reports and no well-formedness checks (end tags are not matched
// against start tags); entity and character references stay as written; text is 8-bit with
// no notion of encodings. Processing instructions, comments, CDATA and INCLUDE sections and
// document type declarations are skipped and never become nodes. Parsing and freeing are
// iterative, so nesting depth is limited only by memory.
//
// The same pass either builds a tree of XmlNode objects or reports the markup as events
// (CXmlEvents) to a caller that builds its own structure without holding a tree. The tree is
// made from those very events, so both readings agree by construction.
//
// Not here: writing XML (results files are written with formatted output), namespaces,
// entity expansion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum XmlNodeType : int32_t {
    XML_NONE = 0,      // only the empty node inside a null CXmlElement
    XML_DOCUMENT = 1,  // created by the caller of ParseXmlText
    XML_ELEMENT = 2,
    XML_TEXT = 3,           // character data, in value
    XML_DECLARATION = 9,    // "<!KEYWORD" other than the three below, e.g. <!ENTITY
    XML_ATTLIST = 10,       // <!ATTLIST
    XML_ELEMENT_DECL = 11,  // <!ELEMENT
    XML_NOTATION = 12,      // <!NOTATION
};

struct XmlAttribute {
    const char* name = nullptr;   // never null once parsed
    const char* value = nullptr;  // null when written without '=' and a quoted value
};

// One node of the tree. Name and value point into the parser's buffer (or are null). A node
// owns its children; destroying a node frees its whole subtree without recursion, following
// the parent links, so every child's parent must be the node that holds it.
struct XmlNode {
    explicit XmlNode(XmlNodeType nodeKind) : kind(nodeKind) {}
    ~XmlNode();
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    XmlNode* parent = nullptr;  // the document node is its own parent
    XmlNodeType kind;
    const char* name = nullptr;   // element or declaration name; null for document and text
    const char* value = nullptr;  // text of a text node; rest of a declaration
    std::vector<XmlAttribute> attributes;            // in document order
    std::vector<std::unique_ptr<XmlNode>> children;  // in document order
};

// A read-only handle on one node. A null handle stands for "no such node": its queries give
// null names, no children and no attributes. A handle does not own its node and is valid only
// while the CXmlParser that built the tree lives and is not cleared.
class CXmlElement {
public:
    CXmlElement() = default;
    explicit CXmlElement(const XmlNode* node);

    bool IsNull() const { return m_node->kind == XML_NONE; }
    XmlNodeType GetKind() const { return m_node->kind; }
    // Element or declaration name, or null.
    const char* GetName() const { return m_node->name; }
    // Text of a text node, rest of a declaration, or null.
    const char* GetValue() const { return m_node->value; }
    // Children of every kind (text and declaration nodes included).
    size_t GetChildCount() const { return m_node->children.size(); }
    // A null handle when index is not below the child count.
    CXmlElement GetChild(size_t index) const;

    size_t GetAttributeCount() const { return m_node->attributes.size(); }
    // The attribute at index in document order, or null when index is out of range.
    const XmlAttribute* GetAttributeAt(size_t index) const;
    // The first attribute with exactly this name (case-sensitive), or null.
    const XmlAttribute* GetAttribute(const char* name) const;
    // The first such attribute's value; defaultValue when it is missing or has no value.
    const char* GetAttributeValue(const char* name, const char* defaultValue) const;

    // The first descendant with exactly this name, depth first in document order (a child,
    // then its descendants, then the next child). Null handle when this handle is null or
    // nothing matches. Nodes without a name never match, but their descendants are searched.
    CXmlElement FindElement(const char* name) const;

    // The node itself, for callers that walk the tree directly; never null.
    const XmlNode* GetNode() const { return m_node; }

private:
    static const XmlNode* EmptyNode();
    const XmlNode* m_node = EmptyNode();
};

// Walks the descendants of one node in pre-order (a child, then its descendants, then the
// next child), with an explicit stack since nesting depth is the file's to choose. The root
// itself is not visited. The walk holds pointers into the tree, so the tree must outlive it.
//
//   CXmlDescendantWalk walk(element);
//   while (const XmlNode* node = walk.Next()) { ... walk.SkipChildren(); ... }
class CXmlDescendantWalk {
public:
    explicit CXmlDescendantWalk(const CXmlElement& root);

    // The next descendant, or null when every one has been visited.
    const XmlNode* Next();
    // Leaves out the descendants of the node that Next last returned.
    void SkipChildren() { m_current = nullptr; }

private:
    std::vector<std::pair<const XmlNode*, size_t>> m_stack;  // node, index of next child
    const XmlNode* m_current = nullptr;  // last returned, until its children are entered
};

// What one pass reports, in document order. Names and values point into the text being
// parsed and stay valid as long as it does (for a file read in pieces, until the call
// returns). Each call returns false to stop the pass; no further call comes then.
class CXmlEvents {
public:
    virtual ~CXmlEvents() = default;
    // A start tag, once its attributes are read (the text may end within them). Every start
    // is followed by its EndElement, unless the text ends first.
    virtual bool StartElement(const char* name, const XmlAttribute* attributes, size_t count) = 0;
    // The end of the innermost open element: an end tag, "/>", or a '/' after a value.
    // End tags with no open element are not reported.
    virtual bool EndElement() = 0;
    // Character data, leading whitespace included; whitespace alone is not reported.
    virtual bool Text(const char* value) = 0;
    // "<!KEYWORD name rest>" other than DOCTYPE, comments and sections: kind from the
    // keyword, name and value as an XmlNode of that kind holds them (either may be null).
    virtual bool Declaration(XmlNodeType kind, const char* name, const char* value) = 0;
};

// How much of a file CXmlParser::ReadFile holds at a time, normally.
inline constexpr size_t kXmlPieceSize = 256 * 1024;

// Owns the text buffer and the tree built from it.
class CXmlParser {
public:
    CXmlParser() = default;
    ~CXmlParser() { Clear(); }
    CXmlParser(const CXmlParser&) = delete;
    CXmlParser& operator=(const CXmlParser&) = delete;

    // Reads and parses the file. False when it cannot be opened, holds no bytes or does not
    // fit in memory; the tree is then empty. Malformed XML still gives true with whatever
    // tree was built.
    [[nodiscard]] bool ParseFile(const std::string& path);
    // Reads the file as ParseFile does but reports its markup to events instead of building
    // a tree, holding about pieceSize bytes of it at a time (more while one piece of markup
    // or text is longer). What events are given is valid only during the call. False when the
    // file cannot be opened, holds no bytes, or memory runs out while reading or in events (a
    // std::bad_alloc from events ends the pass); events may have been called then.
    [[nodiscard]] bool ReadFile(const std::string& path, CXmlEvents& events,
                                size_t pieceSize = kXmlPieceSize);
    // A handle on the document node; a null handle before a successful ParseFile.
    CXmlElement GetDocument() const;
    // The file's last markup as written, from its last '<' to the end with trailing
    // whitespace removed ("</parseResults>" for a whole results file); empty when the file
    // has no '<'. Lets a caller tell a file that was cut short.
    const std::string& GetLastMarkup() const { return m_lastMarkup; }
    // Frees the tree and the buffer; every handle and pointer taken from them is invalid.
    void Clear();

private:
    std::unique_ptr<XmlNode> m_document;
    int m_growStep = 4;
    std::string m_buffer;
    std::string m_lastMarkup;
};

// Reads the file into buffer in blocks of blockSize - 1 bytes, appending each block as a
// NUL-terminated string, so a NUL byte in the file cuts off the rest of its block. count
// receives the number of bytes read. True when at least one byte was read; on an open
// failure buffer is empty and count 0. The buffer is sized from the file's size up front,
// so a regular file is held once, never also in a smaller copy being outgrown.
bool ReadTextFile(const std::string& path, std::string& buffer, size_t& count, size_t blockSize);

// Parses the NUL-terminated text in place (it is written to) and appends the top-level
// nodes to root. Node arrays grow by growStep entries while small. Never fails: whatever
// was built when the text ends stays in the tree.
void ParseXmlText(char* text, XmlNode* root, int growStep);

// Parses the NUL-terminated text in place, as ParseXmlText does, reporting to events. Stops
// at the end of the text or when events asks to.
void ReadXmlText(char* text, CXmlEvents& events);

// A new empty node of the given kind (no name, no value, no children, no attributes).
std::unique_ptr<XmlNode> NewXmlNode(XmlNodeType kind);

// Frees the node and everything below it, without recursion.
void FreeXmlTree(std::unique_ptr<XmlNode> document);
