/*
 * Places nodes in chunks, child lists in arena runs and path texts in sharded tables, so that
 * nodes stay put while a store grows or is joined to another. Add interns the path and builds the
 * node in the last chunk; AddChild and AddChildren write its list, and when room runs out Resize
 * extends the run in place or moves it and gives the old one back for reuse. Append hands chunks,
 * blocks and path tables over without touching a node. Drop only marks a node, which iteration
 * then skips; its memory goes in Clear or with the store.
 */
#include "scan/node_store.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

// A search's paths spread over this many locks, so threads interning at once rarely meet.
constexpr size_t kPathShards = 16;

// Chunks start small, as a top-level file scanned on its own thread fills a store of its
// own, and its last chunk is left part empty when it joins the search's store.
constexpr uint32_t kFirstChunkNodes = 4;
constexpr uint32_t kLargestChunkNodes = 64;
constexpr size_t kFirstArenaBytes = 512;
constexpr size_t kLargestArenaBytes = 4096;
// A run larger than this gets a block of its own rather than ending an arena block early.
constexpr size_t kOwnBlockBytes = kLargestArenaBytes / 4;

struct CPathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
};
struct CPathEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// The class a run for capacity children is taken from: the smallest whose runs all fit.
size_t TakeClass(size_t capacity) {
    // Capacity 5 gives class 3 (room for 8), capacity 4 gives class 2. Capacity must be at least
    // 1: 0 would wrap around and give class 64, past the end of m_freeRuns.
    return static_cast<size_t>(std::bit_width(capacity - 1));
}

// The class a run of capacity children goes back to: the largest whose runs it can stand for.
size_t GiveBackClass(size_t capacity) {
    // Rounds down where TakeClass rounds up: a run for 5 goes to class 2, as it can serve 4
    // children but not 8. For powers of two both give the same class.
    return static_cast<size_t>(std::bit_width(capacity)) - 1;
}

}  // namespace

struct CPathTable::CShard {
    mutable std::mutex mutex;
    std::unordered_set<std::string, CPathHash, CPathEqual> paths;
};

CPathTable::CPathTable() : m_shards(std::make_unique<CShard[]>(kPathShards)) {}

// Defined here, where CShard is complete, as the unique_ptr has to destroy the array.
CPathTable::~CPathTable() = default;

const std::string& CPathTable::Intern(std::string_view path) {
    const size_t hash = CPathHash{}(path);
    // The low bits pick the bucket inside a shard, so the shard comes from the high ones.
    CShard& shard = m_shards[(hash >> 56) % kPathShards];
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto found = shard.paths.find(path);
    if (found != shard.paths.end()) {
        // The set keeps each string in a heap node of its own, so this reference stays valid
        // through later inserts and rehashes.
        return *found;
    }
    return *shard.paths.emplace(path).first;
}

size_t CPathTable::BytesHeld() const {
    // A set entry is a heap node holding the link, the string and its cached hash; a string
    // longer than its inline room holds its text on the heap as well.
    constexpr size_t kEntry = sizeof(void*) + sizeof(std::string) + sizeof(size_t);
    constexpr size_t kInline = 15;
    size_t bytes = 0;
    for (size_t i = 0; i < kPathShards; ++i) {
        const CShard& shard = m_shards[i];
        std::lock_guard<std::mutex> lock(shard.mutex);
        bytes += shard.paths.bucket_count() * sizeof(void*);
        for (const std::string& path : shard.paths) {
            // The extra 1 is the terminating null: a capacity of 30 adds 31 bytes.
            bytes += kEntry + (path.capacity() > kInline ? path.capacity() + 1 : 0);
        }
    }
    return bytes;
}

size_t CPathTable::size() const {
    size_t count = 0;
    for (size_t i = 0; i < kPathShards; ++i) {
        std::lock_guard<std::mutex> lock(m_shards[i].mutex);
        count += m_shards[i].paths.size();
    }
    return count;
}

CNodeStore::CIterator::CIterator(const CNodeStore* store, size_t chunk, size_t index)
    : m_store(store), m_chunk(chunk), m_index(index) {
    Settle();
}

// Moves from the current position to the first node that is not dropped, going on to the next
// chunk where one runs out. A chunk in the middle may be part empty after Append, so used, not
// capacity, ends it. Past the last chunk m_node becomes null, which makes the iterator equal to
// end().
void CNodeStore::CIterator::Settle() {
    const std::vector<CChunk>& chunks = m_store->m_chunks;
    while (m_chunk < chunks.size()) {
        const CChunk& chunk = chunks[m_chunk];
        if (m_index >= chunk.used) {
            ++m_chunk;
            m_index = 0;
            continue;
        }
        CIncludeNode* node = chunk.At(m_index);
        if (!node->m_dropped) {
            m_node = node;
            return;
        }
        ++m_index;
    }
    m_node = nullptr;
}

