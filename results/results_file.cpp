#include "results/results_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "results/xml_parser.h"
#include "scan/include_node.h"
#include "scan/node_store.h"

// ---------------------------------------------------------------------------------------
// Writing

namespace {

constexpr size_t kIndentUnit = 3;
constexpr size_t kMaxIndent = 1020;
// From this depth on, an element and the attributes inside it are both indented in full.
constexpr size_t kDeepestDistinctDepth = kMaxIndent / kIndentUnit;

std::string Blanks(size_t units) {
    return std::string(units >= kMaxIndent / kIndentUnit ? kMaxIndent : units * kIndentUnit, ' ');
}

// The text of the file, made in one buffer the writer fills by pointer: no bounds check or
// length count per piece, and no copy before it goes out.
class CTextBuffer {
public:
    CTextBuffer() = default;
    CTextBuffer(CTextBuffer&& other) noexcept { *this = std::move(other); }
    CTextBuffer& operator=(CTextBuffer&& other) noexcept {
        m_data = std::move(other.m_data);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        return *this;
    }

    // Room for at least extra more bytes; returns where they go.
    char* Reserve(size_t extra) {
        if (m_capacity - m_size < extra) {
            size_t capacity = std::max({m_capacity * 2, m_size + extra, size_t{4096}});
            std::unique_ptr<char[]> data(new char[capacity]);
            if (m_size > 0) {
                memcpy(data.get(), m_data.get(), m_size);
            }
            m_data = std::move(data);
            m_capacity = capacity;
        }
        return m_data.get() + m_size;
    }
    // The text now ends at end, which lies within the room last reserved.
    void Commit(const char* end) { m_size = static_cast<size_t>(end - m_data.get()); }
    void Append(std::string_view text) {
        char* at = Reserve(text.size());
        memcpy(at, text.data(), text.size());
        m_size += text.size();
    }
    void Clear() { m_size = 0; }
    size_t Size() const { return m_size; }
    std::string_view View() const { return {m_data.get(), m_size}; }

private:
    std::unique_ptr<char[]> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

char* Put(char* at, std::string_view text) {
    memcpy(at, text.data(), text.size());
    return at + text.size();
}

template <typename TNumber>
char* PutNumber(char* at, TNumber value) {
    // 24 characters hold any 64-bit number with its sign.
    return std::to_chars(at, at + 24, value).ptr;
}

// The quote that keeps the path intact. A path holding both kinds cannot be quoted
// faithfully: it is cut before the quote whose first occurrence comes later, so the longest
// possible beginning survives and the markup after it stays sound. Needs path.size() + 2
// bytes at at.
char* PutQuotedName(char* at, std::string_view path) {
    size_t doubleAt = path.find('"');
    char quote = '"';
    size_t length = path.size();
    if (doubleAt != std::string_view::npos) {
        size_t singleAt = path.find('\'');
        quote = '\'';
        if (singleAt != std::string_view::npos) {
            quote = singleAt > doubleAt ? '\'' : '"';
            length = std::max(singleAt, doubleAt);
        }
    }
    *at++ = quote;
    memcpy(at, path.data(), length);
    at += length;
    *at++ = quote;
    return at;
}

// Everything of an element at one depth that does not depend on the node, made once: the
// element is then a handful of copies around the name and the two counts.
struct CDepthText {
    explicit CDepthText(size_t depth) {
        const std::string outer = Blanks(depth);
        const std::string inner = Blanks(depth + 1);
        open = outer + "<File\n" + inner + "Name=";
        for (int found = 0; found < 2; ++found) {
            for (int repeat = 0; repeat < 2; ++repeat) {
                flags[found][repeat] = "\n" + inner + "Found=\"" + std::to_string(found) + "\"\n" +
                                       inner + "Multiple=\"" + std::to_string(repeat) + "\"\n" +
                                       inner + "Lines=\"";
            }
        }
        count = "\"\n" + inner + "IncludedFiles=\"";
        close = outer + "</File>\n";
        // The name's quotes, the end of the start tag and the two numbers.
        longest = open.size() + flags[0][0].size() + count.size() + close.size() + 2 + 3 + 2 * 24;
    }
    std::string open;         // up to the name
    std::string flags[2][2];  // by found and repeat, from the name up to the line count
    std::string count;        // from the line count up to the number of includes
    std::string close;
    size_t longest;  // an element, its end tag with it, less its name
};

// The nodes written under the current top-level file. A node-based set spent an allocation
// and a free on every element written; this one probes a flat table and is emptied at once
// by moving to a new generation.
class CWrittenSet {
public:
    void Clear() {
        m_count = 0;
        if (++m_generation == 0) {  // the old generations come round again: forget them
            for (CSlot& slot : m_slots) {
                slot.generation = 0;
            }
            m_generation = 1;
        }
    }

