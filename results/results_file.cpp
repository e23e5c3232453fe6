#include "results/results_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"
#include "results/xml_parser.h"
#include "scan/include_node.h"

// ---------------------------------------------------------------------------------------
// Writing

namespace {

constexpr size_t kIndentUnit = 3;
constexpr size_t kMaxIndent = 1020;

std::string_view Indent(size_t units) {
    static const std::string blanks(kMaxIndent, ' ');
    size_t width = units >= kMaxIndent / kIndentUnit ? kMaxIndent : units * kIndentUnit;
    return std::string_view(blanks).substr(0, width);
}

// The quote that keeps the path intact. A path holding both kinds cannot be quoted
// faithfully: it is cut before the quote whose first occurrence comes later, so the longest
// possible beginning survives and the markup after it stays sound.
void AppendQuotedName(std::string& line, const std::string& path) {
    size_t doubleAt = path.find('"');
    if (doubleAt == std::string::npos) {
        line += '"';
        line += path;
        line += '"';
        return;
    }
    size_t singleAt = path.find('\'');
    if (singleAt == std::string::npos) {
        line += '\'';
        line += path;
        line += '\'';
        return;
    }
    char quote = singleAt > doubleAt ? '\'' : '"';
    line += quote;
    line.append(path, 0, std::max(singleAt, doubleAt));
    line += quote;
}

void AppendAttribute(std::string& line, std::string_view indent, const char* name, long value) {
    line += indent;
    line += name;
    line += "=\"";
    line += std::to_string(value);
    line += '"';
}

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
    explicit CResultsWriter(CResultsOutput& output) : m_output(output) {}

    bool WriteFile(const std::vector<CIncludeNode*>& roots) {
        if (!m_output.Write("<?xml version=\"1.0\"?>\n<parseResults>\n")) {
            return false;
        }
        for (const CIncludeNode* root : roots) {
            if (!WriteRoot(root)) {
                return false;
            }
        }
        return m_output.Write("</parseResults>\n");
    }

    // One top-level file, depth first with an explicit stack. A node seen before under this
    // root is a repeat: its element has no nested elements.
    bool WriteRoot(const CIncludeNode* root) {
        m_written.Clear();
        m_stack.clear();
        if (!Open(root, 1)) {
            return false;
        }
        while (!m_stack.empty()) {
            CFrame& frame = m_stack.back();
            if (frame.next < frame.node->children.size()) {
                const CIncludeNode* child = frame.node->children[frame.next++];
                if (child == frame.node) {
                    continue;  // counted in IncludedFiles, never written
                }
                if (!Open(child, frame.depth + 1)) {
                    return false;
                }
                continue;
            }
            size_t depth = frame.depth;
            m_stack.pop_back();
            if (!Close(depth)) {
                return false;
            }
        }
        return true;
    }

private:
    struct CFrame {
        const CIncludeNode* node;
        size_t depth;
        size_t next;  // index of the next child to write
    };

    bool Open(const CIncludeNode* node, size_t depth) {
        bool repeat = !m_written.Insert(node);
        std::string_view inner = Indent(depth + 1);
        m_line.clear();
        m_line += Indent(depth);
        m_line += "<File\n";
        m_line += inner;
        m_line += "Name=";
        AppendQuotedName(m_line, node->path);
        m_line += '\n';
        AppendAttribute(m_line, inner, "Found", node->notFound ? 0 : 1);
        m_line += '\n';
        AppendAttribute(m_line, inner, "Multiple", repeat ? 1 : 0);
        m_line += '\n';
        AppendAttribute(m_line, inner, "Lines", node->lines);
        m_line += '\n';
        AppendAttribute(m_line, inner, "IncludedFiles", static_cast<long>(node->children.size()));
        m_line += ">\n";
        if (!m_output.Write(m_line)) {
            return false;
        }
        if (repeat) {
            return Close(depth);
        }
        m_stack.push_back(CFrame{node, depth, 0});
        return true;
    }

    bool Close(size_t depth) {
        m_line.clear();
        m_line += Indent(depth);
        m_line += "</File>\n";
        return m_output.Write(m_line);
    }

