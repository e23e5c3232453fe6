/*
 * Checks the registry store from the outside: file text goes in through Import or through files
 * named in the environment, and values are read back as short strings made by Render. The plain
 * tests each build their own store in memory. The fixture tests change environment variables and
 * the process-wide store, so they write to a temporary directory and reload the store both after
 * setting up the environment and when they finish.
 */
#include "platform/registry_store.h"

#include "platform/text_testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace platform {
namespace {

// "type:data" of one value, with bytes outside printable ASCII as \xHH; "-" when the key or
// the value is missing.
std::string Render(const CRegistryStore& store, const std::string& keyPath,
                   const std::string& valueName) {
    const CRegistryKeyData* key = store.FindKey(keyPath);
    if (key == nullptr) {
        // Differs from the "-" of a missing value, so a case can tell a deleted key from a deleted
        // value.
        return "no key";
    }
    const CRegistryValue* value = CRegistryStore::FindValue(*key, valueName);
    if (value == nullptr) {
        return "-";
    }
    std::string out = std::to_string(value->type) + ":";
    for (char c : value->data) {
        // Converted to unsigned first; where char is signed, a byte such as 0xFF would otherwise
        // be negative and print as more than two digits.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            out += c;
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
    }
    return out;
}

// One file and one lookup in it. The file is a std::string because UTF-16 text contains NUL bytes,
// at which a plain C string would end.
struct LookupCase {
    const char* name;
    std::string file;
    const char* defaultRoot;
    const char* key;
    const char* value;
    const char* expected;
};

const char kV5[] = "Windows Registry Editor Version 5.00\r\n\r\n";

TEST(RegistryStoreTest, ReadsValuesOfEveryFormat) {
    // C++ escaping comes on top of the file's own, so four backslashes here are two in the file
    // and one in the value. In the dword case 0000012f is stored as 2F 01 00 00, and since 2F is a
    // printable slash the expected text is "4:/\x01\x00\x00".
    const std::vector<LookupCase> cases = {
        {"regedit4 quoted value with escapes",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"Dir\"=\"C:\\\\VC98\\\\\\\"x\\\"\"\n", "",
         "HKEY_CURRENT_USER\\Software\\A", "Dir", "1:C:\\VC98\\\"x\""},
        {"version 5 with CR LF",
         std::string(kV5) + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\B]\r\n"
                            "\"InstallDir\"=\"C:\\\\IDE\\\\\"\r\n",
         "", "HKEY_LOCAL_MACHINE\\SOFTWARE\\B", "InstallDir", "1:C:\\IDE\\"},
        {"version 5 as UTF-16 with byte-order mark",
         Utf16LeWithBom(std::string(kV5) + "[HKEY_CURRENT_USER\\K]\r\n\"V\"=\"x;y\"\r\n"), "",
         "HKEY_CURRENT_USER\\K", "V", "1:x;y"},
        {"default value", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n@=\"d\"\n", "", "HKEY_CURRENT_USER\\K",
         "", "1:d"},
        {"dword", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"N\"=dword:0000012f\n", "",
         "HKEY_CURRENT_USER\\K", "N", "4:/\\x01\\x00\\x00"},
        {"hex(2) in version 5 is UTF-16 and continues over lines",
         std::string(kV5) + "[HKEY_CURRENT_USER\\K]\n\"E\"=hex(2):25,00,41,00,\\\n  25,00,00,00\n",
         "", "HKEY_CURRENT_USER\\K", "E", "2:%A%"},
        {"hex(2) in regedit4 is ANSI", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"E\"=hex(2):61,62,00\n",
         "", "HKEY_CURRENT_USER\\K", "E", "2:ab"},
        {"binary keeps its bytes", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"B\"=hex:00,ff\n", "",
         "HKEY_CURRENT_USER\\K", "B", "3:\\x00\\xFF"},
        {"wine file: relative key, timestamp, str(2), escapes",
         "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n\n"
         "[Software\\\\Microsoft\\\\VisualStudio\\\\7.0] 1293471829\n#time=1cba5b7\n"
         "\"InstallDir\"=str(2):\"C:\\\\Program Files\\\\\\x00e9\\tT\"\n",
         "HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\VisualStudio\\7.0",
         "InstallDir", "2:C:\\Program Files\\\\xC3\\xA9\\x09T"},
        {"wine file takes its root from its comment",
         "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0\n\n"
         "[Software\\\\X] 1\n\"V\"=\"u\"\n",
         "", "HKEY_CURRENT_USER\\Software\\X", "V", "1:u"},
        {"names compare without regard to case",
         "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\MixedCase]\n\"Include Dirs\"=\"i\"\n", "",
         "hkey_current_user\\SOFTWARE\\mixedcase", "INCLUDE DIRS", "1:i"},
        {"a later line replaces a value",
         "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"V\"=\"1\"\n[HKEY_CURRENT_USER\\K]\n\"V\"=\"2\"\n", "",
         "HKEY_CURRENT_USER\\K", "V", "1:2"},
        {"a deleted value is gone", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"V\"=\"1\"\n\"V\"=-\n", "",
         "HKEY_CURRENT_USER\\K", "V", "-"},
        {"a deleted key takes its subkeys",
         "REGEDIT4\n[HKEY_CURRENT_USER\\K\\S]\n\"V\"=\"1\"\n[-HKEY_CURRENT_USER\\K]\n", "",
         "HKEY_CURRENT_USER\\K\\S", "V", "no key"},
        {"a file without a header gives nothing", "[HKEY_CURRENT_USER\\K]\n\"V\"=\"1\"\n", "",
         "HKEY_CURRENT_USER\\K", "V", "no key"},
        {"an unknown root gives nothing", "REGEDIT4\n[HKEY_NOWHERE\\K]\n\"V\"=\"1\"\n", "",
         "HKEY_NOWHERE\\K", "V", "no key"},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case keeps one file's keys from answering another's lookup. The
        // result of Import is not checked because the case without a header makes it return false.
        CRegistryStore store;
        (void)store.Import(c.file, c.defaultRoot);
        EXPECT_EQ(Render(store, c.key, c.value), c.expected);
    }
}

