#include "platform/text_utils.h"

#include <cstring>

#include "platform/file_system.h"

namespace {

bool HasDriveDesignator(std::string_view path) {
    return path.size() >= 2 && path[1] == ':';
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

}  // namespace

void SplitList(std::string_view text, std::string_view delimiters, std::vector<std::string>& list) {
    size_t pos = 0;
    for (;;) {
        while (pos < text.size() && text[pos] == ' ') {
            ++pos;
        }
        size_t end = text.find_first_of(delimiters, pos);
        size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > pos) {
            list.emplace_back(text.substr(pos, stop - pos));
        }
        if (end == std::string_view::npos) {
            return;
        }
        pos = end + 1;
    }
}

// Paths of any length are kept whole rather than cut at 260 bytes: a cut path would name a
// different file.
std::string MakeAbsolutePath(std::string_view baseDir, std::string_view path) {
    if (HasDriveDesignator(path)) {
        return std::string(path);
    }
    std::string joined(baseDir);
    joined += path;
    if (!HasDriveDesignator(joined)) {
        return platform::GetFullPath(joined);
    }
    // A base directory from a Windows project keeps its drive; only the rest is normalised,
    // and never against the current directory.
    std::string_view rest = std::string_view(joined).substr(2);
    // Built by appending: GCC 12 at -O3 misreads `"/" + std::string` as an overlapping copy.
    std::string rooted;
    if (rest.empty() || !platform::IsSeparator(rest.front())) {
        rooted += '/';
    }
    rooted += rest;
    return joined.substr(0, 2) + platform::GetFullPath(rooted);
}

char* ExtractQuoted(char* destination, size_t destinationSize, char* text, char quote) {
    if (quote == '\0') {
        return text;
    }
    char* open = std::strchr(text, quote);
    if (open == nullptr) {
        return text;
    }
    char* close = std::strchr(open + 1, quote);
    if (close == nullptr) {
        return text;
    }
    *close = '\0';
    char* piece = open + 1;
    if (destination == nullptr) {
        return piece;
    }
    if (destinationSize > 0) {
        size_t length = static_cast<size_t>(close - piece);
        if (length >= destinationSize) {
            length = destinationSize - 1;
        }
        std::memcpy(destination, piece, length);
        destination[length] = '\0';
    }
    return close + 1;
}

// Only the last '*' seen is ever backtracked to, so "*.*" needs a dot in the name, "*"
// matches every name (the empty one too) and an empty pattern only the empty name.
bool MatchWildcard(std::string_view name, std::string_view pattern) {
    size_t n = 0;
    size_t p = 0;
    auto same = [&](size_t ni, size_t pi) {
        return pi < pattern.size() &&
               (pattern[pi] == '?' || LowerAscii(pattern[pi]) == LowerAscii(name[ni]));
    };
    while (n < name.size() && !(p < pattern.size() && pattern[p] == '*')) {
        if (!same(n, p)) {
            return false;
        }
        ++n;
        ++p;
    }
    size_t mark = 0;
    size_t restart = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            ++p;
            if (p == pattern.size()) {
                return true;
            }
            mark = p;
            restart = n + 1;
        } else if (same(n, p)) {
            ++n;
            ++p;
        } else {
            p = mark;
            n = restart;
            ++restart;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}
