// Finding a path the way a file system that ignores letter case would.
//
// Projects written on Windows name their files in whatever case the author typed
// ("Src\Main\App.CPP" for src/main/app.cpp). When such a path does not exist as written,
// it is looked up again one component at a time: each component is matched against the
// listing of the folder found so far, first exactly and otherwise ignoring ASCII case;
// where several entries differ only in case, the byte-wise first wins, so the answer never
// depends on the order a folder is read in. "." and ".." are taken lexically, as in every
// path of this program. Only ASCII letters fold: other bytes must match exactly.
//
// Pass a CCachedDisk (or call its FindIgnoringCase) so that a folder is listed once per
// search, not once per lookup.
#pragma once

#include <string>
#include <string_view>

#include "platform/disk_interface.h"

namespace platform {

// True when path exists as written or in other letter case; onDisk then receives the full,
// normalised path with every component spelt as it is on disk. False (onDisk untouched)
// when no such path exists or a folder on the way cannot be listed.
bool FindPathIgnoringCase(CDiskInterface& disk, std::string_view path, std::string& onDisk);

// True when a and b are equal once ASCII letters are folded to one case.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace platform
