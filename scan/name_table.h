// Interned names: each distinct identifier text gets a small number once per search, so
// that the macro table is a flat array and a reduced file's tokens compare by number.
//
// Not thread-safe: one writer at a time; lookups while nobody interns are safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CNameTable {
public:
    // The number of name, given a new one the first time.
    int32_t Intern(std::string_view name);
    // The number of name, or -1 when it was never interned.
    int32_t Find(std::string_view name) const;
    const std::string& Text(int32_t id) const { return m_texts[static_cast<size_t>(id)]; }
    size_t Size() const { return m_texts.size(); }

private:
    struct CHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    std::unordered_map<std::string, int32_t, CHash, std::equal_to<>> m_ids;
    std::vector<std::string> m_texts;
};
