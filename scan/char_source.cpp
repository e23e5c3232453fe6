/*
 * Delivers bytes of files and memory blocks one character or line at a time, with offsets that
 * count the file's own bytes. CMappedFileCharSource fills a heap copy or, for a larger file, hands
 * its cursor to CFilePieces; reads that reach the window's end then go through More to Refill,
 * which rewrites the cursor in place. The cursor owns nothing, so it is valid only while the
 * buffer and the pieces behind it live. CFileCharSource stands apart: it reads through stdio,
 * folds CR LF and keeps its own offset and one pushed-back character. The read limits are
 * process-wide.
 */
#include "scan/char_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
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
    // fstat works on the open descriptor, so the type checked is that of the file that will be
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = static_cast<size_t>(st.st_size);
    return fd;
}

std::atomic<uint64_t> g_wholeUpTo{CReadLimits().wholeUpTo};
std::atomic<size_t> g_piece{CReadLimits().piece};

}  // namespace

CReadLimits ReadLimits() {
    CReadLimits limits;
    limits.wholeUpTo = g_wholeUpTo.load(std::memory_order_relaxed);
    limits.piece = g_piece.load(std::memory_order_relaxed);
    return limits;
}

void SetReadLimits(const CReadLimits& limits) {
    g_wholeUpTo.store(limits.wholeUpTo, std::memory_order_relaxed);
    g_piece.store(std::max<size_t>(limits.piece, 1), std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// CFilePieces

CFilePieces::CFilePieces(std::unique_ptr<platform::CDiskFile> file, size_t piece)
    : m_file(std::move(file)), m_piece(std::max<size_t>(piece, 1)) {}

// Defined here because destroying m_file needs the complete CDiskFile type, which the header only
// declares.
CFilePieces::~CFilePieces() = default;

// Reads until room is full or the file ends; a read error ends the file there.
size_t CFilePieces::ReadInto(char* at, size_t room) {
    size_t done = 0;
    // A short read is not the end; only a result of 0 or below is. m_ended then stays set, so no
    // later call reads the file again.
    while (done < room && !m_ended) {
        const int64_t got = m_file->Read(at + done, room - done);
        if (got <= 0) {
            m_ended = true;
            if (got < 0) {
                m_failure = "Input/output error";
            }
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

bool CFilePieces::Start(CMemoryCursor& cursor) {
    // Twice a piece, so that a reader that keeps a little still gets a whole piece more.
    m_capacity = m_piece * 2;
    m_buffer.reset(new (std::nothrow) char[m_capacity]);
    if (!m_buffer) {
        return false;
    }
    // Only one piece is read although the buffer holds two: with a piece of 4 the window starts as
    // [0, 4) in 8 bytes.
    const size_t got = ReadInto(m_buffer.get(), m_piece);
    cursor.m_begin = m_buffer.get();
    cursor.m_cursor = cursor.m_begin;
    cursor.m_end = cursor.m_begin + got;
    cursor.m_base = 0;
    cursor.m_pieces = this;
    return true;
}

bool CFilePieces::Refill(CMemoryCursor& cursor) {
    if (m_ended) {
        return false;
    }
    const uint64_t at = cursor.Offset();
    // The byte before the cursor is kept so that Unget still works after the refill; a lower Keep
    // offset wins, but nothing below the base can come back. Window [0, 4), cursor at 4, no Keep:
    // keep is 3, dropped 3, kept 1, and a buffer of 8 takes up to 7 more bytes, giving [3, 11).
    uint64_t keep = at > cursor.m_base ? at - 1 : at;
    keep = std::max(std::min(keep, cursor.m_keep), cursor.m_base);
    const auto dropped = static_cast<size_t>(keep - cursor.m_base);
    const auto kept = static_cast<size_t>(cursor.m_end - cursor.m_begin) - dropped;
    // A reader that still needs most of the window gets a larger one, so that every refill
    // reads at least half a window and the stretches it holds on to can be of any length.
    if (kept > m_capacity / 2) {
        // With a piece of 4, a capacity of 8 and 6 bytes kept, this is max(16, 10) = 16, which
        // leaves 10 bytes for the read.
        const size_t grown = std::max(m_capacity * 2, kept + m_piece);
        std::unique_ptr<char[]> larger(new (std::nothrow) char[grown]);
        if (!larger) {
            // The cursor is left alone, so the bytes already held remain readable and the data
            // ends where the window does.
            m_ended = true;
            m_failure = "Cannot allocate memory";
            return false;
        }
        std::memcpy(larger.get(), cursor.m_begin + dropped, kept);
        m_buffer = std::move(larger);
        m_capacity = grown;
    } else if (dropped > 0) {
        std::memmove(m_buffer.get(), cursor.m_begin + dropped, kept);
    }
    const size_t got = ReadInto(m_buffer.get() + kept, m_capacity - kept);
    // The window is rebuilt even when no byte came, because the kept bytes may have moved by then;
    // pointers taken earlier are stale after a false result too.
    cursor.m_begin = m_buffer.get();
    cursor.m_base = keep;
    cursor.m_cursor = cursor.m_begin + (at - keep);
    cursor.m_end = cursor.m_begin + kept + got;
    return got > 0;
}

// ---------------------------------------------------------------------------------------
// CMemoryCursor

char* CMemoryCursor::ReadLine(char* buffer, int size) {
    if (buffer == nullptr || size <= 0 || (m_cursor == m_end && !More())) {
        return nullptr;
    }
    size_t room = static_cast<size_t>(size - 1);
    size_t n = 0;
    while (n < room && (m_cursor != m_end || More())) {
        char c = *m_cursor++;
        buffer[n++] = c;
        if (c == '\n') {
            break;
        }
    }
    buffer[n] = '\0';
    return buffer;
}

int CMemoryCursor::Seek(int64_t position) {
    // With base 3 and the cursor at offset 9, positions 3 to 9 are accepted; 2 has been dropped
    // and 10 lies ahead.
    if (position < 0 || static_cast<uint64_t>(position) < m_base ||
        static_cast<uint64_t>(position) > Offset()) {
        return -1;
    }
    m_cursor = m_begin + (static_cast<uint64_t>(position) - m_base);
    return 0;
}

void CMemoryCursor::AdvanceTo(uint64_t offset) {
    // Putting the cursor at the end first lets Refill drop all but one byte and whatever Keep
    // holds. More changes the base and the end, so the condition is worked out anew on each pass.
    while (offset > m_base + static_cast<uint64_t>(m_end - m_begin)) {
        m_cursor = m_end;
        if (!More()) {
            return;
        }
    }
    if (offset > Offset()) {
        m_cursor = m_begin + (offset - m_base);
    }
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
    const CReadLimits limits = ReadLimits();
    // The comparison is strict: under the default limits a file of exactly 16 MiB is copied whole
    // and one byte more is read in pieces. Start stores a raw pointer to the CFilePieces in
    // m_bytes, so that object has to live until Close replaces the cursor.
    if (size > limits.wholeUpTo) {
        m_pieces = std::make_unique<CFilePieces>(std::move(file), limits.piece);
        if (!m_pieces->Start(m_bytes)) {
            m_pieces.reset();
            error = "Cannot allocate memory";
            return 102;
        }
        m_path = path;
        m_open = true;
        return 0;
    }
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
        // The end comes from done, not size, so an unfilled tail of the buffer is never handed
        // out. An empty file skips this and keeps the empty cursor.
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
    // The old cursor points into the storage released here; with an empty one, a read after Close
    // gives the end of data.
    m_bytes = CMemoryCursor();
    m_pieces.reset();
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
    // A failed fdopen leaves the descriptor with the caller; after success it belongs to the
    // stream, and fclose closes both.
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
    // One character of lookahead decides whether the CR is dropped. In CR CR LF the first CR is
    // returned by itself, since its neighbour is another CR, and the second folds into the LF.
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
    // The mask undoes sign extension: -23 is stored as 233, and no stored value can equal the -1
    // that marks the slot empty. After a CR LF that ended at offset 7, m_offset goes back to 5.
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
    // Nothing read despite room means the end of data; with size 1 there is no room, and the
    // result is an empty string.
    if (n == 0 && room > 0) {
        return nullptr;
    }
    buffer[n] = '\0';
    return buffer;
}

int64_t CFileCharSource::Tell() {
    return m_offset;
}

int CFileCharSource::Seek(int64_t position) {
    if (m_stream == nullptr || position < 0) {
        return -1;
    }
    // fseeko also drops stdio's own pushed-back character and end-of-file mark. The fields change
    // only after it succeeds, and m_pushed must be cleared or the next GetChar would return a
    // character from the old position.
    if (::fseeko(m_stream, static_cast<off_t>(position), SEEK_SET) != 0) {
        return -1;
    }
    m_offset = position;
    m_pushed = -1;
    m_pushedLength = 0;
    m_lastLength = 0;
    return 0;
}
