/*
 * Answers stats, listings and case-ignoring lookups from maps kept for the search, and turns to
 * the disk below just to fill a key. A case-ignoring lookup runs over this object itself, so the
 * stats and listings it needs land in the same maps.
 */
#include "platform/cached_disk.h"

#include "platform/case_folding.h"
#include "platform/file_system.h"

namespace platform {

CFileStatus CCachedDisk::Stat(std::string_view path) {
    // The converted path is both the key and the question put to the disk, so spellings that
    // convert alike share one answer.
    const std::string key = ToSystemPath(path);
    return m_stats.Get(key, [&](CFileStatus& status) { status = m_disk.Stat(key); });
}

std::shared_ptr<const CDirectoryListing> CCachedDisk::List(std::string_view path) {
    const std::string key = ToSystemPath(path);
    return m_listings.Get(key, [&](std::shared_ptr<const CDirectoryListing>& listing) {
        listing = m_disk.List(key);
    });
}

bool CCachedDisk::ListDirectory(std::string_view path, std::vector<CDiskEntry>& entries,
                                std::string& error, bool& missing) {
    std::shared_ptr<const CDirectoryListing> listing = List(path);
    // Copied, because the listing in the map is shared and const while the caller owns its vector.
    entries = listing->entries;
    missing = listing->missing;
    if (!listing->ok) {
        error = listing->error;
    }
    return listing->ok;
}

std::unique_ptr<CDiskFile> CCachedDisk::OpenFile(std::string_view path, std::string& error) {
    return m_disk.OpenFile(path, error);
}

bool CCachedDisk::FindIgnoringCase(std::string_view path, std::string& onDisk) {
    // Keyed by the path as given, not converted.
    const CFoldedPath& folded = m_folded.Get(std::string(path), [&](CFoldedPath& answer) {
        answer.found = FindPathIgnoringCase(*this, path, answer.onDisk);
    });
    if (folded.found) {
        onDisk = folded.onDisk;
    }
    return folded.found;
}

}  // namespace platform
