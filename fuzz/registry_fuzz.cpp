// Feeds arbitrary bytes to the registry store, as a file naming its roots and as a Wine
// file under a given root, then looks up what a reader of the store would.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (std::string_view root : {std::string_view{}, std::string_view{"HKEY_CURRENT_USER"}}) {
        platform::CRegistryStore store;
        (void)store.Import(bytes, root);
        const platform::CRegistryKeyData* key = store.FindKey("HKEY_CURRENT_USER");
        if (key != nullptr) {
            const platform::CRegistryKeyData* software = store.FindSubkey(*key, "Software");
            if (software != nullptr) {
                (void)platform::CRegistryStore::FindValue(*software, "Include Dirs");
            }
        }
    }
    return 0;
}
