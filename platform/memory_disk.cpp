/*
 * Keeps a whole tree in one map from normalised path to node, guarded by one mutex together with
 * the counters. The Add calls fill in absent parent folders, so a listing can be read off the
 * sorted keys without child lists. Stat, ListDirectory and OpenFile normalise the path, take the
 * lock, count the request and only then look for the node, so failed requests are counted too. The
 * private helpers do not lock: their callers already hold the mutex, which is not recursive.
 */
#include "platform/memory_disk.h"

#include <algorithm>
#include <cstring>

#include "platform/file_system.h"

namespace platform {

namespace {

class CMemoryFile final : public CDiskFile {
public:
    // Owns its bytes, so reads need no lock, and a later AddFile to the same path does not change
    // a file that is already open.
    explicit CMemoryFile(std::string content) : m_content(std::move(content)) {}

    int64_t Read(char* buffer, size_t size) override {
        // m_offset never passes the content's size, so the subtraction cannot wrap; at the end n
        // is 0, which is the end-of-file answer.
        const size_t n = std::min(size, m_content.size() - m_offset);
        std::memcpy(buffer, m_content.data() + m_offset, n);
        m_offset += n;
        return static_cast<int64_t>(n);
    }
    uint64_t SizeHint() const override { return m_content.size(); }

private:
    std::string m_content;
    size_t m_offset = 0;
};

const char* const kNoEntry = "No such file or directory";

// Expects a normalised path other than "/": "/a/b" gives "/a". For "/a" the slash is at 0, and
// cutting there would give an empty string, hence the special case.
std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

// The slash put in front keeps GetFullPath from using the process's directory. "a.h" becomes
// "/a.h", and an extra slash, as in "//t/a.h", is folded away.
std::string CMemoryDisk::Normalise(std::string_view path) {
    std::string absolute = "/";
    absolute += path;
    return GetFullPath(absolute);
}

// Path must be normalised and m_mutex held. The reference stays good while other nodes are added,
// since map insertions do not move elements.
CMemoryDisk::CNode& CMemoryDisk::Make(const std::string& path, EFileKind kind) {
    MakeParents(path);
    CNode& node = m_nodes[path];
    // Zero marks a node that was just created. A replaced node keeps its number, so a path keeps
    // its identity when its content changes.
    if (node.inode == 0) {
        node.inode = m_nextInode++;
    }
    node.kind = kind;
    return node;
}

// Recurses upwards until it meets a folder that exists, then creates the absent ones from the top
// down. On an empty disk, adding "/a/b/c.h" numbers "/" 1, "/a" 2 and "/a/b" 3, and Make then
// gives the file 4.
void CMemoryDisk::MakeParents(const std::string& path) {
    if (m_nodes.empty()) {
        m_nodes["/"] = CNode{EFileKind::kDirectory, {}, {}, m_nextInode++};
    }
    if (path == "/") {
        return;
    }
    const std::string parent = ParentOf(path);
    if (m_nodes.count(parent) == 0) {
        MakeParents(parent);
        m_nodes[parent] = CNode{EFileKind::kDirectory, {}, {}, m_nextInode++};
    }
}

void CMemoryDisk::AddFile(std::string_view path, std::string_view content) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Make(Normalise(path), EFileKind::kRegular).content = content;
}

void CMemoryDisk::AddDirectory(std::string_view path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Make(Normalise(path), EFileKind::kDirectory);
}

void CMemoryDisk::AddSpecial(std::string_view path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Make(Normalise(path), EFileKind::kOther);
}

void CMemoryDisk::Deny(std::string_view path, std::string_view errorText) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_nodes.find(Normalise(path));
    // A path not yet added is ignored, so the Add call has to come before Deny.
    if (found != m_nodes.end()) {
        found->second.denied = errorText;
    }
}

