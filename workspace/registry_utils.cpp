/*
 * Turns a textual key path into a held key by checking the root name and walking the store one
 * subkey at a time, and copies a value's text out of a held key under a size limit. The store used
 * for the walk is handed to the holder with the key pointer, so later reads see the data found
 * then, even after a reload.
 */
#include "workspace/registry_utils.h"

#include <vector>

#include "platform/text_utils.h"

namespace {

constexpr std::string_view kRootNames[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                           "HKEY_CLASSES_ROOT"};

bool IsKnownRoot(std::string_view name) {
    for (std::string_view root : kRootNames) {
        if (name == root) {
            return true;
        }
    }
    return false;
}

// Bytes the data takes in a reader's buffer: strings carry their terminator (a multi-string
// two).
size_t StoredSize(const platform::CRegistryValue& value) {
    switch (value.type) {
        case platform::kRegSz:
        case platform::kRegExpandSz:
            return value.data.size() + 1;
        case platform::kRegMultiSz:
            return value.data.size() + 2;
        default:
            return value.data.size();
    }
}

}  // namespace

bool OpenRegistryKeyPath(std::string_view path, CRegistryKey& key) {
    std::vector<std::string> pieces;
    SplitList(path, "\\", pieces);
    if (pieces.empty() || !IsKnownRoot(pieces.front())) {
        return false;
    }
    if (pieces.size() == 1) {
        key.Close();
        return true;
    }
    auto store = platform::GetRegistryStore();
    const platform::CRegistryKeyData* current = store->FindKey(pieces.front());
    // A missing subkey makes current null, which ends the loop before the next step would
    // dereference it.
    for (size_t i = 1; i < pieces.size() && current != nullptr; ++i) {
        current = store->FindSubkey(*current, pieces[i]);
    }
    if (current == nullptr) {
        return false;
    }
    // Reached only after a complete walk, so a failed open keeps the earlier key. current points
    // into the store, so the holder takes both together.
    key.m_store = std::move(store);
    key.m_key = current;
    return true;
}

bool QueryRegistryString(const CRegistryKey& key, std::string_view name, size_t bufferSize,
                         std::string& value) {
    if (!key.IsOpen()) {
        return false;
    }
    const platform::CRegistryValue* found = platform::CRegistryStore::FindValue(*key.Data(), name);
    if (found == nullptr || StoredSize(*found) > bufferSize) {
        return false;
    }
    value.assign(found->data.c_str());
    return true;
}