CNodeStore::CNodeStore() : m_paths(std::make_shared<CPathTable>()) {}

// No node destructor is run: a node holds a reference, plain pointers and numbers, so freeing the
// chunks is enough.
CNodeStore::~CNodeStore() = default;

// Delegating first gives this store a path table, so the swap does not leave other with a null
// m_paths.
CNodeStore::CNodeStore(CNodeStore&& other) noexcept : CNodeStore() {
    *this = std::move(other);
}

CNodeStore& CNodeStore::operator=(CNodeStore&& other) noexcept {
    if (this != &other) {
        std::swap(m_chunks, other.m_chunks);
        std::swap(m_arena, other.m_arena);
        std::swap(m_arenaTop, other.m_arenaTop);
        std::swap(m_arenaEnd, other.m_arenaEnd);
        std::swap(m_lastRun, other.m_lastRun);
        std::swap(m_nextArenaBytes, other.m_nextArenaBytes);
        std::swap(m_freeRuns, other.m_freeRuns);
        std::swap(m_paths, other.m_paths);
        std::swap(m_otherPaths, other.m_otherPaths);
        std::swap(m_count, other.m_count);
        // other now holds what this store had; clearing it releases those nodes here rather than
        // when other dies.
        other.Clear();
    }
    return *this;
}

void CNodeStore::SharePathsWith(const CNodeStore& other) {
    // Both are tested because a store whose nodes are all dropped has a count of 0 but still has
    // chunks, whose nodes refer to strings in the old table. Otherwise the call changes nothing.
    if (m_count == 0 && m_chunks.empty()) {
        m_paths = other.m_paths;
    }
}

CIncludeNode* CNodeStore::Add(std::string_view path) {
    const std::string& stored = m_paths->Intern(path);
    if (m_chunks.empty() || m_chunks.back().used == m_chunks.back().capacity) {
        // Chunks have room for 4, 8, 16, 32 and from then on 64 nodes. A full chunk is not
        // enlarged, as that would move its nodes. After Append the doubling goes on from the last
        // chunk taken over.
        const uint32_t capacity = m_chunks.empty()
                                      ? kFirstChunkNodes
                                      : std::min(m_chunks.back().capacity * 2, kLargestChunkNodes);
        CChunk chunk;
        chunk.memory =
            std::make_unique_for_overwrite<unsigned char[]>(capacity * sizeof(CIncludeNode));
        chunk.capacity = capacity;
        m_chunks.push_back(std::move(chunk));
    }
    CChunk& chunk = m_chunks.back();
    CIncludeNode* node = new (chunk.At(chunk.used)) CIncludeNode(stored);
    ++chunk.used;
    ++m_count;
    return node;
}

// The copy's children are the same node pointers, not copies of those nodes. The dropped flag is
// not carried over, so the copy of a dropped node is back in the order.
CIncludeNode* CNodeStore::AddCopyOf(const CIncludeNode& node) {
    CIncludeNode* copy = Add(node.path);
    copy->lines = node.lines;
    copy->notFound = node.notFound;
    copy->visited = node.visited;
    AddChildren(copy, node.children.m_data, node.children.Lines(), node.children.size());
    return copy;
}

void CNodeStore::AddChild(CIncludeNode* parent, CIncludeNode* child, int line) {
    CChildList& children = parent->children;
    if (children.m_size == children.m_capacity) {
        Grow(children, children.m_size + 1);
    }
    // Both writes come after Grow, which may change m_data and m_capacity, and the place of the
    // lines depends on both.
    children.m_data[children.m_size] = child;
    children.Lines()[children.m_size] = line;
    ++children.m_size;
}

void CNodeStore::AddChildren(CIncludeNode* parent, CIncludeNode* const* children, const int* lines,
                             size_t count) {
    // An empty list may have a null run, which must not reach memcpy; no run is taken for it
    // either.
    if (count == 0) {
        return;
    }
    CChildList& list = parent->children;
    if (list.m_size + count > list.m_capacity) {
        Resize(list, list.m_size + count);
    }
    std::memcpy(list.m_data + list.m_size, children, count * sizeof(CIncludeNode*));
    std::memcpy(list.Lines() + list.m_size, lines, count * sizeof(int));
    list.m_size += static_cast<uint32_t>(count);
}

// Rounds up through Grow, so reserving 5 on an empty list makes room for 8. A smaller count than
// the present room changes nothing.
void CNodeStore::ReserveChildren(CIncludeNode* node, size_t count) {
    if (count > node->children.m_capacity) {
        Grow(node->children, count);
    }
}

void CNodeStore::Drop(CIncludeNode* node) {
    // A second Drop of the same node must not lower the count again.
    if (!node->m_dropped) {
        node->m_dropped = true;
        --m_count;
    }
}

