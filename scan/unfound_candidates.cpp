/*
 * Walks folder trees with an explicit stack and collects the files whose name equals the last
 * component of a wanted name. Names are reduced to a set first, folders are recognised by file
 * identity, not path, and an ordered set sorts the results and drops repeats.
 */
#include "scan/unfound_candidates.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "platform/directory.h"

namespace {

// Either slash separates: "sys\types.h" gives "types.h". A name ending in a slash gives an empty
// string, which the caller drops.
std::string LastComponent(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

struct CIdentityHash {
    size_t operator()(const platform::CFileIdentity& identity) const {
        return std::hash<uint64_t>()(identity.inode * 31 + identity.device);
    }
};

}  // namespace

std::vector<std::string> FindFilesNamedLike(const std::vector<std::string>& folders,
                                            const std::vector<std::string>& names) {
    std::unordered_set<std::string> wanted;
    for (const std::string& name : names) {
        const std::string last = LastComponent(name);
        if (!last.empty() && last != "." && last != "..") {
            wanted.insert(last);
        }
    }
    std::set<std::string> found;
    if (wanted.empty()) {
        return {};
    }
    std::unordered_set<platform::CFileIdentity, CIdentityHash> walked;
    // Reversed because the stack is popped from its back: the first folder given is walked first.
    std::vector<std::string> pending(folders.rbegin(), folders.rend());
    std::vector<platform::CDirectoryEntry> entries;
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        platform::CFileIdentity identity;
        if (folder.empty() || !platform::GetFileIdentity(folder, identity) ||
            !walked.insert(identity).second || !platform::ListDirectory(folder, "*", entries)) {
            continue;
        }
        const size_t firstSubfolder = pending.size();
        for (const platform::CDirectoryEntry& entry : entries) {
            if (entry.name == "." || entry.name == "..") {
                continue;
            }
            if (entry.isDirectory) {
                pending.push_back(entry.fullPath);
            } else if (wanted.count(entry.name) != 0) {
                found.insert(entry.fullPath);
            }
        }
        // Only this folder's children are turned round: a, b, c becomes c, b, a, so a is popped
        // next.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(firstSubfolder), pending.end());
    }
    return std::vector<std::string>(found.begin(), found.end());
}
