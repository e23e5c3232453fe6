// Opening registry keys by textual path and reading their string values.
//
// Keys come from the read-only registry store of platform/registry_store.h; they are only
// ever opened for reading, since the program reads the development environments' settings
// and never changes them (asking for more would also refuse machine-wide keys to ordinary
// users). Root names are compared with case, subkey and value names without.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/registry_store.h"

// An open key, closed when the holder goes away. A holder may also hold no key: after a
// failed open, after Close, or when the path named only a root key.
class CRegistryKey {
public:
    CRegistryKey() = default;
    CRegistryKey(CRegistryKey&&) = default;
    CRegistryKey& operator=(CRegistryKey&&) = default;
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    bool IsOpen() const { return m_key != nullptr; }
    void Close() {
        m_key = nullptr;
        m_store.reset();
    }
    // The key's data, valid while the holder holds it; null when none is held.
    const platform::CRegistryKeyData* Data() const { return m_key; }

private:
    friend bool OpenRegistryKeyPath(std::string_view path, CRegistryKey& key);

    std::shared_ptr<const platform::CRegistryStore> m_store;  // keeps m_key alive
    const platform::CRegistryKeyData* m_key = nullptr;
};

// Opens the key named by path ("HKEY_LOCAL_MACHINE\SOFTWARE\X"), whose pieces are cut at
// backslashes with SplitList. The root must be "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE" or
// "HKEY_CLASSES_ROOT", written so. Returns false when the root is another name or a subkey
// does not exist; key is then left as it was. A path naming only a root returns true and
// leaves key holding none.
[[nodiscard]] bool OpenRegistryKeyPath(std::string_view path, CRegistryKey& key);

// Reads the named value of an open key as text, the way a read into a zeroed buffer of
// bufferSize bytes would give it: the data up to its first NUL, whatever its type. False
// when no key is held, the value is missing, or its data (with the terminator of a string)
// does not fit into bufferSize bytes; value is then left as it was.
[[nodiscard]] bool QueryRegistryString(const CRegistryKey& key, std::string_view name,
                                       size_t bufferSize, std::string& value);
