/*
 * Hands out, one path at a time, the entries that match the masks in the given directories. Setup
 * splits the texts and rewinds the position, Begin builds the list of directories to search, and
 * GetNextFile then gives one path per call until it returns false. Begin does not rewind, so every
 * run needs Setup first. The recursive walk and the file searches both go through FindMatching and
 * the one disk of the run, so they share its folder listings.
 */
#include "scan/directory_search_source.h"

#include <algorithm>
#include <utility>

#include "platform/cached_disk.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/stop_event.h"
#include "platform/text_utils.h"
#include "scan/file_scanner.h"

namespace {

// "dir" and "dir/" give the same pattern; a typed backslash counts as a separator too.
std::string JoinPattern(const std::string& directory, const std::string& mask) {
    if (!directory.empty() && platform::IsSeparator(directory.back())) {
        return directory + mask;
    }
    return directory + "/" + mask;
}

bool IsDotEntry(const std::string& name) {
    return name == "." || name == "..";
}

}  // namespace

// Constructor and destructor are defined here because the header only declares CCachedDisk, and
// the unique_ptr to it needs the complete type to delete it.
CDirectorySearchSource::CDirectorySearchSource() = default;

CDirectorySearchSource::~CDirectorySearchSource() = default;

void CDirectorySearchSource::Setup(std::string_view directoriesText, std::string_view masksText,
                                   std::string_view includeDirectoriesText, bool recurse) {
    m_recurse = recurse;
    m_directoryIndex = -1;
    m_maskIndex = 0;
    m_needSearch = false;
    m_directories.clear();
    m_masks.clear();
    m_settings.Clear();
    m_found.clear();
    m_foundIndex = 0;

    SplitList(directoriesText, ";", m_directories);
    SplitList(masksText, ";", m_masks);
    std::vector<std::string> entries;
    SplitList(includeDirectoriesText, ";", entries);
    for (std::string& entry : entries) {
        // front() needs a non-empty entry, so this counts on SplitList giving no empty ones.
        if (entry.front() != '%') {
            m_settings.includeDirs.push_back(std::move(entry));
            continue;
        }
        std::string value;
        // With INC set to "/a:/b;/c", the entry "%INC" gives /a, /b and /c.
        if (platform::GetEnvironmentVariable(std::string_view(entry).substr(1), value)) {
            SplitList(value, ";:", m_settings.includeDirs);
        }
    }
}

void CDirectorySearchSource::Begin(CStopEvent* stopEvent, CFileScanner* scanner) {
    CSearchSource::Begin(stopEvent, scanner);
    m_ownDisk.reset();
    m_disk = nullptr;
    m_expandedDirs = m_directories;
    if (!m_recurse) {
        return;
    }
    // Walks the given directories, not m_expandedDirs, which grows during the loop. For /t and /u
    // the list becomes /t, /u, all found below /t, then all found below /u.
    for (const std::string& directory : m_directories) {
        CollectSubdirectories(directory, m_expandedDirs);
        if (StopRequested()) {
            return;
        }
    }
}

bool CDirectorySearchSource::StopRequested() const {
    return m_stopEvent != nullptr && m_stopEvent->IsSet();
}

platform::CCachedDisk& CDirectorySearchSource::Disk() {
    if (m_disk == nullptr) {
        if (m_scanner != nullptr) {
            m_disk = &m_scanner->GetDisk();
        } else {
            m_ownDisk = std::make_unique<platform::CCachedDisk>(platform::RealDisk());
            m_disk = m_ownDisk.get();
        }
    }
    return *m_disk;
}

// On failure identity keeps the value it had, which CollectSubdirectories relies on for
// directories whose status cannot be read.
bool CDirectorySearchSource::Identify(const std::string& path, platform::CFileIdentity& identity) {
    const platform::CFileStatus status = Disk().Stat(path);
    if (!status.Exists()) {
        return false;
    }
    identity.device = status.device;
    identity.inode = status.inode;
    return true;
}

// A file finder's search: the pattern's folder up to its last separator, listed once per
// run, and the entries whose names match the mask after it. False when nothing matches.
bool CDirectorySearchSource::FindMatching(const std::string& pattern,
                                          std::vector<platform::CDirectoryEntry>& entries) {
    entries.clear();
    const size_t split = platform::DirectoryPrefixLength(pattern);
    const std::string_view mask = std::string_view(pattern).substr(split);
    const std::string directory = platform::GetFullPath(pattern.substr(0, split));
    if (directory.empty()) {
        return false;
    }
    std::shared_ptr<const platform::CDirectoryListing> listing = Disk().List(directory);
    if (!listing->ok) {
        // Every mask tried on a folder comes through here, so a folder that cannot be listed is
        // passed to the scanner again for each mask.
        if (!listing->missing && m_scanner != nullptr) {
            m_scanner->ReportUnreadable(directory, listing->error);
        }
        return false;
    }
    // The root already ends in a separator; without the test its entries would come out as
    // "//a.c".
    const std::string prefix = directory.back() == '/' ? directory : directory + '/';
    for (const platform::CDiskEntry& entry : listing->entries) {
        if (!platform::MatchFileMask(entry.name, mask)) {
            continue;
        }
        platform::CDirectoryEntry found;
        found.name = entry.name;
        found.fullPath = prefix + entry.name;
        found.isDirectory = entry.kind == platform::EFileKind::kDirectory;
        found.isLink = entry.isLink;
        entries.push_back(std::move(found));
    }
    return !entries.empty();
}

