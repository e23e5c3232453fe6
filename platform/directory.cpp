/*
 * Lists one directory through a file mask and returns the matching entries sorted by name.
 * FindFiles splits a pattern into directory and mask and hands both to ListDirectory, which
 * filters each name with MatchFileMask before it looks up the entry's type. GetFileIdentity stands
 * apart and gives callers the device and inode of a path.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/file_system.h"
#include "platform/text_utils.h"

namespace platform {

namespace {

bool EndsWithDotStar(std::string_view mask) {
    return mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*";
}

// The file type from the listing when it is known, else from stat (which follows links).
bool EntryIsDirectory(DIR* dir, const dirent* entry) {
    if (entry->d_type == DT_DIR) {
        return true;
    }
    // A link is not settled here, because its target may be a directory. A link whose target is
    // gone fails the stat below and counts as no directory.
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) {
        return false;
    }
    struct stat st;
    return ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool EntryIsLink(DIR* dir, const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) {
        return entry->d_type == DT_LNK;
    }
    struct stat st;
    // Without AT_SYMLINK_NOFOLLOW the call would describe the target and never report a link.
    return ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(st.st_mode);
}

}  // namespace

bool GetFileIdentity(std::string_view path, CFileIdentity& identity) {
    struct stat st;
    if (path.empty() || ::stat(ToSystemPath(path).c_str(), &st) != 0) {
        return false;
    }
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool MatchFileMask(std::string_view name, std::string_view mask) {
    if (MatchWildcard(name, mask)) {
        return true;
    }
    // For "makefile" and "make*.*" the mask without its last two characters is "make*", which
    // matches. A name with a dot gets no second try.
    return EndsWithDotStar(mask) && name.find('.') == std::string_view::npos &&
           MatchWildcard(name, mask.substr(0, mask.size() - 2));
}

bool ListDirectory(std::string_view directory, std::string_view mask,
                   std::vector<CDirectoryEntry>& entries) {
    entries.clear();
    std::string systemPath = directory.empty() ? std::string(".") : ToSystemPath(directory);
    DIR* dir = ::opendir(systemPath.c_str());
    if (dir == nullptr) {
        return false;
    }
    std::string prefix = GetFullPath(directory);
    // The root already ends in a slash and must not get a second one.
    if (prefix.empty() || prefix.back() != '/') {
        prefix += '/';
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (!MatchFileMask(name, mask)) {
            continue;
        }
        CDirectoryEntry found;
        found.name = name;
        found.fullPath = prefix + found.name;
        found.isDirectory = EntryIsDirectory(dir, entry);
        found.isLink = EntryIsLink(dir, entry);
        entries.push_back(std::move(found));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const CDirectoryEntry& a, const CDirectoryEntry& b) { return a.name < b.name; });
    return true;
}

bool FindFiles(std::string_view pattern, std::vector<CDirectoryEntry>& entries) {
    size_t split = DirectoryPrefixLength(pattern);
    return ListDirectory(pattern.substr(0, split), pattern.substr(split), entries) &&
           !entries.empty();
}

}  // namespace platform
