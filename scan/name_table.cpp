#include "scan/name_table.h"

#include <mutex>

int32_t CNameTable::Intern(std::string_view name) {
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        auto found = m_ids.find(name);
        if (found != m_ids.end()) {
            return found->second;
        }
    }
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    auto found = m_ids.find(name);
    if (found != m_ids.end()) {
        return found->second;  // interned by another thread in between
    }
    const auto id = static_cast<int32_t>(m_texts.size());
    m_texts.emplace_back(name);
    m_ids.emplace(m_texts.back(), id);
    return id;
}

int32_t CNameTable::Find(std::string_view name) const {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    auto found = m_ids.find(name);
    return found == m_ids.end() ? -1 : found->second;
}

std::string CNameTable::Text(int32_t id) const {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    return m_texts.at(static_cast<size_t>(id));
}

size_t CNameTable::Size() const {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    return m_texts.size();
}