TEST(RegistryStoreTest, AncestorsOfAKeyCanBeOpenedPieceByPiece) {
    CRegistryStore store;
    // The key line alone, with no values below it, is enough to create the key and its ancestors.
    ASSERT_TRUE(store.Import("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\A\\B]\n"));
    const CRegistryKeyData* key = store.FindKey("HKEY_CURRENT_USER");
    ASSERT_NE(key, nullptr);
    for (const char* piece : {"software", "A", "b"}) {
        SCOPED_TRACE(piece);
        key = store.FindSubkey(*key, piece);
        ASSERT_NE(key, nullptr);
    }
    // The name keeps the spelling of the file although the last step asked for "b".
    EXPECT_EQ(key->name, "B");
    EXPECT_EQ(store.FindSubkey(*key, "C"), nullptr);
    // FindSubkey takes a single piece. Stored names never contain a backslash, so a joined path
    // finds nothing.
    EXPECT_EQ(store.FindSubkey(*store.FindKey("HKEY_CURRENT_USER"), "Software\\A"), nullptr);
}

TEST(RegistryStoreTest, JunkNeverStopsTheLinesThatFollow) {
    std::string file = "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n";
    // The quote before the x closes the name, which reads as "unterminated="; what is left does
    // not start with '=', so the line is dropped.
    file += "\"unterminated=\"x\n";
    file += "\"V\"=hex:zz,00\n";
    // No digits after the colon is an error, not zero, so W must not exist afterwards.
    file += "\"W\"=dword:\n";
    file += "\"X\"=hex(2\n";
    // Without a ']' the line names no key, but it still ends the current one, so the junk after it
    // belongs to no key until K is opened again.
    file += "[HKEY_CURRENT_USER\\Broken\n";
    file += std::string(1 << 20, 'j') + "\n";
    // The explicit length keeps the leading NUL, at which the string would otherwise end.
    file += std::string("\0\x01\xFF\"", 4) + "\n";
    file += "[HKEY_CURRENT_USER\\K]\n\"Good\"=\"yes\"\n";
    file += "\"a\"=hex:00,\\\n";  // a continuation at the end of the file
    CRegistryStore store;
    ASSERT_TRUE(store.Import(file));
    EXPECT_EQ(Render(store, "HKEY_CURRENT_USER\\K", "Good"), "1:yes");
    EXPECT_EQ(Render(store, "HKEY_CURRENT_USER\\K", "V"), "-");
    EXPECT_EQ(Render(store, "HKEY_CURRENT_USER\\K", "W"), "-");
}

