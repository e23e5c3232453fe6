/*
 * Looks up one variable with getenv and copies its text out, turning down impossible names first.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace platform {

bool GetEnvironmentVariable(std::string_view name, std::string& value) {
    // A zero byte would end the C string early, so "A\0B" would wrongly find A.
    if (name.empty() || name.find('=') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return false;
    }
    const char* found = std::getenv(std::string(name).c_str());
    if (found == nullptr) {
        return false;
    }
    value = found;
    return true;
}

}  // namespace platform
