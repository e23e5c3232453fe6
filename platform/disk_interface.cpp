/*
 * Implements the disk interface on POSIX calls and adds two helpers that work on its results: one
 * reads a whole file through any disk, the other searches a sorted listing. Failures come back as
 * a result value with the system's error text, and stats and listings also tell a missing path
 * from one that could not be read. An opened file owns its descriptor and closes it when
 * destroyed.
 */
#include "platform/disk_interface.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/file_system.h"

namespace platform {

namespace {

std::string ErrorText(int error) {
    return std::strerror(error);
}

// Nothing there, as opposed to something that may not be looked at.
bool IsMissing(int error) {
    // ENOTDIR counts as missing too: in "a.c/x", where a.c is a regular file, nothing can exist
    // under that name. Other errors, such as EACCES, leave open whether the path exists.
    return error == ENOENT || error == ENOTDIR;
}

EFileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return EFileKind::kRegular;
    }
    if (S_ISDIR(mode)) {
        return EFileKind::kDirectory;
    }
    return EFileKind::kOther;
}

// "" lists the current directory, as a pattern without a folder does.
std::string SystemPathOrDot(std::string_view path) {
    return path.empty() ? std::string(".") : ToSystemPath(path);
}

EFileKind EntryKind(DIR* dir, const dirent* entry, bool& isLink) {
    isLink = entry->d_type == DT_LNK;
    // The type from readdir saves a stat for each plain entry. Links and unknown types go on to
    // the calls below; sockets, FIFOs and devices are kOther at once.
    switch (entry->d_type) {
        case DT_REG:
            return EFileKind::kRegular;
        case DT_DIR:
            return EFileKind::kDirectory;
        case DT_LNK:
        case DT_UNKNOWN:
            break;
        default:
            return EFileKind::kOther;
    }
    struct stat st;
    // Some file systems do not report a type. The entry itself is examined first, so that a link
    // is flagged before the next call follows it.
    if (entry->d_type == DT_UNKNOWN &&
        ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        isLink = S_ISLNK(st.st_mode);
        if (!isLink) {
            return KindOf(st.st_mode);
        }
    }
    // Follows the link, so the kind is that of its target. A dangling link gives kNone but stays
    // in the listing with isLink set.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0) {
        return EFileKind::kNone;
    }
    return KindOf(st.st_mode);
}

class CRealDiskFile final : public CDiskFile {
public:
    CRealDiskFile(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    ~CRealDiskFile() override { ::close(m_fd); }
    CRealDiskFile(const CRealDiskFile&) = delete;
    CRealDiskFile& operator=(const CRealDiskFile&) = delete;

    int64_t Read(char* buffer, size_t size) override {
        // A read interrupted by a signal before any data arrived is repeated. Zero is returned as
        // it is and means the end of the file.
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, size);
            if (n >= 0) {
                return static_cast<int64_t>(n);
            }
            if (errno != EINTR) {
                return -1;
            }
        }
    }
    uint64_t SizeHint() const override { return m_size; }

private:
    int m_fd;
    uint64_t m_size;
};

}  // namespace

// Wraps ListDirectory for disks that keep no listings. CCachedDisk overrides this and has its
// ListDirectory call List, the other way round.
std::shared_ptr<const CDirectoryListing> CDiskInterface::List(std::string_view path) {
    auto listing = std::make_shared<CDirectoryListing>();
    listing->ok = ListDirectory(path, listing->entries, listing->error, listing->missing);
    return listing;
}

CFileStatus CRealDiskInterface::Stat(std::string_view path) {
    CFileStatus status;
    if (path.empty()) {
        status.missing = true;
        status.error = ErrorText(ENOENT);
        return status;
    }
    struct stat st;
    if (::stat(ToSystemPath(path).c_str(), &st) != 0) {
        status.missing = IsMissing(errno);
        status.error = ErrorText(errno);
        return status;
    }
    status.kind = KindOf(st.st_mode);
    status.device = static_cast<uint64_t>(st.st_dev);
    status.inode = static_cast<uint64_t>(st.st_ino);
    return status;
}

