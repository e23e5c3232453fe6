// A folder of the temporary directory ($TMPDIR, else /tmp) for one fuzz target's files, made
// on first use and removed with everything in it when the process exits. Header only: each
// target is a program of its own.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// The folder's path; stem names it ("fuzz_vsnet" gives $TMPDIR/fuzz_vsnet_XXXXXX). The first
// call's stem counts. The path lives in a static buffer, so that it outlives every
// destructor that runs at exit.
inline const char* FuzzWorkDirectory(const char* stem) {
    static char dir[4096];
    static const bool made = [stem] {
        const char* tmp = getenv("TMPDIR");
        const std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + stem + "_XXXXXX";
        if (pattern.size() >= sizeof dir) {
            abort();
        }
        std::memcpy(dir, pattern.c_str(), pattern.size() + 1);
        if (mkdtemp(dir) == nullptr) {
            abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        return true;
    }();
    (void)made;
    return dir;
}

// Writes bytes to path, replacing what was there. False when the file cannot be written.
inline bool WriteFuzzFile(const std::string& path, std::string_view bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}
