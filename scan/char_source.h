// Byte sources for the tokenizer and the project-file readers.
//
// CMappedFileCharSource hands out the whole file from memory and is what the scanner reads
// every source file and header through. CMemoryCharSource reads bytes the caller already
// holds the same way, but the tokenizer does not recognise it and reads it through the
// virtual interface; tests, benchmarks and fuzz targets use it to check that slow path
// against the fast one. CFileCharSource reads a text file the way a text-mode stream does
// on Windows: a carriage return directly before a line feed never reaches the reader, yet
// Tell and Seek work on the file's own byte offsets.
//
// Neither source keeps a lock on the file. The mapped source reads a file of up to
// ReadLimits().wholeUpTo bytes whole into its own buffer and closes the descriptor at once, so
// any number of sources can be open at once (one per level of include nesting) and a file
// changed or truncated by another program while it is read still gives the bytes it had
// when it was opened. A larger file is held a piece at a time (CFilePieces): the descriptor
// stays open, and the memory it takes is a piece plus the stretch a reader has not finished
// with, not the file. Plain read()s throughout, never a mapping: a mapped file truncated by
// another program kills the reader with SIGBUS. Only regular files open; a directory, a FIFO
// or a device gives 102.
//
// Codes: Open returns 0, 100 when already open (the open file stays), 102 when the file
// cannot be opened. Close returns 0, or 101 when not open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
class CDiskFile;
class CDiskInterface;
}  // namespace platform

// Files up to wholeUpTo bytes are read whole; larger ones piece bytes at a time. One setting
// for the process, read whenever a file is opened; tests make it small to cut ordinary files
// into many pieces.
struct CReadLimits {
    uint64_t wholeUpTo = uint64_t{16} << 20;
    size_t piece = size_t{4} << 20;
};
CReadLimits ReadLimits();
void SetReadLimits(const CReadLimits& limits);

class CMemoryCursor;

// The part of a large file held in memory, and the file the rest comes from. A reader asks
// for more when it reaches the end of what is held (CMemoryCursor::More); the bytes it may
// still go back to stay, the rest is dropped.
class CFilePieces {
public:
    CFilePieces(std::unique_ptr<platform::CDiskFile> file, size_t piece);
    ~CFilePieces();
    CFilePieces(const CFilePieces&) = delete;
    CFilePieces& operator=(const CFilePieces&) = delete;

    // Reads the first piece into cursor's window. False when the file cannot be read or the
    // memory cannot be had.
    bool Start(CMemoryCursor& cursor);
    // Keeps the bytes from the cursor's keep offset (or one before the cursor, so that the
    // byte just read can be given back) and reads more after them. False when no byte came:
    // the end of the file, or a failure (see Failure), after which the file ends there.
    bool Refill(CMemoryCursor& cursor);
    bool Ended() const { return m_ended; }
    // Why the file ended before its end (a read error, or no memory for a longer window);
    // empty when it did not.
    const std::string& Failure() const { return m_failure; }
    // The largest window held so far, for tests.
    size_t Capacity() const { return m_capacity; }

private:
    size_t ReadInto(char* at, size_t room);

    std::unique_ptr<platform::CDiskFile> m_file;
    std::unique_ptr<char[]> m_buffer;
    size_t m_capacity = 0;
    size_t m_piece = 0;
    bool m_ended = false;
    std::string m_failure;
};

class CCharSource {
public:
    virtual ~CCharSource() = default;
    // The next byte as 0..255, or -1 at the end of data.
    virtual int GetChar() = 0;
    // Steps back over the byte just read; -1 does nothing.
    virtual void UngetChar(int ch) = 0;
    // fgets semantics: up to size-1 bytes through the next line feed, NUL-terminated.
    // Returns buffer, or null when no byte was left.
    virtual char* ReadLine(char* buffer, int size) = 0;
    virtual int64_t Tell() = 0;
    // Returns to a position obtained from Tell; 0 on success.
    virtual int Seek(int64_t position) = 0;
    virtual const char* GetPath() = 0;
};

// A read position in bytes held in memory (not owned), shared by the sources that keep their
// data there. Default-constructed it is empty: every read gives the end of data.
//
// Over a large file (a CFilePieces behind it) the bytes are a window [Begin, End) that
// starts at file offset Base: a reader at End asks More for the next piece, after which its
// pointers into the window are stale and only offsets hold. Offsets are always the file's.
class CMemoryCursor {
public:
    static constexpr uint64_t kKeepNothing = UINT64_MAX;

    CMemoryCursor() = default;
    CMemoryCursor(const char* begin, const char* end)
        : m_begin(begin), m_cursor(begin), m_end(end) {}

    int Get() {
        if (m_cursor == m_end && !More()) {
            return -1;
        }
        return static_cast<unsigned char>(*m_cursor++);
    }
    void Unget(int ch) {
        if (ch != -1 && m_cursor != m_begin) {
            --m_cursor;
        }
    }
    // fgets semantics, as CCharSource::ReadLine.
    char* ReadLine(char* buffer, int size);
    // Offset of the cursor from the file's first byte.
    int64_t Tell() const { return static_cast<int64_t>(Offset()); }
    // Moves back to an offset not past the cursor and still held (0); a later, negative or
    // dropped one changes nothing (-1).
    int Seek(int64_t position);

    const char* Begin() const { return m_begin; }
    const char* Cursor() const { return m_cursor; }
    const char* End() const { return m_end; }
    void SetCursor(const char* cursor) { m_cursor = cursor; }