CIncludeNode* CNodeStore::back() const {
    for (auto chunk = m_chunks.rbegin(); chunk != m_chunks.rend(); ++chunk) {
        for (uint32_t i = chunk->used; i-- > 0;) {
            if (!chunk->At(i)->m_dropped) {
                return chunk->At(i);
            }
        }
    }
    return nullptr;
}

// Nodes dropped earlier do not count towards count: of a, b (dropped), c and d, TruncateTo(2)
// keeps a and c and drops d.
void CNodeStore::TruncateTo(size_t count) {
    size_t kept = 0;
    for (CChunk& chunk : m_chunks) {
        for (uint32_t i = 0; i < chunk.used; ++i) {
            CIncludeNode* node = chunk.At(i);
            if (node->m_dropped) {
                continue;
            }
            if (kept < count) {
                ++kept;
            } else {
                Drop(node);
            }
        }
    }
}

void CNodeStore::Append(CNodeStore& other) {
    if (&other == this) {
        return;
    }
    // Room first, so that running out of memory leaves both stores as they were.
    m_chunks.reserve(m_chunks.size() + other.m_chunks.size());
    m_arena.reserve(m_arena.size() + other.m_arena.size());
    m_otherPaths.reserve(m_otherPaths.size() + other.m_otherPaths.size() + 1);
    // Nodes refer to strings inside their table, so every table other used must live on here,
    // apart from the one this store already holds in m_paths.
    if (other.m_paths != m_paths) {
        m_otherPaths.push_back(other.m_paths);
    }
    for (std::shared_ptr<CPathTable>& table : other.m_otherPaths) {
        if (table != m_paths) {
            m_otherPaths.push_back(std::move(table));
        }
    }
    other.m_otherPaths.clear();
    // Sorting brings equal tables together, so each is kept once and Held does not count it twice.
    std::sort(m_otherPaths.begin(), m_otherPaths.end());
    m_otherPaths.erase(std::unique(m_otherPaths.begin(), m_otherPaths.end()), m_otherPaths.end());
    // Only the chunk records move; the memory they point at, and so every node address, stays the
    // same.
    for (CChunk& chunk : other.m_chunks) {
        m_chunks.push_back(std::move(chunk));
    }
    other.m_chunks.clear();
    // Of the two arena tails, the one with more room goes on taking runs.
    if (other.m_arenaEnd - other.m_arenaTop > m_arenaEnd - m_arenaTop) {
        m_arenaTop = other.m_arenaTop;
        m_arenaEnd = other.m_arenaEnd;
        m_lastRun = other.m_lastRun;
    }
    m_nextArenaBytes = std::max(m_nextArenaBytes, other.m_nextArenaBytes);
    for (CArenaBlock& block : other.m_arena) {
        m_arena.push_back(std::move(block));
    }
    other.m_arena.clear();
    other.m_arenaTop = nullptr;
    other.m_arenaEnd = nullptr;
    other.m_lastRun = nullptr;
    other.m_nextArenaBytes = 0;
    // Runs on other's free lists are not reused here; their memory lies in the blocks taken over
    // and is released with them.
    other.m_freeRuns.fill(nullptr);
    m_count += other.m_count;
    other.m_count = 0;
}

void CNodeStore::Clear() {
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    m_arena.clear();
    m_arena.shrink_to_fit();
    m_arenaTop = nullptr;
    m_arenaEnd = nullptr;
    m_lastRun = nullptr;
    m_nextArenaBytes = 0;
    m_freeRuns.fill(nullptr);
    m_otherPaths.clear();
    // With a use count of 1 no other store needs the strings, so a fresh table replaces them.
    // m_paths must not become null, as Add uses it unchecked.
    if (m_paths.use_count() == 1) {
        m_paths = std::make_shared<CPathTable>();
    }
    m_count = 0;
}

CNodeStore::CHeld CNodeStore::Held() const {
    CHeld held;
    held.nodes = m_chunks.capacity() * sizeof(CChunk);
    for (const CChunk& chunk : m_chunks) {
        held.nodes += chunk.capacity * sizeof(CIncludeNode);
    }
    held.children = m_arena.capacity() * sizeof(CArenaBlock);
    for (const CArenaBlock& block : m_arena) {
        held.children += block.bytes;
    }
    // Iteration passes over dropped nodes, so their children count in held.children but not in
    // childrenFilled.
    for (const CIncludeNode* node : *this) {
        held.childrenFilled += node->children.size() * (sizeof(CIncludeNode*) + sizeof(int));
    }
    held.paths = m_paths->BytesHeld();
    for (const std::shared_ptr<CPathTable>& table : m_otherPaths) {
        held.paths += table->BytesHeld();
    }
    return held;
}

