// Files on disk that could be what an include that was not found meant: every regular
// file below some folders (searched folders, include directories) whose name is the last
// component of one of the names. The Problems answers give them as hints beside the
// candidates the result itself holds.
//
// Folders are walked depth first in byte-wise name order, each directory once however many
// links lead to it, so the answer does not depend on the file system's order and a link
// cycle cannot make the walk endless. Unreadable folders are passed over.
#pragma once

#include <string>
#include <vector>

// The full paths found, byte-wise sorted, each once.
std::vector<std::string> FindFilesNamedLike(const std::vector<std::string>& folders,
                                            const std::vector<std::string>& names);
