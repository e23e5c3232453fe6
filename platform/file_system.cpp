/*
 * Turns the program's paths into host paths and asks the system about them. The queries taking a
 * string_view go through ToSystemPath first, which also supplies the ending zero byte that stat
 * needs, whereas IsExecutableFile uses its path unchanged. GetFullPath works on text alone and
 * asks the system only for the current directory.
 */
#include "platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {

std::string ToSystemPath(std::string_view path) {
    std::string result(path);
    for (char& c : result) {
        if (c == '\\') {
            c = '/';
        }
    }
    return result;
}

bool FileExists(std::string_view path) {
    if (path.empty()) {
        return false;
    }
    struct stat st;
    return ::stat(ToSystemPath(path).c_str(), &st) == 0;
}

// Folders usually carry execute permission as well, so access alone would accept them; the
// regular-file test rules them out.
bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool IsDirectory(std::string_view path) {
    if (path.empty()) {
        return false;
    }
    struct stat st;
    return ::stat(ToSystemPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string GetCurrentDirectory() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the buffer was too small, so it doubles from 4096 up to 2 MiB before giving
        // up. Other errors, such as a removed current directory, end the loop at once.
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            return std::string();
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

std::string GetFullPath(std::string_view path) {
    std::string joined;
    if (path.empty() || !IsSeparator(path.front())) {
        joined = GetCurrentDirectory();
        if (joined.empty()) {
            return std::string();
        }
        joined += '/';
    }
    joined += path;

    // Segments are kept as (offset, length) into joined so that normalising allocates once.
    std::vector<std::string_view> segments;
    // In /home/x, "..\src/./a.h" becomes "/home/x/..\src/./a.h": "x" is pushed, then popped by
    // "..", "." is dropped, and the result is "/home/src/a.h". The segments point into joined,
    // which must not change from here on.
    std::string_view rest(joined);
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end])) {
            ++end;
        }
        std::string_view segment = rest.substr(0, end);
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (segment.empty() || segment == ".") {
            continue;
        }
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
            continue;
        }
        segments.push_back(segment);
    }

    std::string result;
    result.reserve(joined.size());
    for (std::string_view segment : segments) {
        result += '/';
        result += segment;
    }
    // No segments left means the root itself, as for "/" or "/a/..".
    if (result.empty()) {
        result.push_back('/');
    }
    return result;
}

// For "src\a.h" the result is 4, so the first 4 characters are the folder with its separator and
// the rest is the name.
size_t DirectoryPrefixLength(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1])) {
            return i;
        }
    }
    return 0;
}

}  // namespace platform