// Keys nest as deep as the registry allows; deeper key lines are passed over, however deep.
TEST(RegistryStoreTest, KeysDeeperThanTheRegistryAllowsArePassedOver) {
    // Builds the root followed by depth keys named "k"; the root itself is not counted in the
    // depth.
    const auto path = [](size_t depth) {
        std::string text = "HKEY_CURRENT_USER";
        for (size_t i = 0; i < depth; ++i) {
            text += "\\k";
        }
        return text;
    };
    const std::string deepest = path(CRegistryStore::kMaxDepth);
    const std::string tooDeep = path(CRegistryStore::kMaxDepth + 1);
    CRegistryStore store;
    // The values "2" and "3" follow key lines that are passed over. If those lines left the
    // previous key current, they would overwrite the "1" checked below.
    ASSERT_TRUE(store.Import("REGEDIT4\n[" + deepest + "]\n\"V\"=\"1\"\n[" + tooDeep +
                             "]\n\"V\"=\"2\"\n[" + path(200000) + "]\n\"V\"=\"3\"\n"));
    EXPECT_EQ(Render(store, deepest, "V"), "1:1");
    ASSERT_NE(store.FindKey(deepest), nullptr);
    // A path that is too deep is refused before any of its keys are created, so nothing hangs
    // below the deepest key.
    EXPECT_TRUE(store.FindKey(deepest)->subkeys.empty());
}

// Gives each test an empty directory of its own and undoes the changes to the environment
// afterwards.
class RegistryEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be a writable array, because mkdtemp replaces the X characters in place with the
        // name it chose.
        char pattern[] = "/tmp/tm_registry_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        // The variables are unset before the reload; otherwise the process-wide store would be
        // filled again from this test's files.
        unsetenv("TALLOWMERE_REGISTRY");
        unsetenv("WINEPREFIX");
        ReloadRegistryStore();
        std::filesystem::remove_all(m_dir);
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = m_dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string m_dir;
};

TEST_F(RegistryEnvironmentTest, NamedFilesComeFirstThenWineFilesUnderTheirRoots) {
    const std::string first =
        Write("first.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\S]\n\"V\"=\"first\"\n");
    const std::string second =
        Write("second.reg",
              "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\S]\n\"V\"=\"second\"\n"
              "\"Only\"=\"second\"\n");
    // Neither Wine file has a "relative to" comment, so their keys can only get a root from the
    // one passed for each file name.
    Write("system.reg",
          "WINE REGISTRY Version 2\n[Software\\\\S] 1\n\"V\"=\"wine\"\n"
          "\"Machine\"=\"m\"\n");
    Write("user.reg", "WINE REGISTRY Version 2\n[Software\\\\S] 1\n\"User\"=\"u\"\n");
    // The doubled colon and the missing file check that an empty entry and an unreadable one do
    // not stop second.reg from being loaded.
    setenv("TALLOWMERE_REGISTRY", (first + "::" + m_dir + "/missing.reg:" + second).c_str(), 1);
    setenv("WINEPREFIX", m_dir.c_str(), 1);
    ReloadRegistryStore();
    const auto store = GetRegistryStore();
    const std::string machine = "HKEY_LOCAL_MACHINE\\SOFTWARE\\S";
    // V is set by three files, imported in the order system.reg, second.reg, first.reg, so the
    // last import decides. The two lookups after it show that names set by only one file survive
    // the merge.
    EXPECT_EQ(Render(*store, machine, "V"), "1:first");
    EXPECT_EQ(Render(*store, machine, "Only"), "1:second");
    EXPECT_EQ(Render(*store, machine, "Machine"), "1:m");
    EXPECT_EQ(Render(*store, "HKEY_CURRENT_USER\\Software\\S", "User"), "1:u");
    // The key path below the root is the same in both Wine files, so this shows that their values
    // are not mixed.
    EXPECT_EQ(Render(*store, "HKEY_CURRENT_USER\\Software\\S", "Machine"), "-");
}

TEST_F(RegistryEnvironmentTest, NoFilesGiveAnEmptyStore) {
    // Points to a directory that does not exist. Leaving the variable unset would make the store
    // fall back to .wine under HOME, and the result would depend on the machine.
    setenv("WINEPREFIX", (m_dir + "/nothing").c_str(), 1);
    ReloadRegistryStore();
    EXPECT_TRUE(GetRegistryStore()->Empty());
}

}  // namespace
}  // namespace platform
