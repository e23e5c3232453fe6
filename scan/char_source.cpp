#include "scan/char_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#include "platform/disk_interface.h"
#include "platform/file_system.h"

namespace {

// Opens a regular file read-only without blocking: O_NONBLOCK keeps a FIFO from hanging the
// open and has no effect on regular files. Returns -1 for anything that is not a regular
// file, and fills size on success.
int OpenRegularFile(const char* path, size_t& size) {
    if (path == nullptr || *path == '\0') {
        return -1;
    }
    std::string systemPath = platform::ToSystemPath(path);
    int fd = ::open(systemPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = static_cast<size_t>(st.st_size);
    return fd;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CMemoryCursor

char* CMemoryCursor::ReadLine(char* buffer, int size) {
    if (buffer == nullptr || size <= 0 || m_cursor == m_end) {
        return nullptr;
    }
    size_t room = static_cast<size_t>(size - 1);
    size_t n = 0;
    while (n < room && m_cursor != m_end) {
        char c = *m_cursor++;
        buffer[n++] = c;
        if (c == '\n') {
            break;
        }
    }
    buffer[n] = '\0';
    return buffer;
}

int CMemoryCursor::Seek(int32_t position) {
    if (position < 0 || position > m_cursor - m_begin) {
        return -1;
    }
    m_cursor = m_begin + position;
    return 0;
}

// ---------------------------------------------------------------------------------------
// CMappedFileCharSource

CMappedFileCharSource::~CMappedFileCharSource() {
    if (m_open) {
        Close();
    }
}

bool CMappedFileCharSource::IsOpen() const {
    return m_open;
}

int CMappedFileCharSource::Open(const char* path) {
    return Open(platform::RealDisk(), path);
}

int CMappedFileCharSource::Open(platform::CDiskInterface& disk, const char* path,
                                std::string* error) {
    if (m_open) {
        return 100;
    }
    std::string why;
    const int result = ReadFile(disk, path, why);
    if (result != 0 && error != nullptr) {
        *error = why;
    }
    return result;
}

// Always a private copy, never a mapping: a mapped file that another program truncates
// while it is read kills the process with SIGBUS, and the number of live mappings is
// limited by the kernel. The size at opening bounds the copy; a file that shrinks since
// gives fewer bytes, never garbage.
int CMappedFileCharSource::ReadFile(platform::CDiskInterface& disk, const char* path,
                                    std::string& error) {
    if (path == nullptr || *path == '\0') {
        error = "No such file or directory";
        return 102;
    }
    std::unique_ptr<platform::CDiskFile> file = disk.OpenFile(path, error);
    if (file == nullptr) {
        return 102;
    }
    const uint64_t size = file->SizeHint();
    if (size > SIZE_MAX) {
        error = "File too large";
        return 102;
    }
    if (size > 0) {
        // No exception may leave the engine: a file too big for memory cannot be opened.
        m_heap.reset(new (std::nothrow) char[size]);
        if (!m_heap) {
            error = "Cannot allocate memory";
            return 102;
        }
        constexpr size_t kPiece = size_t{1} << 20;
        size_t done = 0;
        while (done < size) {
            const size_t want = std::min(kPiece, static_cast<size_t>(size) - done);
            const int64_t got = file->Read(m_heap.get() + done, want);
            if (got < 0) {
                m_heap.reset();
                error = "Input/output error";
                return 102;
            }
            if (got == 0) {
                break;
            }
            done += static_cast<size_t>(got);
        }
        m_bytes = CMemoryCursor(m_heap.get(), m_heap.get() + done);
    }
    m_path = path;
    m_open = true;
    return 0;
}

int CMappedFileCharSource::Close() {
    if (!m_open) {
        return 101;
    }
    m_heap.reset();
    m_bytes = CMemoryCursor();
    m_path.clear();
    m_open = false;
    return 0;
}

// ---------------------------------------------------------------------------------------
// CFileCharSource

CFileCharSource::~CFileCharSource() {
    if (m_stream != nullptr) {
        Close();
    }
}

int CFileCharSource::Open(const char* path) {
    if (m_stream != nullptr) {
        return 100;
    }
    size_t size = 0;
    int fd = OpenRegularFile(path, size);
    if (fd < 0) {
        return 102;
    }
    // Binary mode on every platform: the CR LF folding is done here so that offsets stay
    // the file's own bytes.
    FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        ::close(fd);
        return 102;
    }
    m_stream = stream;
    m_path = path;
    ResetPosition();
    return 0;
}

int CFileCharSource::Close() {
    if (m_stream == nullptr) {
        return 101;
    }
    ::fclose(m_stream);
    m_stream = nullptr;
    m_path.clear();
    ResetPosition();
    return 0;
}

void CFileCharSource::ResetPosition() {
    m_offset = 0;
    m_pushed = -1;
    m_pushedLength = 0;
    m_lastLength = 0;
}

int CFileCharSource::GetChar() {
    if (m_stream == nullptr) {
        return -1;
    }
    if (m_pushed != -1) {
        int ch = m_pushed;
        m_pushed = -1;
        m_offset += m_pushedLength;
        m_lastLength = m_pushedLength;
        return ch;
    }
    int ch = ::getc(m_stream);
    if (ch == EOF) {
        m_lastLength = 0;
        return -1;
    }
    m_offset += 1;
    m_lastLength = 1;
    if (ch != '\r') {
        return ch;
    }
    int next = ::getc(m_stream);
    if (next == '\n') {
        m_offset += 1;
        m_lastLength = 2;
        return '\n';
    }
    if (next != EOF) {
        ::ungetc(next, m_stream);
    }
    return ch;
}

void CFileCharSource::UngetChar(int ch) {
    if (ch == -1 || m_stream == nullptr || m_pushed != -1) {
        return;
    }
    m_pushed = ch & 0xFF;
    m_pushedLength = m_lastLength;
    m_offset -= m_lastLength;
    m_lastLength = 0;
}

char* CFileCharSource::ReadLine(char* buffer, int size) {
    if (buffer == nullptr || size <= 0 || m_stream == nullptr) {
        return nullptr;
    }
    int room = size - 1;
    int n = 0;
    while (n < room) {
        int ch = GetChar();
        if (ch == -1) {
            break;
        }
        buffer[n++] = static_cast<char>(ch);
        if (ch == '\n') {
            break;
        }
    }
    if (n == 0 && room > 0) {
        return nullptr;
    }
    buffer[n] = '\0';
    return buffer;
}

int32_t CFileCharSource::Tell() {
    return static_cast<int32_t>(m_offset);
}

int CFileCharSource::Seek(int32_t position) {
    if (m_stream == nullptr || position < 0) {
        return -1;
    }
    if (::fseeko(m_stream, static_cast<off_t>(position), SEEK_SET) != 0) {
        return -1;
    }
    m_offset = position;
    m_pushed = -1;
    m_pushedLength = 0;
    m_lastLength = 0;
    return 0;
}