    CResultsOutput& m_output;
    CWrittenSet m_written;
    std::vector<CFrame> m_stack;
    std::string m_line;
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

// Collects the text in blocks so that a large result is not written line by line.
class CDescriptorOutput : public CResultsOutput {
public:
    explicit CDescriptorOutput(int fd) : m_fd(fd) {}
    bool Write(std::string_view text) override {
        m_pending += text;
        if (m_pending.size() < kBlock) {
            return true;
        }
        return Flush();
    }
    [[nodiscard]] bool Flush() {
        bool ok = WriteAll(m_fd, m_pending.data(), m_pending.size());
        m_pending.clear();
        return ok;
    }

private:
    static constexpr size_t kBlock = 1 << 16;
    int m_fd;
    std::string m_pending;
};

// Each root's text is made on its own, so several threads make the texts of the roots a
// window ahead while this thread writes them in order; the window bounds the memory held.
// Each hand-over wakes one thread: the writer when the block it waits for is ready, one
// maker when the writer has taken a block and so made room.
bool WriteInParallel(CResultsOutput& output, const std::vector<CIncludeNode*>& roots,
                     size_t threads) {
    // Roots go in blocks, so that many small roots cost few hand-overs; a few dozen blocks a
    // thread keep the threads evenly busy however the roots' sizes differ.
    const size_t perBlock = std::max<size_t>(8, roots.size() / (threads * 32));
    const size_t blocks = (roots.size() + perBlock - 1) / perBlock;
    const size_t window = threads * 2;
    std::vector<std::string> texts(blocks);
    std::vector<char> ready(blocks, 0);
    std::mutex mutex;
    std::condition_variable haveRoom;
    std::condition_variable haveText;
    size_t claimed = 0;
    size_t written = 0;
    bool stop = false;
    auto render = [&] {
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                haveRoom.wait(
                    lock, [&] { return stop || claimed >= blocks || claimed < written + window; });
                if (stop || claimed >= blocks) {
                    return;
                }
                index = claimed++;
            }
            std::string text;
            bool made = true;
            try {
                CStringOutput into(text);
                CResultsWriter writer(into);
                const size_t end = std::min(roots.size(), (index + 1) * perBlock);
                for (size_t root = index * perBlock; root < end; ++root) {
                    (void)writer.WriteRoot(roots[root]);
                }
            } catch (const std::bad_alloc&) {
                made = false;
            }
            bool awaited = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                texts[index] = std::move(text);
                ready[index] = made ? 1 : 2;
                awaited = index == written;
            }
            if (awaited) {
                haveText.notify_one();
            }
        }
    };
    std::vector<std::thread> pool;
    for (size_t i = 0; i < threads; ++i) {
        pool.emplace_back(render);
    }
    bool ok = output.Write("<?xml version=\"1.0\"?>\n<parseResults>\n");
    for (size_t index = 0; ok && index < blocks; ++index) {
        std::string text;
        {
            std::unique_lock<std::mutex> lock(mutex);
            haveText.wait(lock, [&] { return ready[index] != 0; });
            ok = ready[index] == 1;
            text = std::move(texts[index]);
            written = index + 1;
        }
        haveRoom.notify_one();
        ok = ok && output.Write(text);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    haveRoom.notify_all();
    for (std::thread& thread : pool) {
        thread.join();
    }
    return ok && output.Write("</parseResults>\n");
}

}  // namespace

bool WriteResults(CResultsOutput& output, const std::vector<CIncludeNode*>& roots, int threads) {
    if (threads > 1 && roots.size() > 1) {
        return WriteInParallel(output, roots, static_cast<size_t>(threads));
    }
    return CResultsWriter(output).WriteFile(roots);
}

std::string FormatResults(const std::vector<CIncludeNode*>& roots) {
    std::string text;
    CStringOutput output(text);
    (void)WriteResults(output, roots);
    return text;
}

bool WriteResultsToDescriptor(int fd, const std::vector<CIncludeNode*>& roots, int threads) {
    // Running out of memory for the writer's record is a failed write, not a crash.
    try {
        CDescriptorOutput output(fd);
        if (!WriteResults(output, roots, threads)) {
            return false;
        }
        return output.Flush();
    } catch (const std::bad_alloc&) {
        return false;
    }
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
    bool ok = WriteResultsToDescriptor(fd, roots, threads);
    ok = fsync(fd) == 0 && ok;
    return close(fd) == 0 && ok;
}