bool CRealDiskInterface::ListDirectory(std::string_view path, std::vector<CDiskEntry>& entries,
                                       std::string& error, bool& missing) {
    entries.clear();
    missing = false;
    DIR* dir = ::opendir(SystemPathOrDot(path).c_str());
    if (dir == nullptr) {
        missing = IsMissing(errno);
        error = ErrorText(errno);
        return false;
    }
    // readdir returns null both at the end and on an error, and errno alone tells them apart. It
    // is cleared again after each entry because the stat calls in EntryKind may set it.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        CDiskEntry found;
        found.name = entry->d_name;
        found.kind = EntryKind(dir, entry, found.isLink);
        entries.push_back(std::move(found));
        errno = 0;
    }
    // Saved before closedir, which may change errno.
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        // A listing cut short is dropped, so that absent names are not taken for missing files.
        entries.clear();
        error = ErrorText(readError);
        return false;
    }
    // FindEntry does a binary search and relies on this order.
    std::sort(entries.begin(), entries.end(),
              [](const CDiskEntry& a, const CDiskEntry& b) { return a.name < b.name; });
    return true;
}

std::unique_ptr<CDiskFile> CRealDiskInterface::OpenFile(std::string_view path, std::string& error) {
    if (path.empty()) {
        error = ErrorText(ENOENT);
        return nullptr;
    }
    // O_NONBLOCK keeps a FIFO from hanging the open; it changes nothing for regular files,
    // and anything else is refused before a byte is read.
    const int fd = ::open(ToSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = ErrorText(errno);
        return nullptr;
    }
    // Examines the open descriptor, not the path, so the check applies to the very file that will
    // be read even if the path is replaced meanwhile.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = ErrorText(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? "Is a directory" : "Not a regular file";
        ::close(fd);
        return nullptr;
    }
    auto file = std::unique_ptr<CDiskFile>(
        new (std::nothrow) CRealDiskFile(fd, static_cast<uint64_t>(st.st_size)));
    // With no object to own it, the descriptor has to be closed here.
    if (file == nullptr) {
        ::close(fd);
        error = ErrorText(ENOMEM);
    }
    return file;
}

CDiskInterface& RealDisk() {
    static CRealDiskInterface disk;
    return disk;
}

bool ReadWholeFile(CDiskInterface& disk, std::string_view path, std::string& bytes,
                   std::string& error) {
    bytes.clear();
    std::unique_ptr<CDiskFile> file = disk.OpenFile(path, error);
    if (file == nullptr) {
        return false;
    }
    constexpr size_t kPiece = 64 * 1024;
    try {
        // The size just saves reallocations. The loop reads until a read returns zero, so a file
        // that has grown or shrunk since it was opened is still read to its end.
        bytes.reserve(static_cast<size_t>(file->SizeHint()));
        for (;;) {
            const size_t old = bytes.size();
            bytes.resize(old + kPiece);
            const int64_t n = file->Read(bytes.data() + old, kPiece);
            if (n < 0) {
                error = ErrorText(errno);
                bytes.clear();
                return false;
            }
            // Cuts off the part of the piece that was not filled. With full reads, 100000 bytes
            // arrive as 65536 and 34464, and a third read returns 0, leaving exactly 100000.
            bytes.resize(old + static_cast<size_t>(n));
            if (n == 0) {
                return true;
            }
        }
    } catch (const std::bad_alloc&) {
        bytes.clear();
        // clear() keeps the capacity, so the memory is given back explicitly when it has run out.
        bytes.shrink_to_fit();
        error = ErrorText(ENOMEM);
        return false;
    }
}

// Needs entries in byte-wise order of name. The pointer refers into the vector and is valid until
// that changes.
const CDiskEntry* FindEntry(const std::vector<CDiskEntry>& entries, std::string_view name) {
    auto found = std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const CDiskEntry& entry, std::string_view key) { return entry.name < key; });
    // lower_bound gives the first name not below the key, which may be a different name: among "a"
    // and "c", a search for "b" lands on "c".
    if (found == entries.end() || found->name != name) {
        return nullptr;
    }
    return &*found;
}

}  // namespace platform