    // True when node was not in the set yet.
    bool Insert(const CIncludeNode* node) {
        if ((m_count + 1) * 2 > m_slots.size()) {
            Grow();
        }
        const size_t mask = m_slots.size() - 1;
        for (size_t index = Hash(node) & mask;; index = (index + 1) & mask) {
            CSlot& slot = m_slots[index];
            if (slot.generation != m_generation) {
                slot = {node, m_generation};
                ++m_count;
                return true;
            }
            if (slot.node == node) {
                return false;
            }
        }
    }

private:
    struct CSlot {
        const CIncludeNode* node = nullptr;
        uint32_t generation = 0;  // in the set while it equals m_generation
    };

    static size_t Hash(const CIncludeNode* node) {
        uint64_t bits = reinterpret_cast<uintptr_t>(node);
        bits ^= bits >> 33;
        bits *= 0xff51afd7ed558ccdULL;
        bits ^= bits >> 33;
        return static_cast<size_t>(bits);
    }

    void Grow() {
        std::vector<CSlot> old(std::max<size_t>(64, m_slots.size() * 2));
        old.swap(m_slots);
        m_count = 0;
        for (const CSlot& slot : old) {
            if (slot.generation == m_generation) {
                Insert(slot.node);
            }
        }
    }

    std::vector<CSlot> m_slots;
    size_t m_count = 0;
    uint32_t m_generation = 1;
};

class CResultsWriter {
public:
    // The text goes to output in large pieces; without output it stays in the buffer until
    // TakeText.
    explicit CResultsWriter(CResultsOutput* output) : m_output(output) {}

    bool WriteFile(const std::vector<CIncludeNode*>& roots) {
        Begin();
        for (const CIncludeNode* root : roots) {
            if (!WriteRoot(root)) {
                return false;
            }
        }
        return Finish();
    }

    // The file's beginning; then each root by WriteRoot, and Finish.
    void Begin() { m_text.Append(kFileHead); }
    bool Finish() {
        m_text.Append(kFileTail);
        return Flush();
    }

    // One top-level file, depth first with an explicit stack. A node seen before under this
    // root is a repeat: its element has no nested elements.
    bool WriteRoot(const CIncludeNode* root) {
        m_written.Clear();
        m_stack.clear();
        Open(root, 1);
        while (!m_stack.empty()) {
            CFrame& frame = m_stack.back();
            if (frame.next < frame.node->children.size()) {
                const CIncludeNode* child = frame.node->children[frame.next++];
                if (child == frame.node) {
                    continue;  // counted in IncludedFiles, never written
                }
                Open(child, frame.depth + 1);
            } else {
                m_text.Append(Depth(frame.depth).close);
                m_stack.pop_back();
            }
            if (m_output != nullptr && m_text.Size() >= kFlushAt && !Flush()) {
                return false;
            }
        }
        return true;
    }

    // Hands the text made so far to the output; false when the output refused it. Only for a
    // writer with an output.
    bool Flush() {
        if (m_text.Size() == 0) {
            return true;
        }
        bool ok = m_output->Write(m_text.View());
        m_text.Clear();
        return ok;
    }

    CTextBuffer TakeText() { return std::exchange(m_text, CTextBuffer()); }
    // Makes the text in buffer from here on, without what it held.
    void UseText(CTextBuffer buffer) {
        m_text = std::move(buffer);
        m_text.Clear();
    }

    static constexpr std::string_view kFileHead = "<?xml version=\"1.0\"?>\n<parseResults>\n";
    static constexpr std::string_view kFileTail = "</parseResults>\n";

private:
    // Big enough that a write costs little beside its bytes, small enough to stay in cache
    // between being made and being written.
    static constexpr size_t kFlushAt = size_t{1} << 18;

    struct CFrame {
        const CIncludeNode* node;
        size_t depth;
        size_t next;  // index of the next child to write
    };

    const CDepthText& Depth(size_t depth) {
        depth = std::min(depth, kDeepestDistinctDepth);
        if (depth >= m_depths.size()) {
            m_depths.resize(depth + 1);
        }
        if (!m_depths[depth]) {
            m_depths[depth] = std::make_unique<CDepthText>(depth);
        }
        return *m_depths[depth];
    }

    void Open(const CIncludeNode* node, size_t depth) {
        const bool repeat = !m_written.Insert(node);
        const CDepthText& text = Depth(depth);
        const std::string& path = node->path;
        char* at = m_text.Reserve(text.longest + path.size());
        at = Put(at, text.open);
        at = PutQuotedName(at, path);
        at = Put(at, text.flags[node->notFound ? 0 : 1][repeat ? 1 : 0]);
        at = PutNumber(at, node->lines);
        at = Put(at, text.count);
        at = PutNumber(at, node->children.size());
        at = Put(at, "\">\n");
        if (repeat) {
            at = Put(at, text.close);
        } else {
            m_stack.push_back(CFrame{node, depth, 0});
        }
        m_text.Commit(at);
    }

