#include "platform/cached_disk.h"

#include <functional>

#include "platform/case_folding.h"
#include "platform/file_system.h"

namespace platform {

template <typename Value>
template <typename Ask>
const Value& CCachedDisk::CShardedMap<Value>::Get(const std::string& key, Ask ask) {
    CShard& shard = m_shards[std::hash<std::string>()(key) % kShards];
    CSlot* slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        std::unique_ptr<CSlot>& stored = shard.map[key];
        if (stored == nullptr) {
            stored = std::make_unique<CSlot>();
        }
        slot = stored.get();
    }
    std::call_once(slot->once, [&] { slot->value = ask(); });
    return slot->value;
}

CFileStatus CCachedDisk::Stat(std::string_view path) {
    const std::string key = ToSystemPath(path);
    return m_stats.Get(key, [&] { return m_disk.Stat(key); });
}

std::shared_ptr<const CDirectoryListing> CCachedDisk::List(std::string_view path) {
    const std::string key = ToSystemPath(path);
    return m_listings.Get(key, [&] { return m_disk.List(key); });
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
    const CFoldedPath& folded = m_folded.Get(std::string(path), [&] {
        CFoldedPath answer;
        answer.found = FindPathIgnoringCase(*this, path, answer.onDisk);
        return answer;
    });
    if (folded.found) {
        onDisk = folded.onDisk;
    }
    return folded.found;
}

}  // namespace platform
