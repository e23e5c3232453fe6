/*
 * Gives each distinct name one number and turns numbers back into names. A number packs the shard
 * and the position in its texts: the third name of shard 5 gets 2 * 64 + 5 = 133, which Text
 * splits again by remainder and division.
 */
#include "scan/name_table.h"

int32_t CNameTable::Intern(std::string_view name, size_t hash) {
    const size_t index = hash % kShards;
    CShard& shard = m_shards[index];
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto found = shard.ids.find(name);
    if (found != shard.ids.end()) {
        return found->second;
    }
    const auto id = static_cast<int32_t>(shard.texts.size() * kShards + index);
    shard.texts.emplace_back(name);
    // The key must view the stored copy, as the caller's text may be gone after the return.
    shard.ids.emplace(shard.texts.back(), id);
    return id;
}

int32_t CNameTable::Find(std::string_view name) const {
    const CShard& shard = m_shards[CHash()(name) % kShards];
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto found = shard.ids.find(name);
    return found == shard.ids.end() ? -1 : found->second;
}

std::string CNameTable::Text(int32_t id) const {
    const auto number = static_cast<size_t>(id);
    const CShard& shard = m_shards.at(number % kShards);
    std::lock_guard<std::mutex> lock(shard.mutex);
    return shard.texts.at(number / kShards);
}

// Shards are locked one after another, so names added meanwhile may or may not be counted.
size_t CNameTable::Size() const {
    size_t size = 0;
    for (const CShard& shard : m_shards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        size += shard.texts.size();
    }
    return size;
}
