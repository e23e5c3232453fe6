// Interned names: each distinct identifier text gets a small number once per search, so
// that the macro table is a flat array and a reduced file's tokens compare by number.
//
// Threads: every operation may be called from any number of threads at once; the scanners
// of one search share one table. The names are split into shards by hash, each with its own
// lock, as threads that reduce new files at the same moment intern many names at once. A
// number is its shard plus a multiple of the shard count, so the numbers stay dense enough
// for a flat table indexed by them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

class CNameTable {
public:
    // The number of name, given a new one the first time.
    int32_t Intern(std::string_view name) { return Intern(name, Hash(name)); }
    // The same, with Hash(name) computed by the caller already.
    int32_t Intern(std::string_view name, size_t hash);
    static size_t Hash(std::string_view name) { return std::hash<std::string_view>()(name); }
    // The number of name, or -1 when it was never interned.
    int32_t Find(std::string_view name) const;
    std::string Text(int32_t id) const;
    size_t Size() const;

private:
    static constexpr size_t kShards = 64;
    struct CHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    struct CShard {
        mutable std::mutex mutex;
        std::unordered_map<std::string_view, int32_t, CHash, std::equal_to<>> ids;
        std::deque<std::string> texts;  // a deque, so the views in ids stay valid
    };
    std::array<CShard, kShards> m_shards;
};
