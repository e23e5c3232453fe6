// Interned names: each distinct identifier text gets a small number once per search, so
// that the macro table is a flat array and a reduced file's tokens compare by number.
//
// Threads: every operation may be called from any number of threads at once; the scanners
// of one search share one table.
#pragma once

#include <cstdint>
#include <deque>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

class CNameTable {
public:
    // The number of name, given a new one the first time.
    int32_t Intern(std::string_view name);
    // The number of name, or -1 when it was never interned.
    int32_t Find(std::string_view name) const;
    std::string Text(int32_t id) const;
    size_t Size() const;

private:
    struct CHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    mutable std::shared_mutex m_mutex;
    std::unordered_map<std::string_view, int32_t, CHash, std::equal_to<>> m_ids;
    std::deque<std::string> m_texts;  // a deque, so the views in m_ids stay valid
};
