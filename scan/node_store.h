// The memory of a search result: its nodes, their paths and their lists of children.
//
// A result has hundreds of thousands of nodes, so none of them costs a heap allocation of
// its own: nodes are placed in chunks, in the order they are made, and stay where they are
// until the store is cleared; each distinct path is held once per path table; every node's
// children are a run in the store's arena. A list placed whole (AddChildren, as the scanner
// does once a file is read) takes exactly its room; one grown entry by entry moves to a run
// of twice the room when it is full and cannot grow where it stands, and the run it leaves
// is reused for a later one. Iterating a store gives its nodes in the order they were made.
//
// Threads: a store is used by one thread at a time. The path table may be shared by stores
// on several threads (SharePathsWith): that is how the stores of one search, filled side by
// side, hold each path once and are joined by Append without copying anything.
//
// Not here: which node stands for which file (the scanners), the walks over the graph.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scan/include_node.h"

// Each distinct path once, at an address that never changes while the table lives. Any
// number of threads may intern at once.
class CPathTable {
public:
    CPathTable();
    ~CPathTable();
    CPathTable(const CPathTable&) = delete;
    CPathTable& operator=(const CPathTable&) = delete;

    const std::string& Intern(std::string_view path);

    // The heap the table holds: strings, their hash-table entries and buckets.
    size_t BytesHeld() const;
    size_t size() const;

private:
    struct CShard;
    std::unique_ptr<CShard[]> m_shards;
};

class CNodeStore {
public:
    // Walks the nodes in the order they were made, passing over dropped ones.
    class CIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CIncludeNode*;
        using difference_type = std::ptrdiff_t;
        using pointer = CIncludeNode* const*;
        using reference = CIncludeNode*;

        CIterator() = default;
        CIncludeNode* operator*() const { return m_node; }
        CIterator& operator++() {
            Advance();
            return *this;
        }
        CIterator operator++(int) {
            CIterator before = *this;
            Advance();
            return before;
        }
        bool operator==(const CIterator& other) const { return m_node == other.m_node; }
        bool operator!=(const CIterator& other) const { return m_node != other.m_node; }

    private:
        friend class CNodeStore;
        CIterator(const CNodeStore* store, size_t chunk, size_t index);
        void Settle();
        void Advance() {
            ++m_index;
            Settle();
        }

        const CNodeStore* m_store = nullptr;
        size_t m_chunk = 0;
        size_t m_index = 0;
        CIncludeNode* m_node = nullptr;  // null at the end
    };

    CNodeStore();
    ~CNodeStore();
    CNodeStore(const CNodeStore&) = delete;
    CNodeStore& operator=(const CNodeStore&) = delete;
    CNodeStore(CNodeStore&& other) noexcept;
    CNodeStore& operator=(CNodeStore&& other) noexcept;

    // From now on new paths are interned in other's table, shared with it. Only while this
    // store holds no node; the table lives as long as any store using it.
    void SharePathsWith(const CNodeStore& other);

    // A new node for path, after every node made so far.
    CIncludeNode* Add(std::string_view path);

    // A new node after every node made so far, with node's path, marks, line count and
    // children (node may belong to another store sharing this one's paths, or not).
    CIncludeNode* AddCopyOf(const CIncludeNode& node);

    // Appends child to parent's children; line: where the directive naming child stands in
    // parent's file, 0 when unknown. parent must belong to this store (or have been moved
    // into it by Append).
    void AddChild(CIncludeNode* parent, CIncludeNode* child, int line = 0);

    // Appends count children with their lines to parent's children. Room is taken for exactly
    // those, which suits a list placed whole, once its file is read.
    void AddChildren(CIncludeNode* parent, CIncludeNode* const* children, const int* lines,
                     size_t count);

    // Makes room for count children in all, so that adding them moves nothing.
    void ReserveChildren(CIncludeNode* node, size_t count);

    // Takes node out of the iteration order and the count; its memory stays until Clear, so
    // pointers to it stay valid but must not be followed into the result any more.
    void Drop(CIncludeNode* node);

    // Keeps the first count nodes and drops every later one.
    void TruncateTo(size_t count);

    // Moves every node of other after this store's nodes, in other's order, keeping every
    // pointer valid; other is left empty and keeps its path table.
    void Append(CNodeStore& other);

    // Releases every node. A path table shared with another store stays shared, as that
    // store's nodes still hold it; one used by this store alone is released too.
    void Clear();

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    CIterator begin() const { return CIterator(this, 0, 0); }
    CIterator end() const { return CIterator(); }
    // The first and the last node in order; the store must not be empty.
    CIncludeNode* front() const { return *begin(); }
    CIncludeNode* back() const;

    // The heap the store holds, in bytes: its node chunks, its arena of children (and how
    // much of it the children fill) and every path table it uses, counted whole.
    struct CHeld {
        size_t nodes = 0;
        size_t children = 0;
        size_t childrenFilled = 0;
        size_t paths = 0;
        size_t Total() const { return nodes + children + paths; }
    };
    CHeld Held() const;
    size_t BytesHeld() const { return Held().Total(); }

private:
    struct CChunk {
        std::unique_ptr<unsigned char[]> memory;
        uint32_t used = 0;
        uint32_t capacity = 0;
        CIncludeNode* At(size_t index) const {
            return reinterpret_cast<CIncludeNode*>(memory.get()) + index;
        }
    };
    struct CArenaBlock {
        std::unique_ptr<unsigned char[]> memory;
        size_t bytes = 0;
    };

    static size_t RunBytes(size_t capacity);
    void Grow(CChildList& children, size_t atLeast);
    void Resize(CChildList& children, size_t capacity);
    unsigned char* TakeRun(size_t capacity);
    void GiveBackRun(unsigned char* run, size_t capacity);

    std::vector<CChunk> m_chunks;
    std::vector<CArenaBlock> m_arena;
    unsigned char* m_arenaTop = nullptr;  // free room of the last block, up to m_arenaEnd
    unsigned char* m_arenaEnd = nullptr;
    unsigned char* m_lastRun = nullptr;  // the run that ends at m_arenaTop, if any
    size_t m_nextArenaBytes = 0;
    // Runs given back, linked through their first pointer, by class: a run in class k has
    // room for at least 1 << k children.
    std::array<unsigned char*, 64> m_freeRuns{};
    std::shared_ptr<CPathTable> m_paths;
    // Tables of stores appended to this one, kept for their nodes' paths.
    std::vector<std::shared_ptr<CPathTable>> m_otherPaths;
    size_t m_count = 0;
};
