// Listing the entries of one directory, for the directory search.
//
// Entries come in byte-wise order of their names so that results never depend on the order
// the file system happens to return. "." and ".." are entries like any other. Masks match
// with MatchWildcard (ASCII case ignored) plus one rule users rely on: a mask ending in ".*"
// also matches a name without a dot, so "*.*" matches every name. Symbolic links are
// followed to decide whether an entry is a directory; nothing else is resolved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct CDirectoryEntry {
    std::string name;      // as listed
    std::string fullPath;  // GetFullPath of the directory, '/', and the name
    bool isDirectory = false;
    bool isLink = false;  // the entry itself is a symbolic link
};

// What tells two paths to the same directory apart from two directories: a symbolic link
// back to an ancestor has its ancestor's identity.
struct CFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const CFileIdentity&) const = default;
};

// The identity of what path names, following links. False when it cannot be read.
bool GetFileIdentity(std::string_view path, CFileIdentity& identity);

// True when name matches the file mask.
bool MatchFileMask(std::string_view name, std::string_view mask);

// Replaces entries with the entries of directory whose names match mask, sorted. Returns
// false (entries empty) when the directory cannot be read.
bool ListDirectory(std::string_view directory, std::string_view mask,
                   std::vector<CDirectoryEntry>& entries);

// A search pattern as a file finder takes it: the directory part up to the last separator
// ('/' or '\'), then the mask, so "src\*.c" lists src, and "sub/*.h" relative to the current
// directory. A pattern without a separator lists the current directory. Returns false when
// nothing matches or the directory cannot be read.
bool FindFiles(std::string_view pattern, std::vector<CDirectoryEntry>& entries);

}  // namespace platform