// Room for capacity pointers and, after them, as many lines; a multiple of the pointer size
// so that the next run's pointers stay aligned.
size_t CNodeStore::RunBytes(size_t capacity) {
    // With 8-byte pointers and 4-byte lines, 3 children need 36 bytes, rounded up to 40.
    const size_t bytes = capacity * (sizeof(CIncludeNode*) + sizeof(int));
    return (bytes + sizeof(CIncludeNode*) - 1) / sizeof(CIncludeNode*) * sizeof(CIncludeNode*);
}

// At least doubles the room and rounds it to a power of two: a full list of 4 goes to 8, and one
// placed whole with 5 goes to 16.
void CNodeStore::Grow(CChildList& children, size_t atLeast) {
    Resize(children,
           std::bit_ceil(std::max({atLeast, size_t{children.m_capacity} * 2, size_t{1}})));
}

// Gives children room for exactly capacity entries (at least their count).
void CNodeStore::Resize(CChildList& children, size_t capacity) {
    const size_t held = children.m_capacity;
    auto* run = reinterpret_cast<unsigned char*>(children.m_data);
    const int* lines = children.Lines();
    const size_t size = children.m_size;
    // The run taken last from the arena grows where it stands while the block has room.
    if (run != nullptr && run == m_lastRun && capacity > held &&
        RunBytes(capacity) - RunBytes(held) <= static_cast<size_t>(m_arenaEnd - m_arenaTop)) {
        m_arenaTop = run + RunBytes(capacity);
        // The pointers stay where they are, but the lines start after the room for pointers and so
        // shift up. Going from 5 to 6 entries moves them from byte 40 to 48, onto their own old
        // place, hence memmove.
        std::memmove(run + capacity * sizeof(CIncludeNode*), lines, size * sizeof(int));
        children.m_capacity = static_cast<uint32_t>(capacity);
        return;
    }
    unsigned char* moved = TakeRun(capacity);
    if (size != 0) {
        std::memcpy(moved, run, size * sizeof(CIncludeNode*));
        std::memcpy(moved + capacity * sizeof(CIncludeNode*), lines, size * sizeof(int));
    }
    // Given back only after the copy: GiveBackRun may write a link over the first pointer, and the
    // old run must not be handed out as the new one.
    if (run != nullptr) {
        GiveBackRun(run, held);
    }
    children.m_data = reinterpret_cast<CIncludeNode**>(moved);
    children.m_capacity = static_cast<uint32_t>(capacity);
}

// Tries the free list of the fitting class, then a block of its own for a large run, then the open
// arena block. The contents are uninitialized, and a reused run may be larger than asked for.
unsigned char* CNodeStore::TakeRun(size_t capacity) {
    const size_t sizeClass = TakeClass(capacity);
    if (m_freeRuns[sizeClass] != nullptr) {
        unsigned char* run = m_freeRuns[sizeClass];
        // The first bytes of a free run hold the address of the next one, which becomes the head
        // of the list.
        std::memcpy(&m_freeRuns[sizeClass], run, sizeof(unsigned char*));
        return run;
    }
    const size_t bytes = RunBytes(capacity);
    // The arena pointers are left alone, so the open block goes on taking small runs after this
    // one is added behind it.
    if (bytes > kOwnBlockBytes) {
        CArenaBlock block{std::make_unique_for_overwrite<unsigned char[]>(bytes), bytes};
        unsigned char* run = block.memory.get();
        m_arena.push_back(std::move(block));
        return run;
    }
    if (static_cast<size_t>(m_arenaEnd - m_arenaTop) < bytes) {
        // Blocks start at 512 bytes and double up to 4096. A first run of 800 bytes gets a block
        // of 1024, and the next block is then 2048.
        size_t blockBytes = std::max(m_nextArenaBytes, kFirstArenaBytes);
        while (blockBytes < bytes) {
            blockBytes *= 2;
        }
        m_nextArenaBytes = std::min(blockBytes * 2, kLargestArenaBytes);
        m_arena.push_back(
            CArenaBlock{std::make_unique_for_overwrite<unsigned char[]>(blockBytes), blockBytes});
        m_arenaTop = m_arena.back().memory.get();
        m_arenaEnd = m_arenaTop + blockBytes;
    }
    unsigned char* run = m_arenaTop;
    m_arenaTop += bytes;
    m_lastRun = run;
    return run;
}

// The last run is simply cut off the arena, which makes its whole room free for any size. The run
// before it is not known, so m_lastRun becomes null. Any other run goes to the head of its class's
// list; even a run for one child has room for the link.
void CNodeStore::GiveBackRun(unsigned char* run, size_t capacity) {
    if (run == m_lastRun) {
        m_arenaTop = run;
        m_lastRun = nullptr;
        return;
    }
    const size_t sizeClass = GiveBackClass(capacity);
    std::memcpy(run, &m_freeRuns[sizeClass], sizeof(unsigned char*));
    m_freeRuns[sizeClass] = run;
}
