// Text transformations that tests use to write the same fixture in other encodings.
#pragma once

#include <string>
#include <string_view>

// text with each line feed written as CR LF.
inline std::string WithCrLf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// ASCII text as UTF-16 little-endian behind a byte-order mark.
inline std::string Utf16LeWithBom(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}
