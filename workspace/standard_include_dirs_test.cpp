/*
 * Runs the two include directory lookups against registry exports, components files and Wine
 * folders written for each case, then compares the shared list as one joined string. The list and
 * the flags that mark a lookup as done are global, so each case sets up its sources, resets that
 * state and only then loads. The order of the loads matters, because both lookups append to the
 * same list and the Visual Studio .NET one also rewrites entries already there.
 */
#include "workspace/standard_include_dirs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "workspace/registry_env_testutil.h"

namespace {

using StandardIncludeDirsTest = CRegistryEnvironmentTest;

// The bar is added only once out holds text, so the entries "a" and "b" give "a|b" and an empty
// list gives "". One comparison then covers content, order and repeats.
std::string Joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& entry : list) {
        out += (out.empty() ? "" : "|") + entry;
    }
    return out;
}

std::string RegFile(const std::string& body) {
    return "REGEDIT4\r\n\r\n" + body;
}

// Each key line carries its own CR LF, so cases can append value lines or further keys directly.
const std::string kDevStudioKey =
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\DevStudio\\6.0\\Build System\\Components\\"
    "Platforms\\Win32 (x86)\\Directories]\r\n";
const std::string kVsNetKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\VisualStudio\\7.0]\r\n";
const std::string kVsNetDirsKey =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\VisualStudio\\7.0\\VC\\VC_OBJECTS_PLATFORM_INFO\\"
    "Win32\\Directories]\r\n";
// Backslashes are escaped once for C++ and once for the export file. The stored value is
// C:\Program Files\VS .NET\Common7\IDE\, which the lookup cuts at Common7 and turns into
// C:\Program Files\VS .NET\vc7\.
const std::string kInstallDir =
    "\"InstallDir\"=\"C:\\\\Program Files\\\\VS .NET\\\\Common7\\\\IDE\\\\\"\r\n";

struct LookupCase {
    const char* name;
    std::string registry;
    std::optional<std::string> componentsFile;
    const char* loads;  // 'D' Developer Studio 6, 'V' Visual Studio .NET, in order
    std::string expected;
};

TEST_F(StandardIncludeDirsTest, LooksUpBothEnvironments) {
    // Longer than the 5200 bytes allowed for a registry value, to show that the limit does not
    // apply to lines of the components file.
    const std::string longDir(5300, 'd');
    // In the registry fallback case no InstallDir exists, so the macro expands to nothing and
    // leaves "include". The value of 5200 characters needs 5201 bytes with its terminator, one
    // more than the buffer, and is not read.
    const std::vector<LookupCase> cases = {
        {"developer studio value with empty pieces",
         kDevStudioKey +
             "\"Include Dirs\"=\"C:\\\\VC98\\\\INCLUDE;C:\\\\VC98\\\\MFC\\\\INCLUDE;;\"",
         std::nullopt, "D", "C:\\VC98\\INCLUDE|C:\\VC98\\MFC\\INCLUDE"},
        {"components file: first matching line only, CR LF ends",
         kVsNetKey + kInstallDir + kVsNetDirsKey + "\"Include Dirs\"=\"fallback\"\r\n",
         "[VC\\VC_OBJECTS_PLATFORM_INFO\\Win32\\Directories]\r\nInclude Files=x\r\n"
         "Include Dirs=$(VCInstallDir)include;$(VCInstallDir)atlmfc\\include\r\n"
         "Include Dirs=other\r\n",
         "V",
         "C:\\Program Files\\VS .NET\\vc7\\include|C:\\Program Files\\VS "
         ".NET\\vc7\\atlmfc\\include"},
        {"components file with LF ends", "", "Include Dirs=a;b\nInclude Dirs=c\n", "V", "a|b"},
        {"registry fallback when the file has no such line",
         kVsNetDirsKey + "\"Include Dirs\"=\"$(VCInstallDir)include\"\r\n", "Library Dirs=x\r\n",
         "V", "include"},
        {"install directory without Common7 is kept whole",
         kVsNetKey + "\"InstallDir\"=\"D:\\\\VS\\\\\"\r\n" + kVsNetDirsKey +
             "\"Include Dirs\"=\"pre$(VCInstallDir)include$(Other)\"\r\n",
         std::nullopt, "V", "D:\\VS\\vc7\\include$(Other)"},
        {"the macro is expanded in developer studio entries too",
         kDevStudioKey + "\"Include Dirs\"=\"$(VCInstallDir)ds\"\r\n" + kVsNetKey + kInstallDir,
         "Include Dirs=vs\r\n", "DV", "C:\\Program Files\\VS .NET\\vc7\\ds|vs"},
        {"each lookup runs once",
         kDevStudioKey + "\"Include Dirs\"=\"ds\"\r\n" + kVsNetDirsKey + "\"Include Dirs\"=\"vs\"",
         std::nullopt, "DVDV", "ds|vs"},
        {"a registry value too long for its buffer gives nothing",
         kDevStudioKey + "\"Include Dirs\"=\"" + std::string(5200, 'x') + "\"\r\n", std::nullopt,
         "D", ""},
        {"a long components line is read whole", "", "Include Dirs=a;" + longDir + "\n", "V",
         "a|" + longDir},
        {"nothing anywhere", "", std::nullopt, "DV", ""},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's components file is still on disk. With the variable left set, a case
        // that has no file of its own would read that one.
        unsetenv("TALLOWMERE_LOCALAPPDATA");
        UseRegistry(RegFile(c.registry));
        if (c.componentsFile) {
            UseComponentsFile(*c.componentsFile);
        }
        ResetStandardIncludeDirs();
        for (const char* load = c.loads; *load != '\0'; ++load) {
            if (*load == 'D') {
                LoadDevStudioStandardIncludeDirs();
            } else {
                LoadVsNetStandardIncludeDirs();
            }
        }
        // The fixture's Wine folder does not exist here, so a lookup that finds nothing adds
        // nothing.
        EXPECT_EQ(Joined(g_standardIncludeDirs), c.expected);
    }
}