    uint64_t Base() const { return m_base; }
    uint64_t Offset() const { return m_base + static_cast<uint64_t>(m_cursor - m_begin); }
    // More bytes may follow End: the window does not reach the end of the file yet.
    bool HasMore() const { return m_pieces != nullptr && !m_pieces->Ended(); }
    // Reads the next piece behind End, keeping the bytes from Keep's offset or from just
    // before the cursor. False when nothing more came; the window is then all there is.
    bool More() { return HasMore() && m_pieces->Refill(*this); }
    // Bytes from offset on stay held across More until Keep(kKeepNothing), so that a reader
    // can step back there.
    void Keep(uint64_t offset) { m_keep = offset; }
    uint64_t Kept() const { return m_keep; }
    // Moves the cursor forward to offset (or to the end of data when that comes first),
    // reading and dropping the pieces before it.
    void AdvanceTo(uint64_t offset);

private:
    friend class CFilePieces;

    const char* m_begin = nullptr;
    const char* m_cursor = nullptr;
    const char* m_end = nullptr;
    uint64_t m_base = 0;
    uint64_t m_keep = kKeepNothing;
    CFilePieces* m_pieces = nullptr;
};

class CMappedFileCharSource final : public CCharSource {
public:
    CMappedFileCharSource() = default;
    ~CMappedFileCharSource() override;
    CMappedFileCharSource(const CMappedFileCharSource&) = delete;
    CMappedFileCharSource& operator=(const CMappedFileCharSource&) = delete;

    [[nodiscard]] int Open(const char* path);
    // Reads the file through disk; on 102, error (when given) says why.
    [[nodiscard]] int Open(platform::CDiskInterface& disk, const char* path,
                           std::string* error = nullptr);
    int Close();
    bool IsOpen() const;

    int GetChar() override { return m_bytes.Get(); }
    void UngetChar(int ch) override { m_bytes.Unget(ch); }
    char* ReadLine(char* buffer, int size) override { return m_bytes.ReadLine(buffer, size); }
    // Offset of the cursor from the first byte.
    int64_t Tell() override { return m_bytes.Tell(); }
    // Moves back to an offset not past the cursor (0); a later or negative one changes
    // nothing (-1). A file read in pieces goes back only as far as the piece held.
    int Seek(int64_t position) override { return m_bytes.Seek(position); }
    const char* GetPath() override { return m_path.c_str(); }
    // True when the file is held a piece at a time.
    bool InPieces() const { return m_pieces != nullptr; }
    const CFilePieces* Pieces() const { return m_pieces.get(); }

    // The bytes not yet read, for readers that scan the buffer directly.
    CMemoryCursor& Bytes() { return m_bytes; }
    const char* Cursor() const { return m_bytes.Cursor(); }
    const char* End() const { return m_bytes.End(); }
    void SetCursor(const char* cursor) { m_bytes.SetCursor(cursor); }

private:
    int ReadFile(platform::CDiskInterface& disk, const char* path, std::string& error);

    std::unique_ptr<char[]> m_heap;         // the file's bytes; null for an empty file
    std::unique_ptr<CFilePieces> m_pieces;  // instead, for a file read in pieces
    CMemoryCursor m_bytes;
    std::string m_path;
    bool m_open = false;
};

// Bytes in memory (not owned: they must outlive the source), read as the mapped source
// reads a file. GetPath is empty.
class CMemoryCharSource final : public CCharSource {
public:
    explicit CMemoryCharSource(std::string_view bytes)
        : m_bytes(bytes.data(), bytes.data() + bytes.size()) {}

    int GetChar() override { return m_bytes.Get(); }
    void UngetChar(int ch) override { m_bytes.Unget(ch); }
    char* ReadLine(char* buffer, int size) override { return m_bytes.ReadLine(buffer, size); }
    int64_t Tell() override { return m_bytes.Tell(); }
    // As the mapped source: only back to an offset not past the cursor.
    int Seek(int64_t position) override { return m_bytes.Seek(position); }
    const char* GetPath() override { return ""; }

private:
    CMemoryCursor m_bytes;
};

class CFileCharSource final : public CCharSource {
public:
    CFileCharSource() = default;
    ~CFileCharSource() override;
    CFileCharSource(const CFileCharSource&) = delete;
    CFileCharSource& operator=(const CFileCharSource&) = delete;

    [[nodiscard]] int Open(const char* path);
    int Close();
    bool IsOpen() const { return m_stream != nullptr; }

    // A CR directly followed by LF comes out as the LF alone; a lone CR stays.
    int GetChar() override;
    // One character of push-back; it is what the next GetChar returns.
    void UngetChar(int ch) override;
    char* ReadLine(char* buffer, int size) override;
    // Byte offset in the file: a CR LF pair counts two, so Tell and Seek round-trip.
    int64_t Tell() override;
    // 0 on success; nonzero (position unchanged) when the stream cannot seek there.
    int Seek(int64_t position) override;
    const char* GetPath() override { return m_path.c_str(); }

private:
    // Back to the first byte with nothing pushed back.
    void ResetPosition();

    FILE* m_stream = nullptr;
    std::string m_path;
    int64_t m_offset = 0;    // bytes of the file consumed by the reader
    int m_pushed = -1;       // character given back by UngetChar, or -1
    int m_pushedLength = 0;  // file bytes that the pushed character stood for
    int m_lastLength = 0;    // file bytes that the last GetChar consumed
};
