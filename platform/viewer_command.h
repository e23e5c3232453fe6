// The command that opens a file of the results in the user's own viewer, and starting it.
//
// The command text is split into words as a POSIX shell splits them, but no shell ever runs:
// blanks separate words; '...' keeps everything in it; "..." keeps everything but a '\'
// before '$', '`', '"', '\' or a line end; a '\' outside quotes keeps the next character.
// Nothing is expanded ($, ~, globs) and | ; & < > are plain characters. In every word after
// the first, "%f" stands for the file's path, "%l" for the line of the include that named
// it and "%%" for '%'; a command without "%f" gets the path as its last argument.
//
//   emacsclient -n +%l "%f"   ->   {"emacsclient", "-n", "+12", "/src/a b.h"}
//
// Starting is detached and direct: the arguments reach the program byte for byte, one word
// each, and the program outlives us. Not here: which file to open (the view decides), the
// associated program of the desktop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits text into words. False, with words emptied, when a quote is left open or the text
// ends in a lone '\'.
[[nodiscard]] bool SplitCommandLine(std::string_view text, std::vector<std::string>& words);

// word as one word of a command line: unchanged when it holds only characters that splitting
// keeps as they are, else in single quotes (a quote in it written '\'').
std::string QuoteCommandWord(std::string_view word);

// The program and arguments that open path at line with command. A command text that as a
// whole names an executable file is that program alone (a path with blanks chosen with
// "..." and stored unquoted). False, with argv emptied, when the command has no words or
// cannot be split.
[[nodiscard]] bool BuildViewerArguments(std::string_view command, const std::string& path, int line,
                                        std::vector<std::string>& argv);

// Starts argv[0] (looked up in PATH when it holds no '/') with argv, in a session of its own,
// without waiting for it. Ignored signals and the signal mask are reset for it. False when
// the program cannot be found or started.
[[nodiscard]] bool StartDetachedProcess(const std::vector<std::string>& argv);

}  // namespace platform
