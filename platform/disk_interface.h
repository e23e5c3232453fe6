// The file system as the search sees it: stat a path, list a folder, read a file.
//
// The scanner, the directory walk and the letter-case lookup reach the disk only through
// CDiskInterface, so a search can put its caches in front of the real disk (CCachedDisk)
// and tests can run on an in-memory tree that counts every call (CMemoryDisk). Paths are
// taken as the rest of the program writes them: '\' counts as '/', and a relative path is
// relative to the process's current directory. Failures come back as results with the
// system's error text; nothing here throws or prints.
//
// Not here: path arithmetic (platform/file_system.h) and mask matching
// (platform/directory.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class EFileKind {
    kNone,       // nothing there, or it cannot be stat'ed (see the error text)
    kRegular,    // a file that can be read
    kDirectory,  // a folder
    kOther,      // a FIFO, a device or a socket: never opened for reading
};

// What stat says about a path, links followed.
struct CFileStatus {
    EFileKind kind = EFileKind::kNone;
    std::string error;     // the system's text when kind is kNone, else empty
    bool missing = false;  // kNone because nothing is there (not for lack of permission)
    uint64_t device = 0;
    uint64_t inode = 0;  // with device: tells two paths to one folder apart from two folders

    bool Exists() const { return kind != EFileKind::kNone; }
};

// One entry of a folder listing. The kind follows symbolic links; a dangling link, or an
// entry whose kind cannot be read, is kNone.
struct CDiskEntry {
    std::string name;
    EFileKind kind = EFileKind::kNone;
    bool isLink = false;  // the entry itself is a symbolic link
};

// A whole folder listing as ListDirectory gives it, shared read-only by whoever asked.
struct CDirectoryListing {
    bool ok = false;
    std::string error;                // why the folder could not be read, when !ok
    bool missing = false;             // !ok because there is no such folder
    std::vector<CDiskEntry> entries;  // sorted by name
};

// A file opened for reading, read front to back in pieces of the caller's size, so that a
// reader can bound its memory whatever the file's size.
class CDiskFile {
public:
    virtual ~CDiskFile() = default;
    // Up to size bytes into buffer: the count read, 0 at the end of the file, -1 on a read
    // error. A file that shrinks while it is read just ends early.
    virtual int64_t Read(char* buffer, size_t size) = 0;
    // The file's size when it was opened; a hint, since the file may change afterwards.
    virtual uint64_t SizeHint() const = 0;
};

class CDiskInterface {
public:
    virtual ~CDiskInterface() = default;

    virtual CFileStatus Stat(std::string_view path) = 0;

    // Every entry of the folder, "." and ".." included, in byte-wise order of their names.
    // False with error set (entries empty) when the folder cannot be read; missing tells
    // that there is no such folder at all.
    virtual bool ListDirectory(std::string_view path, std::vector<CDiskEntry>& entries,
                               std::string& error, bool& missing) = 0;

    // The same listing, shared: a caching disk hands out the one it holds instead of a copy.
    virtual std::shared_ptr<const CDirectoryListing> List(std::string_view path);

    // Opens a regular file. Null with error set when it does not exist, is not a regular
    // file or cannot be opened; a FIFO or a device is refused without being waited for.
    virtual std::unique_ptr<CDiskFile> OpenFile(std::string_view path, std::string& error) = 0;
};

// The host's file system, with no caching. One instance serves every thread.
class CRealDiskInterface final : public CDiskInterface {
public:
    CFileStatus Stat(std::string_view path) override;
    bool ListDirectory(std::string_view path, std::vector<CDiskEntry>& entries, std::string& error,
                       bool& missing) override;
    std::unique_ptr<CDiskFile> OpenFile(std::string_view path, std::string& error) override;
};

// The process's one real disk.
CDiskInterface& RealDisk();

// Reads the whole file in pieces into bytes (replaced). False with error set when it cannot
// be opened or read, or does not fit in memory.
bool ReadWholeFile(CDiskInterface& disk, std::string_view path, std::string& bytes,
                   std::string& error);

// The entry of a listing with exactly that name, or null. entries must be sorted by name,
// as ListDirectory gives them.
const CDiskEntry* FindEntry(const std::vector<CDiskEntry>& entries, std::string_view name);

}  // namespace platform
