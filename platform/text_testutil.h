// Text that tests build fixtures from: the same fixture in other encodings, and names joined
// from texts and numbers.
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

// The pieces, texts and integers, in one string: Concat("h", 3, ".h") gives "h3.h". Built by
// appending: GCC 12 at -O3 misreads `"h" + std::to_string(3)` as an overlapping copy and warns.
inline void AppendPiece(std::string& out, std::string_view text) {
    out += text;
}
inline void AppendPiece(std::string& out, long long n) {
    out += std::to_string(n);
}
template <typename... Pieces>
std::string Concat(const Pieces&... pieces) {
    std::string out;
    (AppendPiece(out, pieces), ...);
    return out;
}
