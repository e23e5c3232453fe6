// The disk as one search sees it: a snapshot taken the first time each question is asked.
//
// A search asks the same things again and again: whether a candidate header exists (once
// per include directory per include per file), what a folder holds (once per mask). The
// cache answers each stat and each listing from the first answer of the search, so every
// folder is listed once and every candidate stat'ed once, whatever the number of masks,
// includes or threads. A file that changes during the search is therefore seen as it was
// at the first look, which is what a build that reads a tree once would see too. File
// contents are not cached here; OpenFile goes straight to the disk below.
//
// Threads: every operation may be called from any number of threads at once. Each question
// is put to the disk once: a thread that asks what another is asking waits for that answer
// (see once_map.h). Scanners of one search walk the same headers in the same order, so
// without this they would all miss together and ask the disk once each.
//
// Lifetime: one per search; the disk below is borrowed and must outlive it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/disk_interface.h"
#include "platform/once_map.h"

namespace platform {

class CCachedDisk : public CDiskInterface {
public:
    explicit CCachedDisk(CDiskInterface& disk) : m_disk(disk) {}
    CCachedDisk(const CCachedDisk&) = delete;
    CCachedDisk& operator=(const CCachedDisk&) = delete;

    CFileStatus Stat(std::string_view path) override;
    bool ListDirectory(std::string_view path, std::vector<CDiskEntry>& entries, std::string& error,
                       bool& missing) override;
    std::shared_ptr<const CDirectoryListing> List(std::string_view path) override;
    std::unique_ptr<CDiskFile> OpenFile(std::string_view path, std::string& error) override;

    // FindPathIgnoringCase over this cache, its answer kept for the search as well.
    bool FindIgnoringCase(std::string_view path, std::string& onDisk);

    CDiskInterface& Underlying() { return m_disk; }

private:
    struct CFoldedPath {
        bool found = false;
        std::string onDisk;
    };

    CDiskInterface& m_disk;
    COnceMap<CFileStatus> m_stats;
    COnceMap<std::shared_ptr<const CDirectoryListing>> m_listings;
    COnceMap<CFoldedPath> m_folded;
};

}  // namespace platform
