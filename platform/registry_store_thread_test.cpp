/*
 * Four reader threads look up one value in the store while the main thread reloads it 50 times
 * from a small registry file. The environment is set and the store loaded before the readers
 * start, and the miss counts are read only after the joins.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry_store.h"

namespace platform {
namespace {

// Readers on several threads see a complete store while another thread reloads it.
TEST(RegistryStoreThreadTest, ReadersSeeWholeStoresWhileItReloads) {
    char pattern[] = "/tmp/tm_registry_threads_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string file = dir + "/k.reg";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the reload below.
    std::ofstream(file) << "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\T]\n\"V\"=\"v\"\n";
    setenv("TALLOWMERE_REGISTRY", file.c_str(), 1);
    setenv("WINEPREFIX", (dir + "/wine").c_str(), 1);
    ReloadRegistryStore();

    std::vector<std::thread> threads;
    // One slot per thread and no resizing while they run, so the counts need no lock.
    std::vector<int> misses(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &misses] {
            for (int i = 0; i < 2000; ++i) {
                const auto store = GetRegistryStore();
                const CRegistryKeyData* key = store->FindKey("HKEY_CURRENT_USER\\Software\\T");
                if (key == nullptr || CRegistryStore::FindValue(*key, "V") == nullptr) {
                    ++misses[t];
                }
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        ReloadRegistryStore();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(misses[t], 0) << "thread " << t;
    }
    unsetenv("TALLOWMERE_REGISTRY");
    unsetenv("WINEPREFIX");
    ReloadRegistryStore();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
