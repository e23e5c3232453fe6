#include "scan/reduction_cache.h"

#include <functional>

#include "platform/disk_interface.h"
#include "scan/char_source.h"

const CReductionCache::CEntry& CReductionCache::Get(platform::CDiskInterface& disk,
                                                    const std::string& systemPath) {
    CShard& shard = m_shards[std::hash<std::string>()(systemPath) % kShards];
    CSlot* slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        std::unique_ptr<CSlot>& stored = shard.entries[systemPath];
        if (stored == nullptr) {
            stored = std::make_unique<CSlot>();
        }
        slot = stored.get();  // slots are never removed
    }
    // Read and reduced without the shard's lock, so other files go on meanwhile.
    std::call_once(slot->once, [&] {
        CEntry& entry = slot->entry;
        CMappedFileCharSource source;
        entry.openResult = source.Open(disk, systemPath.c_str(), &entry.error);
        if (entry.openResult == 0) {
            if (m_internNames) {
                ReduceBytes(source.Cursor(), source.End(), m_names, entry.file);
            } else {
                ReduceBytes(source.Cursor(), source.End(), entry.file);
            }
        }
        slot->reduced.store(true, std::memory_order_release);
    });
    return slot->entry;
}

bool CReductionCache::TakeOrClaim(const std::string& systemPath, CEntry& out) {
    CShard& shard = m_shards[std::hash<std::string>()(systemPath) % kShards];
    CSlot* slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        std::unique_ptr<CSlot>& stored = shard.entries[systemPath];
        if (stored == nullptr) {
            stored = std::make_unique<CSlot>();
        }
        slot = stored.get();
    }
    // A reduction under way is waited for; none begun is prevented.
    std::call_once(slot->once, [] {});
    if (!slot->reduced.exchange(false, std::memory_order_acq_rel)) {
        return false;
    }
    out = std::move(slot->entry);
    slot->entry = CEntry();
    return true;
}