TEST_F(StandardIncludeDirsTest, ALookupThatRanIsNotRepeatedAfterTheSettingsChange) {
    UseRegistry(RegFile(kDevStudioKey + "\"Include Dirs\"=\"old\"\r\n"));
    LoadDevStudioStandardIncludeDirs();
    // The store itself is reloaded with the new value, so only the flag of the finished lookup can
    // keep "old" in the list.
    UseRegistry(RegFile(kDevStudioKey + "\"Include Dirs\"=\"new\"\r\n"));
    LoadDevStudioStandardIncludeDirs();
    EXPECT_EQ(Joined(g_standardIncludeDirs), "old");
}

// Where a lookup finds nothing, Wine's headers stand in: the folders that exist, C run-time
// first, each once however many lookups find nothing.
TEST_F(StandardIncludeDirsTest, WineHeadersStandInWhereTheRegistryHasNone) {
    // Must match the path that the fixture puts into TALLOWMERE_WINE_INCLUDE.
    const std::string wine = m_dir + "/wine-headers";
    struct Case {
        const char* name;
        std::string registry;
        std::vector<std::string> folders;  // made under the Wine root
        const char* loads;
        std::string expected;
    };
    // The second case creates windows before msvcrt, yet expects msvcrt first: the order comes
    // from the lookup, not from the disk. The value ";;" splits into no entries, so the list does
    // not grow and the Wine folders are used.
    const std::vector<Case> cases = {
        {"both folders, one lookup",
         "",
         {"msvcrt", "windows"},
         "D",
         wine + "/msvcrt|" + wine + "/windows"},
        {"both lookups find nothing",
         "",
         {"windows", "msvcrt"},
         "DV",
         wine + "/msvcrt|" + wine + "/windows"},
        {"only the SDK headers", "", {"windows"}, "V", wine + "/windows"},
        {"not installed", "", {}, "DV", ""},
        {"the registry wins for its format",
         kDevStudioKey + "\"Include Dirs\"=\"C:\\\\VC98\\\\INCLUDE\"\r\n",
         {"msvcrt", "windows"},
         "DV",
         "C:\\VC98\\INCLUDE|" + wine + "/msvcrt|" + wine + "/windows"},
        {"an empty registry value gives nothing either",
         kDevStudioKey + "\"Include Dirs\"=\";;\"\r\n",
         {"msvcrt"},
         "D",
         wine + "/msvcrt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Folders made for an earlier case would otherwise be found by this one.
        std::filesystem::remove_all(wine);
        for (const std::string& folder : c.folders) {
            std::filesystem::create_directories(wine + "/" + folder);
        }
        UseRegistry(RegFile(c.registry));
        ResetStandardIncludeDirs();
        for (const char* load = c.loads; *load != '\0'; ++load) {
            if (*load == 'D') {
                LoadDevStudioStandardIncludeDirs();
            } else {
                LoadVsNetStandardIncludeDirs();
            }
        }
        EXPECT_EQ(Joined(g_standardIncludeDirs), c.expected);
    }
    // A file in the Wine root's place is no folder of headers; an empty root is none at all.
    std::filesystem::remove_all(wine);
    // A regular file now has the name of a header folder; it exists, but fails the directory test.
    Write("wine-headers/msvcrt", "");
    ResetStandardIncludeDirs();
    LoadDevStudioStandardIncludeDirs();
    EXPECT_EQ(Joined(g_standardIncludeDirs), "");
    std::filesystem::create_directories(m_dir + "/msvcrt");
    // Set but empty differs from unset: an unset variable selects the default folder, while an
    // empty one ends the search before any folder is tested.
    setenv("TALLOWMERE_WINE_INCLUDE", "", 1);
    ResetStandardIncludeDirs();
    LoadVsNetStandardIncludeDirs();
    EXPECT_EQ(Joined(g_standardIncludeDirs), "");
}

}  // namespace
