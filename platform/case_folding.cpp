#include "platform/case_folding.h"

#include "platform/file_system.h"

namespace platform {

namespace {

char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The entry of folder spelt name: exactly if there is one, else the byte-wise first that
// differs from it only in ASCII case. The listing is sorted, so the first match found is
// the byte-wise first.
const CDiskEntry* MatchComponent(const CDirectoryListing& listing, std::string_view name) {
    if (const CDiskEntry* exact = FindEntry(listing.entries, name)) {
        return exact;
    }
    for (const CDiskEntry& entry : listing.entries) {
        if (EqualsIgnoringAsciiCase(entry.name, name)) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool FindPathIgnoringCase(CDiskInterface& disk, std::string_view path, std::string& onDisk) {
    const std::string full = GetFullPath(path);
    if (path.empty() || full.empty()) {
        return false;
    }
    if (disk.Stat(full).Exists()) {
        onDisk = full;
        return true;
    }
    // full is normalised: "/" then components separated by single slashes.
    std::string found;
    size_t start = 1;
    while (start < full.size()) {
        size_t end = full.find('/', start);
        const bool last = end == std::string::npos;
        if (last) {
            end = full.size();
        }
        const std::string_view name = std::string_view(full).substr(start, end - start);
        std::shared_ptr<const CDirectoryListing> listing =
            disk.List(found.empty() ? std::string_view("/") : std::string_view(found));
        const CDiskEntry* entry = listing->ok ? MatchComponent(*listing, name) : nullptr;
        const EFileKind wanted =
            last ? entry != nullptr ? entry->kind : EFileKind::kNone : EFileKind::kDirectory;
        if (entry == nullptr || entry->kind == EFileKind::kNone || entry->kind != wanted) {
            return false;
        }
        found += '/';
        found += entry->name;
        start = end + 1;
    }
    onDisk = found.empty() ? std::string("/") : found;
    return true;
}

}  // namespace platform