// Creates a new, empty file beside target; its name goes to tempPath. -1 on failure. The
// name is kept short enough for any file name the target itself may have.
int CreateTemporaryBeside(const std::string& target, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    size_t prefix = platform::DirectoryPrefixLength(target);
    std::string dir = target.substr(0, prefix);
    std::string base = target.substr(prefix, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = dir + "." + base + ".tmp" + std::to_string(getpid()) + "-" +
                   std::to_string(counter.fetch_add(1));
        int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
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
    bool ok = WriteResultsToDescriptor(fd, roots, threads);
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
// Loading

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsFoundValue(const char* value) {
    return value[0] == '\0' || strchr("1TtYy", value[0]) != nullptr;
}

bool IsFileElement(const CXmlElement& element) {
    return element.GetKind() == XML_ELEMENT && strcmp(element.GetName(), "File") == 0;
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

const char* NameOf(const CXmlElement& element) {
    return element.GetAttributeValue("Name", "");
}

class CResultsLoader {
public:
    explicit CResultsLoader(std::list<CIncludeNode*>& allNodes) : m_allNodes(allNodes) {
        for (CIncludeNode* node : allNodes) {
            m_firstByPath.emplace(node->path, node);
        }
    }

    // A new top-level node with everything below it; it joins allNodes only afterwards, so
    // it is never shared with its own descendants.
    CIncludeNode* ReadTopLevel(const CXmlElement& element) {
        auto root = std::make_unique<CIncludeNode>(NameOf(element));
        ReadTree(root.get(), element);
        return Own(std::move(root));
    }

private:
    struct CFrame {
        CIncludeNode* node;
        CXmlElement element;
        size_t next;
    };

    CIncludeNode* Own(std::unique_ptr<CIncludeNode> node) {
        m_allNodes.push_back(node.get());
        CIncludeNode* raw = node.release();  // the list owns it from here
        m_firstByPath.emplace(raw->path, raw);
        return raw;
    }

    // Fills node from element and links the nodes of its nested elements, depth first.
    void ReadTree(CIncludeNode* node, const CXmlElement& element) {
        std::vector<CFrame> stack;
        Enter(node, element, stack);
        while (!stack.empty()) {
            CFrame& frame = stack.back();
            if (frame.next >= frame.element.GetChildCount()) {
                stack.pop_back();
                continue;
            }
            CXmlElement child = frame.element.GetChild(frame.next++);
            if (!IsFileElement(child)) {
                continue;
            }
            CIncludeNode* target = LinkChild(frame.node, NameOf(child));
            Enter(target, child, stack);
        }
    }

    static void Enter(CIncludeNode* node, const CXmlElement& element, std::vector<CFrame>& stack) {
        node->notFound = !IsFoundValue(element.GetAttributeValue("Found", ""));
        stack.push_back(CFrame{node, element, 0});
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
            target = Own(std::make_unique<CIncludeNode>(std::string(path)));
        }
        node->AddChild(target);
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

    std::list<CIncludeNode*>& m_allNodes;
    // Keys view the nodes' own paths, which never change while the nodes live.
    std::unordered_map<std::string_view, CIncludeNode*> m_firstByPath;
    std::unordered_map<CIncludeNode*, CPathIndex> m_childIndex;
};

}  // namespace

bool LoadResultsFile(const std::string& path, std::vector<CIncludeNode*>& roots,
                     std::list<CIncludeNode*>& allNodes, bool* incomplete) {
    if (incomplete != nullptr) {
        *incomplete = false;
    }
    CXmlParser parser;
    if (!parser.ParseFile(path)) {
        return false;
    }
    CXmlElement top = parser.GetDocument().GetChild(0);
    if (top.GetKind() != XML_ELEMENT || strcmp(top.GetName(), "parseResults") != 0) {
        return false;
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
        CResultsLoader loader(allNodes);
        for (size_t i = 0; i < top.GetChildCount(); ++i) {
            CXmlElement element = top.GetChild(i);
            if (IsFileElement(element)) {
                roots.push_back(loader.ReadTopLevel(element));
            }
        }
        if (incomplete != nullptr) {
            *incomplete = !EndsTheRootElement(parser.GetLastMarkup());
        }
        return true;
    } catch (const std::bad_alloc&) {
        roots.resize(rootCount);
        auto node = allNodes.begin();
        for (size_t i = 0; i < childCounts.size(); ++i, ++node) {
            (*node)->children.resize(childCounts[i]);
        }
        auto firstNew = std::next(allNodes.begin(), static_cast<long>(nodeCount));
        for (auto it = firstNew; it != allNodes.end(); ++it) {
            delete *it;
        }
        allNodes.erase(firstNew, allNodes.end());
        return false;
    }
}
