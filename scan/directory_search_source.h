// The search source of the Directory page: files matching masks in directories.
//
// Every (directory, mask) pair is one file search, taken directory by directory and, within
// a directory, mask by mask; every entry a search returns is one top-level file, directories
// included (the mask "*.*" also yields "." and ".."), and a file matching two masks comes
// twice. With recursion the directories searched are the given ones, then for each given
// directory the block of its direct subdirectories followed depth first by the blocks of
// theirs. An empty mask list yields no files. Every file is handed out with the same
// include directories and no definitions.
//
// A subdirectory that is the same directory as one of its ancestors (a symbolic link back
// up the tree) is not searched again, so link cycles cannot make the walk endless. Within
// the walk below one given directory, symbolic links lead to each directory once: a second
// link to a directory an earlier link led to is left out, so links across a tree cannot make
// the walk exponential. Real subdirectories are always searched.
//
// The disk is the scanner's (one snapshot per search): each folder is listed once and every
// mask is matched against that listing. A folder that exists but cannot be listed (no
// permission, a path longer than the system takes) is reported as unreadable through the
// scanner; a folder that does not exist just yields nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/directory.h"
#include "scan/search_job.h"

namespace platform {
class CCachedDisk;
}

class CDirectorySearchSource : public CSearchSource {
public:
    CDirectorySearchSource();
    ~CDirectorySearchSource() override;
    CDirectorySearchSource(const CDirectorySearchSource&) = delete;
    CDirectorySearchSource& operator=(const CDirectorySearchSource&) = delete;

    // Called on the user-interface thread before a run. The texts are ';'-separated lists.
    // An include entry "%NAME" stands for the directories in the environment variable NAME
    // (split at ';' and ':'); an unset variable adds nothing.
    void Setup(std::string_view directoriesText, std::string_view masksText,
               std::string_view includeDirectoriesText, bool recurse);

    // Builds the list of directories to search; with recursion it walks the subdirectories
    // and gives up early when the stop event is set.
    void Begin(CStopEvent* stopEvent, CFileScanner* scanner) override;

    // The full path of the next matching entry, after configuring the scanner for it.
    bool GetNextFile(std::string& path) override;

    // Appends every subdirectory below directory to list: its direct subdirectories as one
    // block, then each of theirs in the same way, depth first. Stops at once, appending
    // nothing more, when the stop event is set.
    void CollectSubdirectories(const std::string& directory, std::vector<std::string>& list);

    const std::vector<std::string>& GetExpandedDirectories() const { return m_expandedDirs; }
    const CPreprocessorSettings& GetSettings() const { return m_settings; }

private:
    struct CIdentityHash {
        size_t operator()(const platform::CFileIdentity& identity) const {
            return std::hash<uint64_t>()(identity.inode * 31 + identity.device);
        }
    };
    using CIdentitySet = std::unordered_set<platform::CFileIdentity, CIdentityHash>;

    bool StopRequested() const;
    platform::CCachedDisk& Disk();
    bool Identify(const std::string& path, platform::CFileIdentity& identity);
    bool FindMatching(const std::string& pattern, std::vector<platform::CDirectoryEntry>& entries);
    bool ReadSubdirectories(const std::string& directory,
                            const std::vector<platform::CFileIdentity>& ancestors,
                            CIdentitySet& linkTargets, std::vector<std::string>& subdirectories);
    void AdvancePair();

    // The disk of the run: the scanner's, or without a scanner one of this source's own,
    // made fresh by every Begin.
    platform::CCachedDisk* m_disk = nullptr;
    std::unique_ptr<platform::CCachedDisk> m_ownDisk;

    std::vector<std::string> m_directories;
    std::vector<std::string> m_masks;
    CPreprocessorSettings m_settings;
    bool m_recurse = false;
    int m_directoryIndex = -1;  // -1 before the first GetNextFile of a run
    int m_maskIndex = 0;
    bool m_needSearch = true;  // the next (directory, mask) search must be started
    std::vector<std::string> m_expandedDirs;
    // The current file search: its entries and the next one to hand out.
    std::vector<platform::CDirectoryEntry> m_found;
    size_t m_foundIndex = 0;
};