CFileStatus CMemoryDisk::Stat(std::string_view path) {
    const std::string key = Normalise(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_stats[key];
    CFileStatus status;
    auto found = m_nodes.find(key);
    // An empty path normalises to "/", so without its own test it would report the root as found.
    if (path.empty() || found == m_nodes.end()) {
        status.error = kNoEntry;
        status.missing = true;
        return status;
    }
    // A denied node still gives its kind and identity, just as a real folder without read
    // permission can still be stat'ed by its path.
    status.kind = found->second.kind;
    status.device = 1;
    status.inode = found->second.inode;
    return status;
}

bool CMemoryDisk::ListDirectory(std::string_view path, std::vector<CDiskEntry>& entries,
                                std::string& error, bool& missing) {
    entries.clear();
    missing = false;
    const std::string key = Normalise(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_lists[key];
    auto found = m_nodes.find(key);
    if (found == m_nodes.end()) {
        error = kNoEntry;
        missing = true;
        return false;
    }
    if (found->second.kind != EFileKind::kDirectory) {
        error = "Not a directory";
        missing = true;
        return false;
    }
    // missing stays false here: the folder exists but may not be read, which callers can tell from
    // an absent one.
    if (!found->second.denied.empty()) {
        error = found->second.denied;
        return false;
    }
    entries.push_back({".", EFileKind::kDirectory, false});
    entries.push_back({"..", EFileKind::kDirectory, false});
    // The map is sorted by path, so everything below a folder is one run of keys.
    const std::string prefix = key == "/" ? key : key + "/";
    // The slash ending the prefix matters: for "/t/d" the run starts at "/t/d/", leaving out a
    // sibling such as "/t/d-old".
    for (auto it = m_nodes.lower_bound(prefix); it != m_nodes.end(); ++it) {
        const std::string& child = it->first;
        if (child.compare(0, prefix.size(), prefix) != 0) {
            break;
        }
        const std::string_view name = std::string_view(child).substr(prefix.size());
        // The run also holds deeper paths: under "/t/", "d" is a child but "d/b.h" is not. The
        // empty name is the root's own key, met when listing "/".
        if (!name.empty() && name.find('/') == std::string_view::npos) {
            entries.push_back({std::string(name), it->second.kind, false});
        }
    }
    // The children are already in order, but a name such as "-x" sorts before ".", which was put
    // in first.
    std::sort(entries.begin(), entries.end(),
              [](const CDiskEntry& a, const CDiskEntry& b) { return a.name < b.name; });
    return true;
}

std::unique_ptr<CDiskFile> CMemoryDisk::OpenFile(std::string_view path, std::string& error) {
    const std::string key = Normalise(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_reads[key];
    auto found = m_nodes.find(key);
    if (path.empty() || found == m_nodes.end()) {
        error = kNoEntry;
        return nullptr;
    }
    const CNode& node = found->second;
    // Tested before the kind, so a denied folder gives the denial text and not "Is a directory".
    if (!node.denied.empty()) {
        error = node.denied;
        return nullptr;
    }
    if (node.kind != EFileKind::kRegular) {
        error = node.kind == EFileKind::kDirectory ? "Is a directory" : "Not a regular file";
        return nullptr;
    }
    return std::make_unique<CMemoryFile>(node.content);
}

// A path never asked for has no entry and counts as 0. Normalising here lets a test use any
// spelling of the path.
size_t CMemoryDisk::Count(const std::map<std::string, size_t>& counts, std::string_view path) {
    auto found = counts.find(Normalise(path));
    return found == counts.end() ? 0 : found->second;
}

size_t CMemoryDisk::StatCount(std::string_view path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Count(m_stats, path);
}

size_t CMemoryDisk::ListCount(std::string_view path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Count(m_lists, path);
}

size_t CMemoryDisk::ReadCount(std::string_view path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Count(m_reads, path);
}

namespace {
size_t Sum(const std::map<std::string, size_t>& counts) {
    size_t total = 0;
    for (const auto& entry : counts) {
        total += entry.second;
    }
    return total;
}
}  // namespace

size_t CMemoryDisk::TotalStats() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Sum(m_stats);
}

size_t CMemoryDisk::TotalLists() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Sum(m_lists);
}

size_t CMemoryDisk::TotalReads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Sum(m_reads);
}

// Clears the counters and leaves the tree as it is, so a test can build up state first and then
// count only what follows.
void CMemoryDisk::ResetCounts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stats.clear();
    m_lists.clear();
    m_reads.clear();
}

}  // namespace platform
