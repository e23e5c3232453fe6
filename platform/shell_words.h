// Splitting a command line into words as a POSIX shell would, without running one.
//
// Handles blanks, single quotes, double quotes and backslashes; nothing is expanded ($, `,
// globs and ~ stay as written), so a command taken from a file can never do more than name
// a program and its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Appends the words of text to words. Blanks, tabs and line ends separate words; '' and ""
// give an empty word; a backslash outside quotes keeps the next byte (a backslash before a
// line end joins the lines); inside double quotes it escapes only $ ` " \ and a line end.
// Returns false when a quote is not closed or text ends in a lone backslash: the words up to
// there are still appended, the unfinished one included.
bool SplitShellWords(std::string_view text, std::vector<std::string>& words);
