#include "workspace/standard_include_dirs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/text_utils.h"
#include "workspace/registry_utils.h"

std::vector<std::string> g_standardIncludeDirs;

namespace {

constexpr char kDevStudioDirectoriesKey[] =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\DevStudio\\6.0\\Build System\\Components\\"
    "Platforms\\Win32 (x86)\\Directories";
constexpr char kVsNetKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\VisualStudio\\7.0";
constexpr char kVsNetDirectoriesKey[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\VisualStudio\\7.0\\VC\\VC_OBJECTS_PLATFORM_INFO\\"
    "Win32\\Directories";
constexpr char kComponentsFile[] = "/Microsoft/VisualStudio/7.0/VCComponents.dat";
// Where Debian's libwine-dev puts Wine's own C run-time and Windows SDK headers.
constexpr char kDefaultWineHeaders[] = "/usr/include/wine/wine";
constexpr const char* kWineHeaderFolders[] = {"/msvcrt", "/windows"};
constexpr std::string_view kIncludeDirsLine = "Include Dirs=";
constexpr std::string_view kInstallDirMacro = "$(VCInstallDir)";

// Room the environments' own readers give a value; longer values are not read.
constexpr size_t kValueBufferSize = 5200;
constexpr size_t kInstallDirBufferSize = 260;

std::mutex g_lookupMutex;
bool g_devStudioLookedUp = false;
bool g_vsNetLookedUp = false;

std::optional<std::string> ReadRegistryValue(const char* keyPath, const char* valueName,
                                             size_t bufferSize) {
    CRegistryKey key;
    if (!OpenRegistryKeyPath(keyPath, key)) {
        return std::nullopt;
    }
    std::string value;
    if (!QueryRegistryString(key, valueName, bufferSize, value)) {
        return std::nullopt;
    }
    return value;
}

// "...\Common7\IDE\" becomes "...\vc7\"; without "Common7" the whole value gets "vc7\".
std::string InstallDirectory() {
    std::optional<std::string> dir =
        ReadRegistryValue(kVsNetKey, "InstallDir", kInstallDirBufferSize);
    if (!dir) {
        return {};
    }
    const size_t common = dir->find("Common7");
    if (common != std::string::npos) {
        dir->resize(common);
    }
    return *dir + "vc7\\";
}

// The value of the first "Include Dirs=" line of the per-user components file. Lines end in
// LF or CR LF and are read whole, however long.
std::optional<std::string> ComponentsFileIncludeDirs() {
    const char* folder = std::getenv("TALLOWMERE_LOCALAPPDATA");
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    std::ifstream in(std::string(folder) + kComponentsFile, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        if (line.compare(0, kIncludeDirsLine.size(), kIncludeDirsLine) != 0) {
            continue;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return line.substr(kIncludeDirsLine.size());
    }
    return std::nullopt;
}

// Replaces every entry that holds the macro by the installation directory and the text
// after the macro's first occurrence; the text before it is dropped.
void ExpandInstallDirectory(std::vector<std::string>& dirs, const std::string& installDir) {
    for (std::string& entry : dirs) {
        const size_t at = entry.find(kInstallDirMacro);
        if (at != std::string::npos) {
            entry = installDir + entry.substr(at + kInstallDirMacro.size());
        }
    }
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Wine's headers are what a Windows compiler would find where no installation of one is
// recorded; those folders that exist, each once in the list.
void AppendWineHeaders() {
    const char* root = std::getenv("TALLOWMERE_WINE_INCLUDE");
    const std::string base = root != nullptr ? root : kDefaultWineHeaders;
    if (base.empty()) {
        return;
    }
    for (const char* folder : kWineHeaderFolders) {
        const std::string dir = base + folder;
        if (IsDirectory(dir) &&
            std::find(g_standardIncludeDirs.begin(), g_standardIncludeDirs.end(), dir) ==
                g_standardIncludeDirs.end()) {
            g_standardIncludeDirs.push_back(dir);
        }
    }
}

void LookUpDevStudio() {
    const size_t before = g_standardIncludeDirs.size();
    const std::optional<std::string> value =
        ReadRegistryValue(kDevStudioDirectoriesKey, "Include Dirs", kValueBufferSize);
    if (value) {
        SplitList(*value, ";", g_standardIncludeDirs);
    }
    if (g_standardIncludeDirs.size() == before) {
        AppendWineHeaders();
    }
}

void LookUpVsNet() {
    const size_t before = g_standardIncludeDirs.size();
    const std::string installDir = InstallDirectory();
    std::optional<std::string> value = ComponentsFileIncludeDirs();
    if (!value) {
        value = ReadRegistryValue(kVsNetDirectoriesKey, "Include Dirs", kValueBufferSize);
    }
    if (value) {
        SplitList(*value, ";", g_standardIncludeDirs);
        ExpandInstallDirectory(g_standardIncludeDirs, installDir);
    }
    if (g_standardIncludeDirs.size() == before) {
        AppendWineHeaders();
    }
}

}  // namespace

void LoadDevStudioStandardIncludeDirs() {
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    if (g_devStudioLookedUp) {
        return;
    }
    LookUpDevStudio();
    g_devStudioLookedUp = true;
}

void LoadVsNetStandardIncludeDirs() {
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    if (g_vsNetLookedUp) {
        return;
    }
    LookUpVsNet();
    g_vsNetLookedUp = true;
}

void ResetStandardIncludeDirs() {
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    g_standardIncludeDirs.clear();
    g_devStudioLookedUp = false;
    g_vsNetLookedUp = false;
}
