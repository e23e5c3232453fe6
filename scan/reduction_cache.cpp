#include "scan/reduction_cache.h"

#include "platform/disk_interface.h"
#include "scan/char_source.h"

const CReductionCache::CEntry& CReductionCache::Get(platform::CDiskInterface& disk,
                                                    const std::string& systemPath) {
    // Read and reduced without a lock, so other files go on meanwhile.
    return m_files.Get(systemPath, [&](CEntry& entry) {
        CMappedFileCharSource source;
        entry.openResult = source.Open(disk, systemPath.c_str(), &entry.error);
        if (entry.openResult == 0) {
            ReduceSource(source.Bytes(), m_names, entry.file);
        }
        // A file read in pieces that fails on the way is as unreadable as one read whole.
        if (entry.openResult == 0 && source.Pieces() != nullptr &&
            !source.Pieces()->Failure().empty()) {
            entry.openResult = 102;
            entry.error = source.Pieces()->Failure();
            entry.file = CReducedFile();
        }
    });
}
