/*
 * Checks path opening and string reading against a small registry export that each test loads
 * through the environment fixture. The tables pair inputs with both the result and the text left
 * in the output, so a failed call is also shown to change nothing. The last test swaps the store
 * under an open key to show that the holder keeps its own data alive.
 */
#include "workspace/registry_utils.h"

#include <gtest/gtest.h>

#include <vector>

#include "workspace/registry_env_testutil.h"

namespace {

using RegistryUtilsTest = CRegistryEnvironmentTest;

// Multi holds the strings "a" and "b" as bytes 61 00 62 00 00. Number is 0x41, whose low byte
// comes first, so read as text it is "A" followed by a NUL.
const char kRegistry[] =
    "REGEDIT4\n\n"
    "[HKEY_CURRENT_USER\\Software\\Tallow]\n"
    "\"Name\"=\"user\"\n"
    "\"Multi\"=hex(7):61,00,62,00,00\n"
    "\"Number\"=dword:00000041\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tallow]\n"
    "\"Name\"=\"machine\"\n";

TEST_F(RegistryUtilsTest, OpensKeysByPath) {
    UseRegistry(kRegistry);
    struct Case {
        const char* path;
        bool opens;
        const char* name;  // value of "Name" when the key opens, "" when no key is held
    };
    // The third path has an empty piece, a blank before Software and a trailing backslash, and
    // must still open. The last one yields no usable root. Subkeys match in any case, but the
    // lower-case root does not.
    const std::vector<Case> cases = {
        {"HKEY_CURRENT_USER\\Software\\Tallow", true, "user"},
        {"HKEY_LOCAL_MACHINE\\software\\TALLOW", true, "machine"},
        {"HKEY_CURRENT_USER\\\\ Software\\Tallow\\", true, "user"},
        {"HKEY_CURRENT_USER", true, ""},
        {"HKEY_CURRENT_USER\\Software\\Missing", false, ""},
        {"HKEY_CLASSES_ROOT\\Tallow", false, ""},
        {"hkey_current_user\\Software\\Tallow", false, ""},
        {"HKEY_USERS\\Software\\Tallow", false, ""},
        {"", false, ""},
        {"\\\\", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CRegistryKey key;
        ASSERT_EQ(OpenRegistryKeyPath(c.path, key), c.opens);
        std::string name;
        // A path naming only a root succeeds without holding a key, so a query would fail there;
        // name then stays empty, as the table expects.
        if (key.IsOpen()) {
            ASSERT_TRUE(QueryRegistryString(key, "Name", 100, name));
        }
        EXPECT_EQ(name, c.name);
    }
}

TEST_F(RegistryUtilsTest, AFailedOpenLeavesTheHeldKey) {
    UseRegistry(kRegistry);
    CRegistryKey key;
    ASSERT_TRUE(OpenRegistryKeyPath("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tallow", key));
    EXPECT_FALSE(OpenRegistryKeyPath("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nothing", key));
    std::string name;
    ASSERT_TRUE(QueryRegistryString(key, "Name", 100, name));
    EXPECT_EQ(name, "machine");
}

TEST_F(RegistryUtilsTest, StringsAreReadAsIntoAFixedBuffer) {
    UseRegistry(kRegistry);
    CRegistryKey key;
    ASSERT_TRUE(OpenRegistryKeyPath("HKEY_CURRENT_USER\\Software\\Tallow", key));
    struct Case {
        const char* name;
        size_t bufferSize;
        bool reads;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"Name", 5, true, "user"},  // four bytes and the terminator fit exactly
        {"Name", 4, false, "unchanged"},
        {"name", 5, true, "user"},
        {"Multi", 100, true, "a"},
        {"Number", 100, true, "A"},
        {"Missing", 100, false, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.bufferSize));
        // The preset text reveals whether a failed read writes to its output.
        std::string value = "unchanged";
        EXPECT_EQ(QueryRegistryString(key, c.name, c.bufferSize, value), c.reads);
        EXPECT_EQ(value, c.value);
    }
    key.Close();
    std::string value;
    EXPECT_FALSE(QueryRegistryString(key, "Name", 100, value));
}

TEST_F(RegistryUtilsTest, AnOpenKeyOutlivesAReloadOfTheStore) {
    UseRegistry(kRegistry);
    CRegistryKey key;
    ASSERT_TRUE(OpenRegistryKeyPath("HKEY_CURRENT_USER\\Software\\Tallow", key));
    // Loads a store without keys. The old key still answers from the store it shares, while a
    // fresh open fails.
    UseRegistry("REGEDIT4\n");
    std::string value;
    ASSERT_TRUE(QueryRegistryString(key, "Name", 100, value));
    EXPECT_EQ(value, "user");
    CRegistryKey fresh;
    EXPECT_FALSE(OpenRegistryKeyPath("HKEY_CURRENT_USER\\Software\\Tallow", fresh));
}

}  // namespace
