#include "scan/reduction_cache.h"

#include "platform/disk_interface.h"
#include "scan/char_source.h"

const CReductionCache::CEntry& CReductionCache::Get(platform::CDiskInterface& disk,
                                                    const std::string& systemPath) {
    // Read and reduced without a lock, so other files go on meanwhile.
    auto reduce = [&](CReduced& reduced) {
        CEntry& entry = reduced.entry;
        CMappedFileCharSource source;
        entry.openResult = source.Open(disk, systemPath.c_str(), &entry.error);
        if (entry.openResult == 0) {
            if (m_internNames) {
                ReduceBytes(source.Cursor(), source.End(), m_names, entry.file);
            } else {
                ReduceBytes(source.Cursor(), source.End(), entry.file);
            }
        }
        reduced.reduced.store(true, std::memory_order_release);
    };
    return m_files.Get(systemPath, reduce).entry;
}

bool CReductionCache::TakeOrClaim(const std::string& systemPath, CEntry& out) {
    // A reduction under way is waited for; none begun is prevented.
    CReduced& reduced = m_files.Get(systemPath, [](CReduced&) {});
    if (!reduced.reduced.exchange(false, std::memory_order_acq_rel)) {
        return false;
    }
    out = std::move(reduced.entry);
    reduced.entry = CEntry();
    return true;
}
