/*
 * Wraps two services of the host, the glibc heap trim and the status file in /proc, each with a
 * plain answer where the service is absent.
 */
#include "platform/memory.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc
#include <fstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

bool ReleaseFreedMemory() {
#if defined(__GLIBC__)
    return ::malloc_trim(0) == 1;
#else
    return false;
#endif
}

long ProcessMemoryKb(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Requiring the colon makes "VmRSS" match only its own line and not a longer name; strtol
        // then skips the blanks and stops before the unit.
        if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 &&
            line[field.size()] == ':') {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

}  // namespace platform
