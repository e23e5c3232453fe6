// Character classes of ASCII text that the engine's parsers share.
//
// Only plain ASCII is classed: bytes above 127 belong to no class, whatever the locale says.
// Not here: blank sets, which differ between file formats and stay with their readers.
#pragma once

namespace platform {

// The value of a hexadecimal digit of either case (also a decimal or octal one), or -1 for
// any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace platform