// The subdirectories of directory in listing order, leaving out any that is one of the
// ancestors, and any symbolic link to a directory that an earlier link of this walk already
// led to (linkTargets). False when a stop was requested: then nothing of this directory
// counts.
bool CDirectorySearchSource::ReadSubdirectories(
    const std::string& directory, const std::vector<platform::CFileIdentity>& ancestors,
    CIdentitySet& linkTargets, std::vector<std::string>& subdirectories) {
    subdirectories.clear();
    std::vector<platform::CDirectoryEntry> entries;
    FindMatching(JoinPattern(directory, "*.*"), entries);
    for (const platform::CDirectoryEntry& entry : entries) {
        if (StopRequested()) {
            subdirectories.clear();
            return false;
        }
        if (!entry.isDirectory || IsDotEntry(entry.name)) {
            continue;
        }
        platform::CFileIdentity identity;
        if (!Identify(entry.fullPath, identity)) {
            subdirectories.push_back(entry.fullPath);  // cannot be told apart: kept
            continue;
        }
        // The ancestors include directory itself. If /t/s holds a link to /t, the chain is /t,
        // /t/s and the link is left out, which ends the cycle.
        if (std::find(ancestors.begin(), ancestors.end(), identity) != ancestors.end()) {
            continue;
        }
        // Only links enter the set, since && stops at a real directory. Of two links to /x the
        // first is kept and the second insert fails; /x itself, met as a real directory, is still
        // searched.
        if (entry.isLink && !linkTargets.insert(identity).second) {
            continue;
        }
        subdirectories.push_back(entry.fullPath);
    }
    return true;
}

// Depth first with an explicit stack, so a deep tree cannot exhaust the worker's stack.
void CDirectorySearchSource::CollectSubdirectories(const std::string& directory,
                                                   std::vector<std::string>& list) {
    struct CLevel {
        std::vector<std::string> subdirectories;
        size_t next = 0;
    };
    // chain[i] is the directory that stack[i] lists; an unreadable identity stays zero.
    std::vector<platform::CFileIdentity> chain(1);
    Identify(directory, chain[0]);
    CIdentitySet linkTargets;
    std::vector<CLevel> stack(1);
    if (!ReadSubdirectories(directory, chain, linkTargets, stack[0].subdirectories)) {
        return;
    }
    // A whole block goes in before any of its members is opened: with s and v below /t and u below
    // s, the list gets /t/s, /t/v, /t/s/u.
    list.insert(list.end(), stack[0].subdirectories.begin(), stack[0].subdirectories.end());
    while (!stack.empty()) {
        // Taken anew each round, because the push_back below can move the levels and leave an
        // older reference dangling.
        CLevel& top = stack.back();
        if (top.next == top.subdirectories.size()) {
            // Both are popped together to keep chain[i] matched to stack[i].
            stack.pop_back();
            chain.pop_back();
            continue;
        }
        const std::string subdirectory = top.subdirectories[top.next++];
        platform::CFileIdentity identity;
        Identify(subdirectory, identity);
        // Pushed before the read, so that a link from subdirectory to itself counts as a link to
        // an ancestor.
        chain.push_back(identity);
        CLevel child;
        if (!ReadSubdirectories(subdirectory, chain, linkTargets, child.subdirectories)) {
            return;
        }
        list.insert(list.end(), child.subdirectories.begin(), child.subdirectories.end());
        stack.push_back(std::move(child));
    }
}

// The mask index turns fastest: with two masks the pairs run (0,0), (0,1), (1,0), (1,1).
void CDirectorySearchSource::AdvancePair() {
    ++m_maskIndex;
    if (m_maskIndex >= static_cast<int>(m_masks.size())) {
        m_maskIndex = 0;
        ++m_directoryIndex;
    }
}

bool CDirectorySearchSource::GetNextFile(std::string& path) {
    if (m_directoryIndex == -1) {
        m_directoryIndex = 0;
        m_needSearch = true;
    }
    // Without masks m_masks[0] below would be out of range; the index is put at the end, so later
    // calls give false too.
    if (m_masks.empty()) {
        m_directoryIndex = static_cast<int>(m_expandedDirs.size());
        return false;
    }
    // Pairs without matches are passed over, so when the loop ends m_found holds at least one
    // entry not yet given.
    while (m_needSearch) {
        if (m_directoryIndex >= static_cast<int>(m_expandedDirs.size())) {
            return false;
        }
        std::string pattern = JoinPattern(m_expandedDirs[m_directoryIndex], m_masks[m_maskIndex]);
        if (FindMatching(pattern, m_found)) {
            m_foundIndex = 0;
            m_needSearch = false;
        } else {
            AdvancePair();
        }
    }
    path = m_found[m_foundIndex++].fullPath;
    // That was the search's last entry, so the next call has to start with the next pair.
    if (m_foundIndex == m_found.size()) {
        AdvancePair();
        m_needSearch = true;
    }
    if (m_scanner != nullptr) {
        m_scanner->Configure(m_settings);
    }
    return true;
}