    CResultsOutput* m_output;
    CTextBuffer m_text;
    CWrittenSet m_written;
    std::vector<CFrame> m_stack;
    std::vector<std::unique_ptr<CDepthText>> m_depths;  // by depth, made when first reached
};

class CStringOutput : public CResultsOutput {
public:
    explicit CStringOutput(std::string& text) : m_text(text) {}
    bool Write(std::string_view text) override {
        m_text += text;
        return true;
    }

private:
    std::string& m_text;
};

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Asks the kernel to start writing length bytes at offset to disk without waiting for them,
// so that the disk works while the rest of the text is made and the final sync has little
// left to wait for. A hint only: the sync after the last write still decides.
void StartWriteback(int fd, off_t offset, off_t length) {
#ifdef __linux__
    (void)sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)length;
#endif
}

// Collects small texts in blocks so that a large result is not written line by line; a
// text a block long already goes out as it is. For a file about to be synced, what has been
// written is sent on to the disk every few megabytes.
class CDescriptorOutput : public CResultsOutput {
public:
    CDescriptorOutput(int fd, bool toBeSynced) : m_fd(fd), m_toBeSynced(toBeSynced) {}
    bool Write(std::string_view text) override {
        if (m_pending.empty() && text.size() >= kBlock) {
            return Send(text);
        }
        m_pending += text;
        if (m_pending.size() < kBlock) {
            return true;
        }
        return Flush();
    }
    [[nodiscard]] bool Flush() {
        bool ok = Send(m_pending);
        m_pending.clear();
        return ok;
    }

private:
    static constexpr size_t kBlock = 1 << 16;
    static constexpr off_t kWritebackStep = off_t{8} << 20;

    bool Send(std::string_view text) {
        if (!WriteAll(m_fd, text.data(), text.size())) {
            return false;
        }
        m_written += static_cast<off_t>(text.size());
        if (m_toBeSynced && m_written - m_sentOn >= kWritebackStep) {
            StartWriteback(m_fd, m_sentOn, m_written - m_sentOn);
            m_sentOn = m_written;
        }
        return true;
    }

    int m_fd;
    bool m_toBeSynced;
    off_t m_written = 0;  // bytes written so far
    off_t m_sentOn = 0;   // bytes before this have been sent on to the disk
    std::string m_pending;
};

// Makes the texts of top-level files on several threads while one more thread writes them
// in order, so that whoever adds the roots never waits for the disk. Roots go in blocks, so
// that many small roots cost few hand-overs. The texts made ahead of the writing are bounded
// by a window of blocks, and their buffers go round again, so their memory is touched once.
// Each hand-over wakes one thread: the writer when the block it waits for is ready, one maker
// when a block is added or the writer has taken one and so made room.
class CParallelWriter {
public:
    CParallelWriter(CResultsOutput& output, size_t threads, size_t perBlock)
        : m_output(output), m_perBlock(perBlock), m_window(std::min(threads, kMaxMakers) * 2) {
        // As many makers as the system gives, down to one; without a maker or the writer the
        // caller writes on its own thread instead.
        try {
            for (size_t i = 0; i < std::min(threads, kMaxMakers); ++i) {
                m_makers.emplace_back([this] { MakeBlocks(); });
            }
        } catch (const std::system_error&) {
        }
        if (!m_makers.empty()) {
            try {
                m_writer = std::thread([this] { WriteBlocks(); });
            } catch (const std::system_error&) {
            }
        }
        if (!m_writer.joinable()) {
            Stop();
        }
    }
    ~CParallelWriter() { Stop(); }
    CParallelWriter(const CParallelWriter&) = delete;
    CParallelWriter& operator=(const CParallelWriter&) = delete;

    // False when the threads could not be started; nothing has been written then.
    bool Started() const { return m_writer.joinable(); }

    // False once a write has failed; the root is then left out.
    bool Add(const CIncludeNode* root) {
        if (m_failed.load(std::memory_order_relaxed)) {
            return false;
        }
        m_current.push_back(root);
        if (m_current.size() >= m_perBlock) {
            Publish();
        }
        return true;
    }

    // Writes what is left, then the end of the file.
    bool Finish() {
        Publish();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
        }
        m_haveText.notify_one();
        m_writer.join();
        Stop();
        return !m_failed.load() && m_output.Write(CResultsWriter::kFileTail);
    }

private:
    // Making a text costs less than writing it, so a few makers keep the writer busy; more
    // only hold more text and, on a loaded machine, slow the writing down.
    static constexpr size_t kMaxMakers = 3;

