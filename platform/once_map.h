// A table whose every value is made once, however many threads ask for it at the same time.
//
// The per-search caches answer the same questions from many threads, and scanners that run
// side by side tend to ask each new question at the same moment: the first asker makes the
// value while the others wait for it, rather than each making it again. Keys are split into
// shards with a lock each, held only to find a key's slot, never while a value is made.
// Slots are never removed, so a slot or value found stays valid for the map's lifetime.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {

template <typename Value>
class COnceMap {
public:
    struct CSlot {
        std::once_flag once;
        Value value{};
    };

    // The slot for key, made empty on the first request; its value is not made here.
    CSlot& SlotFor(const std::string& key) {
        CShard& shard = m_shards[std::hash<std::string>()(key) % kShards];
        std::lock_guard<std::mutex> lock(shard.mutex);
        std::unique_ptr<CSlot>& slot = shard.slots[key];
        if (slot == nullptr) {
            slot = std::make_unique<CSlot>();
        }
        return *slot;
    }

    // The value for key, made by make(value) on the first request only.
    template <typename Make>
    Value& Get(const std::string& key, Make make) {
        CSlot& slot = SlotFor(key);
        std::call_once(slot.once, [&] { make(slot.value); });
        return slot.value;
    }

private:
    static constexpr size_t kShards = 32;
    struct CShard {
        std::mutex mutex;
        std::unordered_map<std::string, std::unique_ptr<CSlot>> slots;
    };
    std::array<CShard, kShards> m_shards;
};

}  // namespace platform
