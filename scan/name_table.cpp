#include "scan/name_table.h"

int32_t CNameTable::Intern(std::string_view name) {
    auto found = m_ids.find(name);
    if (found != m_ids.end()) {
        return found->second;
    }
    const auto id = static_cast<int32_t>(m_texts.size());
    m_texts.emplace_back(name);
    m_ids.emplace(m_texts.back(), id);
    return id;
}

int32_t CNameTable::Find(std::string_view name) const {
    auto found = m_ids.find(name);
    return found == m_ids.end() ? -1 : found->second;
}
