// Byte sources for the tokenizer and the project-file readers.
//
// CMappedFileCharSource hands out the whole file from memory and is what the scanner reads
// every source file and header through. CFileCharSource reads a text file the way a
// text-mode stream does on Windows: a carriage return directly before a line feed never
// reaches the reader, yet Tell and Seek work on the file's own byte offsets.
//
// Codes: Open returns 0, 100 when already open (the open file stays), 102 when the file
// cannot be opened. Close returns 0, or 101 when not open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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
    virtual int32_t Tell() = 0;
    // Returns to a position obtained from Tell; 0 on success.
    virtual int Seek(int32_t position) = 0;
    virtual const char* GetPath() = 0;
};

class CMappedFileCharSource final : public CCharSource {
public:
    CMappedFileCharSource() = default;
    ~CMappedFileCharSource() override;
    CMappedFileCharSource(const CMappedFileCharSource&) = delete;
    CMappedFileCharSource& operator=(const CMappedFileCharSource&) = delete;

    [[nodiscard]] int Open(const char* path);
    int Close();
    bool IsOpen() const;

    int GetChar() override {
        if (m_cursor == m_end) {
            return -1;
        }
        return static_cast<unsigned char>(*m_cursor++);
    }
    void UngetChar(int ch) override {
        if (ch != -1 && m_cursor != m_begin) {
            --m_cursor;
        }
    }
    char* ReadLine(char* buffer, int size) override;
    int32_t Tell() override;
    int Seek(int32_t position) override;
    const char* GetPath() override { return m_path.c_str(); }

    // The bytes not yet read, for readers that scan the buffer directly.
    const char* Cursor() const { return m_cursor; }
    const char* End() const { return m_end; }
    void SetCursor(const char* cursor) { m_cursor = cursor; }

private:
    int m_fd = -1;
    void* m_mapping = nullptr;  // non-null when the bytes are an mmap of m_mappedSize
    size_t m_mappedSize = 0;
    char* m_heap = nullptr;  // the bytes, when they were read instead of mapped
    const char* m_begin = nullptr;
    const char* m_cursor = nullptr;
    const char* m_end = nullptr;
    std::string m_path;
    bool m_open = false;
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

    int GetChar() override;
    void UngetChar(int ch) override;
    char* ReadLine(char* buffer, int size) override;
    int32_t Tell() override;
    int Seek(int32_t position) override;
    const char* GetPath() override { return m_path.c_str(); }

private:
    FILE* m_stream = nullptr;
    std::string m_path;
};
