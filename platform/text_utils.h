// Stateless text and path helpers shared by the directory search, the workspace readers and
// the standard-include-directory lookup.
//
// They live at the bottom layer because directory enumeration matches file masks with
// MatchWildcard and the directory search splits its texts with SplitList.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Appends the non-empty pieces of text, cut at any character of delimiters, to list (never
// cleared). Blanks (0x20 only) before a piece are skipped; trailing blanks stay.
void SplitList(std::string_view text, std::string_view delimiters, std::vector<std::string>& list);

// baseDir (ending with a separator) followed directly by path, made absolute and normalised
// with '/' separators. A path with a drive designator ("C:...") comes back unchanged; a base
// directory with one keeps it and is normalised without the current directory
// ("C:\proj\" and ".\a.cpp" give "C:/proj/a.cpp"). Text of any length is kept whole.
// Returns an empty string when normalisation fails.
std::string MakeAbsolutePath(std::string_view baseDir, std::string_view path);

// Finds the first piece of text between two quote characters and cuts it off by writing a
// NUL over the closing quote. With a null destination, returns the piece; otherwise copies
// the piece into destination (destinationSize bytes, always terminated) and returns the
// position after the closing quote. Without two quotes, returns text and leaves destination
// untouched.
char* ExtractQuoted(char* destination, size_t destinationSize, char* text, char quote);

// '*' matches any run of bytes, '?' exactly one; other bytes match without regard to the case
// of ASCII letters.
bool MatchWildcard(std::string_view name, std::string_view pattern);