    enum class CState { kWaiting, kMade, kFailed };
    struct CBlock {
        std::vector<const CIncludeNode*> roots;
        CTextBuffer text;
        CState state = CState::kWaiting;
    };

    void Publish() {
        if (m_current.empty()) {
            return;
        }
        bool room = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_blocks.push_back(CBlock{std::move(m_current), CTextBuffer(), CState::kWaiting});
            ++m_published;
            room = m_claimed < m_written + m_window;
        }
        m_current.clear();
        if (room) {
            m_haveWork.notify_one();
        }
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_haveWork.notify_all();
        m_haveText.notify_all();
        if (m_writer.joinable()) {
            m_writer.join();
        }
        for (std::thread& maker : m_makers) {
            if (maker.joinable()) {
                maker.join();
            }
        }
    }

    void MakeBlocks() {
        std::unique_ptr<CResultsWriter> writer;
        for (;;) {
            CBlock* block = nullptr;
            CTextBuffer text;
            size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_haveWork.wait(lock, [&] {
                    return m_stop || (m_claimed < m_published && m_claimed < m_written + m_window);
                });
                if (m_stop) {
                    return;
                }
                index = m_claimed++;
                block = &m_blocks[index - m_firstBlock];
                if (!m_spare.empty()) {
                    text = std::move(m_spare.back());
                    m_spare.pop_back();
                }
            }
            CState state = CState::kMade;
            try {
                if (!writer) {
                    writer = std::make_unique<CResultsWriter>(nullptr);
                }
                writer->UseText(std::move(text));
                for (const CIncludeNode* root : block->roots) {
                    (void)writer->WriteRoot(root);
                }
                text = writer->TakeText();
            } catch (const std::bad_alloc&) {
                state = CState::kFailed;
                writer.reset();  // its record may be half made
            }
            bool awaited = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                block->text = std::move(text);
                block->state = state;
                awaited = index == m_written;
            }
            if (awaited) {
                m_haveText.notify_one();
            }
        }
    }

    void WriteBlocks() {
        bool ok = m_output.Write(CResultsWriter::kFileHead);
        while (ok) {
            CTextBuffer text;
            bool work = false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_haveText.wait(lock, [&] {
                    return m_stop ||
                           (m_written < m_published ? m_blocks.front().state != CState::kWaiting
                                                    : m_closing);
                });
                if (m_stop || m_written == m_published) {
                    break;
                }
                ok = m_blocks.front().state == CState::kMade;
                text = std::move(m_blocks.front().text);
                m_blocks.pop_front();
                ++m_firstBlock;
                ++m_written;
                work = m_claimed < m_published;
            }
            if (work) {
                m_haveWork.notify_one();
            }
            ok = ok && m_output.Write(text.View());
            std::lock_guard<std::mutex> lock(m_mutex);
            m_spare.push_back(std::move(text));
        }
        if (!ok) {
            m_failed.store(true);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stop = true;
            }
            m_haveWork.notify_all();
        }
    }

    CResultsOutput& m_output;
    const size_t m_perBlock;
    const size_t m_window;
    std::vector<const CIncludeNode*> m_current;  // the adding thread's block being filled
    std::atomic<bool> m_failed{false};

    std::mutex m_mutex;  // guards everything below
    std::condition_variable m_haveWork;
    std::condition_variable m_haveText;
    std::deque<CBlock> m_blocks;       // from the first not yet written; references stay valid
    size_t m_firstBlock = 0;           // the number of m_blocks.front()
    size_t m_published = 0;            // blocks added
    size_t m_claimed = 0;              // blocks a maker has taken
    size_t m_written = 0;              // blocks the writer has taken
    std::vector<CTextBuffer> m_spare;  // written texts' buffers, to be filled again
    bool m_closing = false;            // no more blocks will come
    bool m_stop = false;

    // Last, so that the threads start with everything above in place.
    std::vector<std::thread> m_makers;
    std::thread m_writer;
};

}  // namespace

bool WriteResults(CResultsOutput& output, const std::vector<CIncludeNode*>& roots, int threads) {
    if (threads > 1 && roots.size() > 1) {
        // A few dozen blocks a thread keep the threads evenly busy however the roots' sizes
        // differ.
        const size_t count = static_cast<size_t>(threads);
        CParallelWriter writer(output, count, std::max<size_t>(8, roots.size() / (count * 32)));
        if (writer.Started()) {
            for (const CIncludeNode* root : roots) {
                if (!writer.Add(root)) {
                    break;
                }
            }
            return writer.Finish();
        }
    }
    return CResultsWriter(&output).WriteFile(roots);
}

