#include "scan/reduction_cache.h"

#include <functional>

#include "platform/disk_interface.h"
#include "scan/char_source.h"

const CReductionCache::CEntry& CReductionCache::Get(platform::CDiskInterface& disk,
                                                    const std::string& systemPath) {
    CShard& shard = m_shards[std::hash<std::string>()(systemPath) % kShards];
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto found = shard.entries.find(systemPath);
        if (found != shard.entries.end()) {
            return *found->second;
        }
    }
    // Read and reduced without the lock, so other files go on meanwhile.
    auto entry = std::make_unique<CEntry>();
    {
        CMappedFileCharSource source;
        entry->openResult = source.Open(disk, systemPath.c_str(), &entry->error);
        if (entry->openResult == 0) {
            ReduceBytes(source.Cursor(), source.End(), m_names, entry->file);
        }
    }
    std::lock_guard<std::mutex> lock(shard.mutex);
    return *shard.entries.emplace(systemPath, std::move(entry)).first->second;
}
