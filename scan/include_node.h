// One node of a search result: a scanned file or an unresolved include.
//
// The result is a directed graph, not a tree: a header included by several files is one
// node with several includers, a file may include itself, and include cycles are cycles.
// Every node is made and owned by a CNodeStore (scan/node_store.h), which also holds its
// path and its list of children; children and every other reference are plain pointers
// that stay valid until the store is cleared or destroyed. Children are added through the
// store, as it owns their memory.
//
// Whether a node occurs more than once is found by walks, never stored. The visited mark is
// the walk protocol's mark: set on reaching a node, and cleared for everything reached by
// SetVisited(false) on the walk's start. Code that may run beside a search keeps its own
// record of reached nodes instead of using the marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

class CIncludeNode;
class CNodeStore;

// A node's children in order, with the line of the directive behind each, as a contiguous
// run of pointers in its store. Reads like a std::vector<CIncludeNode*>; only the store adds
// entries, as it owns the memory.
class CChildList {
public:
    using value_type = CIncludeNode*;
    using iterator = CIncludeNode**;
    using const_iterator = CIncludeNode* const*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    CChildList() = default;
    CChildList(const CChildList&) = delete;
    CChildList& operator=(const CChildList&) = delete;

    size_t size() const { return m_size; }
    // Entries that fit before the list must move; see CNodeStore.
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    CIncludeNode*& operator[](size_t index) { return m_data[index]; }
    CIncludeNode* const& operator[](size_t index) const { return m_data[index]; }
    CIncludeNode*& front() { return m_data[0]; }
    CIncludeNode* const& front() const { return m_data[0]; }
    CIncludeNode*& back() { return m_data[m_size - 1]; }
    CIncludeNode* const& back() const { return m_data[m_size - 1]; }
    iterator begin() { return m_data; }
    iterator end() { return m_data + m_size; }
    const_iterator begin() const { return m_data; }
    const_iterator end() const { return m_data + m_size; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    // The line of the directive behind entry index, 0 when unknown.
    int Line(size_t index) const { return index < m_size ? Lines()[index] : 0; }

    // Forgets every entry from count on (count at most size()); the memory stays with the
    // store. Taking back what a failed load added is what it is for.
    void TruncateTo(size_t count) {
        if (count < m_size) {
            m_size = static_cast<uint32_t>(count);
        }
    }

private:
    friend class CNodeStore;

    // The lines stand right after the room for m_capacity pointers.
    int* Lines() const { return reinterpret_cast<int*>(m_data + m_capacity); }

    CIncludeNode** m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};

class CIncludeNode {
public:
    CIncludeNode(const CIncludeNode&) = delete;
    CIncludeNode& operator=(const CIncludeNode&) = delete;

    // The line of the directive behind children[index], 0 when unknown (a loaded results
    // file, whose format has no place for it).
    int IncludeLine(size_t index) const { return children.Line(index); }

    // Setting marks this node only; clearing also clears every marked node reachable through
    // marked nodes. Iterative, so a chain of any depth is fine.
    void SetVisited(bool flag);

    const std::string& path;  // held by the store, shared by every node of the same path
    CChildList children;      // duplicates and self-references are allowed
    int lines = 0;
    bool notFound = false;
    bool visited = false;

private:
    friend class CNodeStore;

    explicit CIncludeNode(const std::string& storedPath) : path(storedPath) {}
    ~CIncludeNode() = default;

    bool m_dropped = false;  // taken out of its store's order; see CNodeStore::Drop
};