std::string FormatResults(const std::vector<CIncludeNode*>& roots) {
    std::string text;
    CStringOutput output(text);
    (void)WriteResults(output, roots);
    return text;
}

namespace {

// Running out of memory for the writer's record is a failed write, not a crash.
bool WriteResultsTo(int fd, bool toBeSynced, const std::vector<CIncludeNode*>& roots, int threads) {
    try {
        CDescriptorOutput output(fd, toBeSynced);
        if (!WriteResults(output, roots, threads)) {
            return false;
        }
        return output.Flush();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

bool WriteResultsToDescriptor(int fd, const std::vector<CIncludeNode*>& roots, int threads) {
    return WriteResultsTo(fd, false, roots, threads);
}

// ---------------------------------------------------------------------------------------
// Saving

namespace {

// The file a save really replaces: a symbolic link is followed, as writing through it
// would, so the link itself survives the rename. A link to a file that does not exist yet
// leads to that file.
std::string ResolveTarget(const std::string& path) {
    std::string target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return target;
        }
        char resolved[PATH_MAX];
        if (realpath(target.c_str(), resolved)) {
            return resolved;
        }
        char link[PATH_MAX];
        ssize_t length = readlink(target.c_str(), link, sizeof(link) - 1);
        if (length <= 0) {
            return target;
        }
        std::string next(link, static_cast<size_t>(length));
        if (next.front() != '/') {
            next = target.substr(0, platform::DirectoryPrefixLength(target)) + next;
        }
        target = std::move(next);
    }
    return target;
}

// Something that exists but is not a regular file (a terminal, /dev/null, a pipe) is
// written in place: renaming over it would replace the device or the pipe its reader
// holds. A directory fails to open and so fails the save.
bool IsExistingNonRegularFile(const std::string& target) {
    struct stat info;
    return stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

bool WriteInPlace(const std::string& target, const std::vector<CIncludeNode*>& roots, int threads) {
    int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = WriteResultsToDescriptor(fd, roots, threads);
    return close(fd) == 0 && ok;
}

// A folder the user may not add files to can still hold a file the user may write, as
// `echo >> file` shows; only then is the file rewritten in place.
bool MayRewriteInPlace(const std::string& target, int createError) {
    if (createError != EACCES && createError != EPERM) {
        return false;
    }
    struct stat info;
    return stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(target.c_str(), W_OK) == 0;
}

bool RewriteInPlace(const std::string& target, const std::vector<CIncludeNode*>& roots,
                    int threads) {
    int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = WriteResultsTo(fd, true, roots, threads);
    ok = fsync(fd) == 0 && ok;
    return close(fd) == 0 && ok;
}

// Offers place fresh hidden names beside target, into tempPath, until it takes one (true) or
// fails for a reason other than the name being taken (false, errno saying why). The name is
// kept short enough for any file name the target itself may have.
template <typename Place>
bool PlaceUnderTemporaryName(const std::string& target, std::string& tempPath, Place place) {
    static std::atomic<unsigned> counter{0};
    size_t prefix = platform::DirectoryPrefixLength(target);
    std::string dir = target.substr(0, prefix);
    std::string base = target.substr(prefix, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = dir + "." + base + ".tmp" + std::to_string(getpid()) + "-" +
                   std::to_string(counter.fetch_add(1));
        if (place(tempPath)) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// Creates a new, empty file beside target; its name goes to tempPath. -1 on failure.
int CreateTemporaryBeside(const std::string& target, std::string& tempPath) {
    int fd = -1;
    PlaceUnderTemporaryName(target, tempPath, [&fd](const std::string& name) {
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd >= 0;
    });
    return fd;
}

// Keeps the permission bits of the file being replaced, as truncating it in place would.
void CopyMode(const std::string& target, int fd) {
    struct stat info;
    if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        (void)fchmod(fd, info.st_mode & 07777);
    }
}

// Makes the rename itself durable; a folder that cannot be synced changes nothing.
void SyncDirectoryOf(const std::string& target) {
    size_t prefix = platform::DirectoryPrefixLength(target);
    std::string dir = prefix == 0 ? std::string(".") : target.substr(0, prefix);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
}

// The descriptor a name such as /dev/stdout or /dev/fd/3 stands for, when it is open; -1
// for any other name. Such a name means "write where that descriptor already points": the
// link behind it leads to a pipe's pseudo-name or to a file the shell opened, perhaps for
// appending, which neither a rename nor a reopening with truncation may replace.
int DescriptorNamedBy(const std::string& path) {
    std::string_view name = path;
    int fd = -1;
    if (name == "/dev/stdout") {
        fd = STDOUT_FILENO;
    } else if (name == "/dev/stderr") {
        fd = STDERR_FILENO;
    } else {
        for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
            if (name.substr(0, prefix.size()) != prefix) {
                continue;
            }
            std::string_view digits = name.substr(prefix.size());
            if (digits.empty() || digits.size() > 9 ||
                digits.find_first_not_of("0123456789") != std::string_view::npos) {
                return -1;
            }
            fd = std::stoi(std::string(digits));
        }
    }
    return fd >= 0 && fcntl(fd, F_GETFD) != -1 ? fd : -1;
}

}  // namespace

bool SaveResultsFile(const std::string& path, const std::vector<CIncludeNode*>& roots,
                     int threads) {
    if (path.empty()) {
        return false;
    }
    if (int fd = DescriptorNamedBy(path); fd >= 0) {
        return WriteResultsToDescriptor(fd, roots, threads);
    }
    std::string target = ResolveTarget(platform::ToSystemPath(path));
    if (IsExistingNonRegularFile(target)) {
        return WriteInPlace(target, roots, threads);
    }
    std::string tempPath;
    int fd = CreateTemporaryBeside(target, tempPath);
    if (fd < 0) {
        return MayRewriteInPlace(target, errno) && RewriteInPlace(target, roots, threads);
    }
    CopyMode(target, fd);
    bool ok = WriteResultsTo(fd, true, roots, threads);
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        int reason = errno;  // what went wrong, not what the clean-up did
        unlink(tempPath.c_str());
        errno = reason;
        return false;
    }
    SyncDirectoryOf(target);
    return true;
}

// ---------------------------------------------------------------------------------------
// Saving during the search

namespace {

#ifdef O_TMPFILE
// Gives the unnamed file at fd a new name beside target; false when neither way of naming
// it works here.
bool NameTemporaryBeside(int fd, const std::string& target, std::string& tempPath) {
    const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
    return PlaceUnderTemporaryName(target, tempPath, [&](const std::string& name) {
        return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
               linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
}
#endif

}  // namespace

class CResultsSaver::CImpl {
public:
    CImpl(std::string targetPath, int descriptor, int threads)
        : m_target(std::move(targetPath)), m_fd(descriptor), m_output(m_fd, true) {
        if (threads > 1) {
            m_parallel = std::make_unique<CParallelWriter>(m_output, static_cast<size_t>(threads),
                                                           kRootsPerBlock);
            if (!m_parallel->Started()) {
                m_parallel.reset();
            }
        }
        if (!m_parallel) {
            m_serial = std::make_unique<CResultsWriter>(&m_output);
            m_serial->Begin();
        }
    }
    ~CImpl() {
        m_parallel.reset();  // its threads stop before the file goes
        if (m_fd >= 0) {
            close(m_fd);
        }
    }

    void Add(const CIncludeNode* root) {
        if (m_failed) {
            return;
        }
        try {
            m_failed = m_parallel ? !m_parallel->Add(root) : !m_serial->WriteRoot(root);
        } catch (const std::bad_alloc&) {
            m_failed = true;
        }
    }

    bool Finish() {
        bool ok = !m_failed;
        try {
            ok = ok && (m_parallel ? m_parallel->Finish() : m_serial->Finish());
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        m_parallel.reset();
        ok = ok && m_output.Flush();
        ok = ok && fsync(m_fd) == 0;
        std::string tempPath;
#ifdef O_TMPFILE
        bool named = ok && NameTemporaryBeside(m_fd, m_target, tempPath);
#else
        bool named = false;
#endif
        ok = close(m_fd) == 0 && named;
        m_fd = -1;
        ok = ok && rename(tempPath.c_str(), m_target.c_str()) == 0;
        if (!ok) {
            if (named) {
                unlink(tempPath.c_str());
            }
            return false;
        }
        SyncDirectoryOf(m_target);
        return true;
    }

private:
    // Roots come one by one, so their number cannot size the blocks.
    static constexpr size_t kRootsPerBlock = 8;

    std::string m_target;
    int m_fd;
    CDescriptorOutput m_output;
    std::unique_ptr<CParallelWriter> m_parallel;
    std::unique_ptr<CResultsWriter> m_serial;
    bool m_failed = false;
};

CResultsSaver::CResultsSaver(std::unique_ptr<CImpl> impl) : m_impl(std::move(impl)) {}

CResultsSaver::~CResultsSaver() = default;

std::unique_ptr<CResultsSaver> CResultsSaver::Begin(const std::string& path, int threads) {
#ifdef O_TMPFILE
    if (path.empty() || DescriptorNamedBy(path) >= 0) {
        return nullptr;
    }
    std::string target = ResolveTarget(platform::ToSystemPath(path));
    if (IsExistingNonRegularFile(target)) {
        return nullptr;
    }
    size_t prefix = platform::DirectoryPrefixLength(target);
    std::string dir = prefix == 0 ? std::string(".") : target.substr(0, prefix);
    int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    CopyMode(target, fd);
    try {
        return std::unique_ptr<CResultsSaver>(
            new CResultsSaver(std::make_unique<CImpl>(std::move(target), fd, threads)));
    } catch (const std::bad_alloc&) {
        close(fd);
        return nullptr;
    }
#else
    (void)path;
    (void)threads;
    return nullptr;
#endif
}

void CResultsSaver::Add(const CIncludeNode* root) {
    m_impl->Add(root);
}

bool CResultsSaver::Finish() {
    return m_impl->Finish();
}

// ---------------------------------------------------------------------------------------
// Loading

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsFoundValue(const char* value) {
    return value[0] == '\0' || strchr("1TtYy", value[0]) != nullptr;
}

bool IsFileElement(const char* name) {
    return strcmp(name, "File") == 0;
}

// The first attribute with this name, as written; "" when it is missing or has no value.
const char* AttributeValue(const XmlAttribute* attributes, size_t count, const char* name) {
    for (size_t i = 0; i < count; ++i) {
        if (strcmp(attributes[i].name, name) == 0) {
            return attributes[i].value ? attributes[i].value : "";
        }
    }
    return "";
}

// Whether the file's last markup ends its root element: the end tag "</parseResults>" (blanks
// allowed before the '>'), or an empty root written as "<parseResults/>".
bool EndsTheRootElement(std::string_view markup) {
    constexpr std::string_view kName = "parseResults";
    if (markup.substr(0, 2) == "</") {
        if (markup.substr(2, kName.size()) != kName) {
            return false;
        }
        std::string_view rest = markup.substr(2 + kName.size());
        size_t close = rest.find_first_not_of(" \t\r\n");
        return close != std::string_view::npos && close + 1 == rest.size() && rest[close] == '>';
    }
    return markup.substr(1, kName.size()) == kName && markup.size() > kName.size() + 2 &&
           (markup[kName.size() + 1] == '/' || IsBlank(markup[kName.size() + 1])) &&
           markup.substr(markup.size() - 2) == "/>";
}

// Builds the nodes straight from the reader's events. The file's first node must be the
// "parseResults" element; the File elements directly inside it are the top-level files, and
// the File elements directly inside a File element its includes. Any other element is passed
// over with everything inside it, and reading stops once the "parseResults" element ends.
class CResultsLoader final : public CXmlEvents {
public:
    CResultsLoader(CNodeStore& allNodes, std::vector<CIncludeNode*>& roots)
        : m_allNodes(allNodes), m_roots(roots) {
        m_rootStore.SharePathsWith(allNodes);
        for (CIncludeNode* node : allNodes) {
            m_firstByPath.emplace(node->path, node);
        }
    }

    // Whether the file began with the "parseResults" element.
    bool IsResultsFile() const { return m_inResults; }

    // Adds the top-level file that the text ended inside, with what it holds.
    void Finish() {
        if (m_root != nullptr) {
            m_stack.clear();
            m_roots.push_back(Own(*m_root));
            m_childIndex.erase(m_root);
            m_root = nullptr;
            m_rootStore.Clear();
        }
    }

    bool StartElement(const char* name, const XmlAttribute* attributes, size_t count) override {
        if (!m_inResults) {
            m_inResults = strcmp(name, "parseResults") == 0;
            return m_inResults;
        }
        if (m_skipDepth > 0 || !IsFileElement(name)) {
            ++m_skipDepth;
            return true;
        }
        const char* path = AttributeValue(attributes, count, "Name");
        CIncludeNode* node = nullptr;
        if (m_stack.empty()) {
            m_root = m_rootStore.Add(path);
            node = m_root;
        } else {
            node = LinkChild(m_stack.back(), path);
        }
        node->notFound = !IsFoundValue(AttributeValue(attributes, count, "Found"));
        m_stack.push_back(node);
        return true;
    }

    bool EndElement() override {
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return true;
        }
        if (m_stack.empty()) {
            return false;  // the end of "parseResults"
        }
        m_stack.pop_back();
        if (m_stack.empty()) {
            Finish();
        }
        return true;
    }

    // Text and declarations count only as a first node that is not "parseResults".
    bool Text(const char*) override { return m_inResults; }
    bool Declaration(XmlNodeType, const char*, const char*) override { return m_inResults; }

private:
    // A new top-level node joins allNodes only once everything below it is read, so it is
    // never shared with its own descendants: until then it stands in a store of its own, and
    // allNodes takes a copy, which nothing loaded points to.
    CIncludeNode* Own(const CIncludeNode& root) {
        CIncludeNode* node = m_allNodes.AddCopyOf(root);
        m_firstByPath.emplace(node->path, node);
        return node;
    }
    CIncludeNode* Own(std::string_view path) {
        CIncludeNode* node = m_allNodes.Add(path);
        m_firstByPath.emplace(node->path, node);
        return node;
    }

    // The node that a nested element with this path stands for: one already among node's
    // children (the elements merge), else the first node with the path, else a new one.
    CIncludeNode* LinkChild(CIncludeNode* node, std::string_view path) {
        if (CIncludeNode* existing = FindChild(node, path)) {
            return existing;
        }
        CIncludeNode* target = nullptr;
        auto found = m_firstByPath.find(path);
        if (found != m_firstByPath.end()) {
            target = found->second;
        } else {
            target = Own(path);
        }
        (node == m_root ? m_rootStore : m_allNodes).AddChild(node, target);
        NoteChild(node, target);
        return target;
    }

    // Few children are searched in place; a node with many gets an index of first child per
    // path, seeded from the children it already has, so loading stays linear.
    static constexpr size_t kIndexFrom = 8;
    using CPathIndex = std::unordered_map<std::string_view, CIncludeNode*>;

    CIncludeNode* FindChild(CIncludeNode* node, std::string_view path) {
        if (node->children.size() <= kIndexFrom) {
            for (CIncludeNode* child : node->children) {
                if (child->path == path) {
                    return child;
                }
            }
            return nullptr;
        }
        CPathIndex& index = ChildIndex(node);
        auto found = index.find(path);
        return found == index.end() ? nullptr : found->second;
    }

    void NoteChild(CIncludeNode* node, CIncludeNode* child) {
        auto found = m_childIndex.find(node);
        if (found != m_childIndex.end()) {
            found->second.emplace(child->path, child);
        }
    }

    CPathIndex& ChildIndex(CIncludeNode* node) {
        auto [entry, created] = m_childIndex.try_emplace(node);
        if (created) {
            for (CIncludeNode* child : node->children) {
                entry->second.emplace(child->path, child);
            }
        }
        return entry->second;
    }

    CNodeStore& m_allNodes;
    std::vector<CIncludeNode*>& m_roots;
    bool m_inResults = false;
    CNodeStore m_rootStore;
    CIncludeNode* m_root = nullptr;      // the top-level file being read, in m_rootStore
    std::vector<CIncludeNode*> m_stack;  // its open File elements' nodes, innermost last
    size_t m_skipDepth = 0;              // open elements inside one being passed over
    // Keys view the nodes' own paths, which never change while the nodes live.
    std::unordered_map<std::string_view, CIncludeNode*> m_firstByPath;
    std::unordered_map<CIncludeNode*, CPathIndex> m_childIndex;
};

// Takes back what a load added: the roots and nodes after the old counts, and the children
// linked to the old nodes.
void TakeBack(std::vector<CIncludeNode*>& roots, size_t rootCount, CNodeStore& allNodes,
              size_t nodeCount, const std::vector<size_t>& childCounts) {
    roots.resize(rootCount);
    auto node = allNodes.begin();
    for (size_t i = 0; i < childCounts.size(); ++i, ++node) {
        (*node)->children.TruncateTo(childCounts[i]);
    }
    allNodes.TruncateTo(nodeCount);
}

}  // namespace

bool LoadResultsFile(const std::string& path, std::vector<CIncludeNode*>& roots,
                     CNodeStore& allNodes, bool* incomplete) {
    if (incomplete != nullptr) {
        *incomplete = false;
    }
    const size_t rootCount = roots.size();
    const size_t nodeCount = allNodes.size();
    // The loader only appends: remembering the old nodes' child counts is enough to take
    // everything back if memory runs out part way.
    std::vector<size_t> childCounts;
    try {
        childCounts.reserve(nodeCount);
        for (const CIncludeNode* node : allNodes) {
            childCounts.push_back(node->children.size());
        }
        CXmlParser parser;
        CResultsLoader loader(allNodes, roots);
        if (!parser.ReadFile(path, loader)) {
            // Unreadable (nothing was added) or out of memory part way.
            TakeBack(roots, rootCount, allNodes, nodeCount, childCounts);
            return false;
        }
        if (!loader.IsResultsFile()) {
            return false;
        }
        loader.Finish();
        if (incomplete != nullptr) {
            *incomplete = !EndsTheRootElement(parser.GetLastMarkup());
        }
        return true;
    } catch (const std::bad_alloc&) {
        TakeBack(roots, rootCount, allNodes, nodeCount, childCounts);
        return false;
    }
}
