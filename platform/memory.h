// Giving memory the program has freed back to the system, and reading what it holds.
//
// The allocator keeps freed blocks for later use, so after a large result is deleted the
// process would go on holding its peak. The desktop program calls this when it lets go of a
// result, so that closing or replacing a large one shows in the system's figures.
#pragma once

#include <string_view>

namespace platform {

// Returns the allocator's free pages to the system. True when any were returned; false when
// there was nothing to return or the allocator cannot do this.
bool ReleaseFreedMemory();

// A figure of this process's memory in kB as the system reports it ("VmRSS" now, "VmHWM" its
// peak), or -1 where it is not reported.
long ProcessMemoryKb(std::string_view field);

}  // namespace platform
