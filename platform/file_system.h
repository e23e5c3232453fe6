// Paths and file attributes on the host file system.
//
// Paths are bytes as the file system gives them. Both '/' and '\' separate directories in
// the paths this program reads from source and project files; everything handed to the
// file system has '\' turned into '/', and every path this layer produces uses '/' only.
// Symbolic links are never resolved: a full path is a lexical normalisation.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The path with every '\' replaced by '/'.
std::string ToSystemPath(std::string_view path);

// True when the path names an existing file or directory (stat succeeds).
bool FileExists(std::string_view path);

// True when the path names an existing directory.
bool IsDirectory(std::string_view path);

// True when path, taken byte for byte, names a regular file this process may execute.
bool IsExecutableFile(const std::string& path);

// The absolute form of path: made absolute against the current directory, then "." and
// ".." resolved and repeated separators folded, with '/' as the only separator. Returns an
// empty string when the current directory cannot be read. ".." at the root stays at the
// root.
std::string GetFullPath(std::string_view path);

// The process's current directory, or an empty string when it cannot be read.
std::string GetCurrentDirectory();

// Offset just past the last separator ('/' or '\') of path, or 0 when it has none.
size_t DirectoryPrefixLength(std::string_view path);

}  // namespace platform
