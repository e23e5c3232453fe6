// An in-memory file system for tests: a tree of folders, files and special files built in
// microseconds, which counts every stat, listing and read so that "each folder listed once"
// or "each file read once" is a plain assertion.
//
// Paths are made absolute against "/" (not the process's directory) and normalised
// lexically, so "/a/./b//c.h" and "/a/b/c.h" name one file. Folders on the way are made by
// the Add calls. There are no symbolic links; use a real temporary tree for those.
//
// Threads: every operation may be called from any thread; the counters are exact.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/disk_interface.h"

namespace platform {

class CMemoryDisk final : public CDiskInterface {
public:
    // Adds or replaces a regular file with these bytes.
    void AddFile(std::string_view path, std::string_view content);
    void AddDirectory(std::string_view path);
    // A FIFO or a device: it exists, and opening it for reading fails.
    void AddSpecial(std::string_view path);
    // Makes the folder unreadable (listing fails with errorText) or the file unopenable.
    void Deny(std::string_view path, std::string_view errorText = "Permission denied");

    CFileStatus Stat(std::string_view path) override;
    bool ListDirectory(std::string_view path, std::vector<CDiskEntry>& entries, std::string& error,
                       bool& missing) override;
    std::unique_ptr<CDiskFile> OpenFile(std::string_view path, std::string& error) override;

    // How often each path was stat'ed, listed or opened for reading; 0 when never. The
    // path is normalised as for the operations.
    size_t StatCount(std::string_view path) const;
    size_t ListCount(std::string_view path) const;
    size_t ReadCount(std::string_view path) const;
    size_t TotalStats() const;
    size_t TotalLists() const;
    size_t TotalReads() const;
    void ResetCounts();

    // The normalised form of path, as the counters and the tree key it.
    static std::string Normalise(std::string_view path);

private:
    struct CNode {
        EFileKind kind = EFileKind::kNone;
        std::string content;
        std::string denied;  // nonempty: listing or opening fails with this text
        uint64_t inode = 0;
    };

    CNode& Make(const std::string& path, EFileKind kind);
    void MakeParents(const std::string& path);
    static size_t Count(const std::map<std::string, size_t>& counts, std::string_view path);

    mutable std::mutex m_mutex;
    std::map<std::string, CNode> m_nodes;  // by normalised path; "/" is always there
    uint64_t m_nextInode = 1;
    std::map<std::string, size_t> m_stats;
    std::map<std::string, size_t> m_lists;
    std::map<std::string, size_t> m_reads;
};

}  // namespace platform
