#include "platform/cached_disk.h"

#include <functional>

#include "platform/case_folding.h"
#include "platform/file_system.h"

namespace platform {

template <typename Value>
typename CCachedDisk::CShardedMap<Value>::CShard& CCachedDisk::CShardedMap<Value>::ShardOf(
    const std::string& key) const {
    return m_shards[std::hash<std::string>()(key) % kShards];
}

template <typename Value>
bool CCachedDisk::CShardedMap<Value>::Find(const std::string& key, Value& value) const {
    CShard& shard = ShardOf(key);
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto found = shard.map.find(key);
    if (found == shard.map.end()) {
        return false;
    }
    value = found->second;
    return true;
}

template <typename Value>
void CCachedDisk::CShardedMap<Value>::Insert(const std::string& key, Value& value) {
    CShard& shard = ShardOf(key);
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto [stored, inserted] = shard.map.emplace(key, value);
    if (!inserted) {
        value = stored->second;
    }
}

CFileStatus CCachedDisk::Stat(std::string_view path) {
    const std::string key = ToSystemPath(path);
    CFileStatus status;
    if (m_stats.Find(key, status)) {
        return status;
    }
    status = m_disk.Stat(key);
    m_stats.Insert(key, status);
    return status;
}

std::shared_ptr<const CDirectoryListing> CCachedDisk::List(std::string_view path) {
    const std::string key = ToSystemPath(path);
    std::shared_ptr<const CDirectoryListing> listing;
    if (m_listings.Find(key, listing)) {
        return listing;
    }
    listing = m_disk.List(key);
    m_listings.Insert(key, listing);
    return listing;
}

bool CCachedDisk::ListDirectory(std::string_view path, std::vector<CDiskEntry>& entries,
                                std::string& error, bool& missing) {
    std::shared_ptr<const CDirectoryListing> listing = List(path);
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
    const std::string key(path);
    CFoldedPath folded;
    if (!m_folded.Find(key, folded)) {
        folded.found = FindPathIgnoringCase(*this, path, folded.onDisk);
        m_folded.Insert(key, folded);
    }
    if (folded.found) {
        onDisk = folded.onDisk;
    }
    return folded.found;
}

}  // namespace platform
