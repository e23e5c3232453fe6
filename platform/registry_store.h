// A read-only registry loaded from files in the registry export format.
//
// On a system without a registry, the development environments' settings are read from
// text files: exports of the registry editor (headed "REGEDIT4" or "Windows Registry Editor
// Version 5.00", the latter also as UTF-16 with a byte-order mark) and Wine's own registry
// files (headed "WINE REGISTRY Version 2", whose key paths are relative to one root and
// carry a timestamp). Key paths are kept with their root name ("HKEY_CURRENT_USER\...");
// key and value names compare without regard to ASCII letter case, as the registry does.
//
// Nothing in a file is fatal: lines that cannot be understood are passed over. String data
// is kept as UTF-8; binary data as its bytes. The store never writes back and offers no way
// to change a key from outside; deletion lines in a file ("[-key]", "name"=-) only remove
// what an earlier-loaded file put there.
//
// The process-wide store (GetRegistryStore) is loaded once, on first use, from the files
// named in TALLOWMERE_REGISTRY (':'-separated, earlier files taking precedence), then
// $WINEPREFIX/user.reg for HKEY_CURRENT_USER and $WINEPREFIX/system.reg for
// HKEY_LOCAL_MACHINE (WINEPREFIX defaults to ~/.wine). Missing files are skipped silently.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Value types, numbered as the registry numbers them (named apart from the platform macros).
enum : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
};

struct CRegistryValue {
    uint32_t type = kRegNone;
    // String types: the text in UTF-8 without a terminator (a multi-string keeps its NUL
    // separators). Other types: the raw bytes (a DWORD as four little-endian bytes).
    std::string data;
};

struct CRegistryKeyData {
    std::string name;                              // as first written
    std::map<std::string, CRegistryValue> values;  // by lowered value name ("" is the default)
    std::map<std::string, std::unique_ptr<CRegistryKeyData>> subkeys;  // by lowered name
};

class CRegistryStore {
public:
    // Imports the bytes of one file, whatever its header. defaultRoot ("HKEY_CURRENT_USER")
    // is the root of a Wine file's relative key paths; when empty, a Wine file's root comes
    // from its "relative to" comment, and other files name their roots themselves. Returns
    // false when the bytes carry none of the known headers (nothing is imported then).
    bool Import(std::string_view bytes, std::string_view defaultRoot = {});

    // Reads and imports one file; false when it cannot be read or has no known header.
    bool ImportFile(const std::string& path, std::string_view defaultRoot = {});

    // The key at a full path ("HKEY_LOCAL_MACHINE\SOFTWARE\X"), or null. A key exists when a
    // file names it or one of its subkeys. Pieces are separated by backslashes.
    const CRegistryKeyData* FindKey(std::string_view path) const;

    // The subkey of key named by one piece, or null.
    const CRegistryKeyData* FindSubkey(const CRegistryKeyData& key, std::string_view name) const;

    // The value of a key by name, or null.
    static const CRegistryValue* FindValue(const CRegistryKeyData& key, std::string_view name);

    bool Empty() const { return m_top.subkeys.empty(); }

    // Keys nest at most this deep, as in the registry itself; deeper key lines are passed
    // over, which also bounds the depth of the key tree.
    static constexpr size_t kMaxDepth = 512;

private:
    CRegistryKeyData* AddKey(const std::vector<std::string_view>& pieces);
    void DeleteKey(const std::vector<std::string_view>& pieces);

    CRegistryKeyData m_top;  // nameless; its subkeys are the root keys
};

// The process-wide store, loaded from the environment on first use (thread-safe). The
// returned pointer keeps that store alive even across ReloadRegistryStore.
std::shared_ptr<const CRegistryStore> GetRegistryStore();

// Loads the process-wide store again from the current environment, replacing the old one
// for later callers. Meant for start-up and tests.
void ReloadRegistryStore();

}  // namespace platform
