// Test helpers that write the expected text of a results file piece by piece, laid out as
// the writer lays it out: three blanks of indent per level, one attribute a line. Header
// only, so that any test of the engine or of the command line can build expectations with it.
//
// Not here: the document head and tail, which every test spells out for itself.
#pragma once

#include <string>

// The opening of one File element at depth (1 for a top-level file). name is written between
// double quotes as given, so any escaping is the caller's.
inline std::string OpenFileElement(int depth, const std::string& name, int found, int multiple,
                                   int lines, int included) {
    const std::string outer(static_cast<size_t>(depth) * 3, ' ');
    const std::string inner(static_cast<size_t>(depth + 1) * 3, ' ');
    return outer + "<File\n" + inner + "Name=\"" + name + "\"\n" + inner + "Found=\"" +
           std::to_string(found) + "\"\n" + inner + "Multiple=\"" + std::to_string(multiple) +
           "\"\n" + inner + "Lines=\"" + std::to_string(lines) + "\"\n" + inner +
           "IncludedFiles=\"" + std::to_string(included) + "\">\n";
}

// The end tag of a File element opened at depth.
inline std::string CloseFileElement(int depth) {
    return std::string(static_cast<size_t>(depth) * 3, ' ') + "</File>\n";
}
