/*
 * Checks that the byte sources agree on content and offsets, differing only where they are meant
 * to: the stream source folds CR LF, the mapped and memory sources do not. Tests write files
 * through the fixture's tree, open sources on them and compare what comes out with what was
 * written, often by draining them with ReadAllChars or ReadAllLines. The largest files are about
 * 200 KiB, far below the default read limit, so the mapped source copies them whole at Open. The
 * later tests rely on that copy when descriptors are scarce or the file is truncated or removed.
 */
#include "scan/char_source.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/temp_tree_testutil.h"

namespace {

namespace fs = std::filesystem;

class CharSourceTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so tests can reuse names such as "lines"
    // without sharing a tree object.
    CTempTree m_tree;
};

template <class Source>
std::string ReadAllChars(Source& source) {
    std::string out;
    // A 0xFF byte that came out sign-extended would equal -1 and end this loop early, so that
    // mistake shows up as a short result in the caller's comparison, not in the range checks.
    for (int ch = source.GetChar(); ch != -1; ch = source.GetChar()) {
        EXPECT_GE(ch, 0);
        EXPECT_LE(ch, 255);
        out += static_cast<char>(ch);
    }
    return out;
}

// The size must be at least 2: with 1 there is no room for a byte, so ReadLine would return an
// empty string again and again while data is left. Lines are stored up to their first NUL, so this
// does not suit content with NUL bytes.
template <class Source>
std::vector<std::string> ReadAllLines(Source& source, int size) {
    std::vector<std::string> lines;
    std::vector<char> buffer(size);
    while (source.ReadLine(buffer.data(), size) != nullptr) {
        lines.emplace_back(buffer.data());
    }
    return lines;
}

// A file of a few hundred KiB, well past any buffer or page size.
std::string LargeText() {
    std::string text;
    // Stops after the first line that brings the text to 204800 bytes or more, so it always ends
    // in a complete CR LF. The numbers make the lines differ, and a lost or repeated stretch would
    // show.
    for (int i = 0; text.size() < 200 * 1024; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
    }
    return text;
}

struct ByteCase {
    const char* name;
    std::string content;
    std::string mapped;  // what GetChar delivers from the mapped source
    std::string stream;  // ... and from the stream source
};

TEST_F(CharSourceTest, BothSourcesDeliverTheFileBytes) {
    const std::string large = LargeText();
    std::string largeLf;
    // Dropping every CR equals folding here only because LargeText puts each CR directly before an
    // LF.
    for (char c : large) {
        if (c != '\r') {
            largeLf += c;
        }
    }
    // The literal is split after \xff because a following b would be read as another hex digit,
    // and the NUL case passes its length because the string would otherwise end at the NUL. In
    // cr_cr_lf the stream loses only the CR next to the LF.
    const std::vector<ByteCase> cases = {
        {"empty", "", "", ""},
        {"ff", std::string("a\xff") + "b", std::string("a\xff") + "b", std::string("a\xff") + "b"},
        {"nul", std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
        {"crlf", "a\r\nb\r\n", "a\r\nb\r\n", "a\nb\n"},
        {"lone_cr", "a\rb\r", "a\rb\r", "a\rb\r"},
        {"cr_cr_lf", "a\r\r\nb", "a\r\r\nb", "a\r\nb"},
        {"large_crlf", large, large, largeLf},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = m_tree.Write(c.name, c.content);
        CMappedFileCharSource mapped;
        ASSERT_EQ(mapped.Open(path.c_str()), 0);
        EXPECT_EQ(ReadAllChars(mapped), c.mapped);
        // Reading past the end must keep giving -1 and must not move the offset, which the Tell
        // below confirms.
        EXPECT_EQ(mapped.GetChar(), -1);
        EXPECT_EQ(mapped.Tell(), static_cast<int64_t>(c.content.size()));

        CMemoryCharSource memory(c.content);
        EXPECT_EQ(ReadAllChars(memory), c.mapped);
        EXPECT_EQ(memory.GetChar(), -1);
        EXPECT_EQ(memory.Tell(), static_cast<int64_t>(c.content.size()));

        CFileCharSource stream;
        ASSERT_EQ(stream.Open(path.c_str()), 0);
        EXPECT_EQ(ReadAllChars(stream), c.stream);
        EXPECT_EQ(stream.GetChar(), -1);
        // Offsets count file bytes, not characters delivered: the crlf case hands out 4
        // characters, yet Tell gives 6.
        EXPECT_EQ(stream.Tell(), static_cast<int64_t>(c.content.size()));
    }
}

TEST_F(CharSourceTest, EmptyFileOpensAtOffsetZero) {
    std::string path = m_tree.Write("empty", "");
    CMappedFileCharSource mapped;
    // No buffer is allocated for an empty file, so this covers reads through a cursor whose
    // pointers are all null.
    ASSERT_EQ(mapped.Open(path.c_str()), 0);
    EXPECT_EQ(mapped.Tell(), 0);
    EXPECT_EQ(mapped.GetChar(), -1);
    char buffer[8] = "x";
    EXPECT_EQ(mapped.ReadLine(buffer, sizeof buffer), nullptr);
    CMemoryCharSource memory("");
    EXPECT_EQ(memory.Tell(), 0);
    EXPECT_EQ(memory.ReadLine(buffer, sizeof buffer), nullptr);
}

TEST_F(CharSourceTest, UngetAtEndOfDataKeepsTheEnd) {
    std::string path = m_tree.Write("ab", "ab");
    CMappedFileCharSource mapped;
    CFileCharSource stream;
    ASSERT_EQ(mapped.Open(path.c_str()), 0);
    ASSERT_EQ(stream.Open(path.c_str()), 0);
    CMemoryCharSource memory("ab");
    // Calling through the base class runs the same steps on all three sources by way of the
    // virtual interface.
    std::vector<CCharSource*> sources = {&mapped, &stream, &memory};
    for (CCharSource* source : sources) {
        EXPECT_EQ(source->GetChar(), 'a');
        EXPECT_EQ(source->GetChar(), 'b');
        EXPECT_EQ(source->GetChar(), -1);
        source->UngetChar(-1);
        EXPECT_EQ(source->GetChar(), -1);
        EXPECT_EQ(source->Tell(), 2);
        // A real push-back is read again.
        ASSERT_EQ(source->Seek(1), 0);
        int ch = source->GetChar();
        EXPECT_EQ(ch, 'b');
        source->UngetChar(ch);
        EXPECT_EQ(source->Tell(), 1);
        EXPECT_EQ(source->GetChar(), 'b');
    }
}

// Both in-memory sources: a seek goes back, never forward.
void CheckSeekRereadsAndIgnoresForwardPositions(CCharSource& source, const std::string& content) {
    // Seven reads put the cursor at 7, so content needs at least 7 bytes. Position 9 exists even
    // in the ten-byte text and is refused only because it lies ahead of the cursor.
    for (int i = 0; i < 7; ++i) {
        source.GetChar();
    }
    EXPECT_EQ(source.Tell(), 7);
    EXPECT_NE(source.Seek(9), 0);
    EXPECT_EQ(source.Tell(), 7);
    EXPECT_NE(source.Seek(-1), 0);
    EXPECT_EQ(source.Tell(), 7);
    ASSERT_EQ(source.Seek(3), 0);
    EXPECT_EQ(ReadAllChars(source), content.substr(3));
}

TEST_F(CharSourceTest, MappedSeekRereadsAndIgnoresForwardPositions) {
    for (const std::string& content : {std::string("0123456789"), LargeText()}) {
        SCOPED_TRACE(content.size());
        std::string path = m_tree.Write("seek", content);
        CMappedFileCharSource source;
        ASSERT_EQ(source.Open(path.c_str()), 0);
        CheckSeekRereadsAndIgnoresForwardPositions(source, content);
        CMemoryCharSource memory(content);
        CheckSeekRereadsAndIgnoresForwardPositions(memory, content);
        // A second Close reports 101, and the same object can then be opened again; that last open
        // file is left to the destructor.
        source.Close();
        ASSERT_EQ(source.Close(), 101);
        ASSERT_EQ(source.Open(path.c_str()), 0);
    }
}

// The project reader steps back to a line start it saw earlier; that must land exactly
// there whether the lines end in CR LF or LF.
TEST_F(CharSourceTest, StreamTellSeekRoundTripsAtEveryLineStart) {
    for (const std::string& eol : {std::string("\r\n"), std::string("\n")}) {
        SCOPED_TRACE(eol.size());
        std::string content = "first" + eol + eol + "third line" + eol + "last";
        std::string path = m_tree.Write("lines", content);
        CFileCharSource source;
        ASSERT_EQ(source.Open(path.c_str()), 0);
        std::vector<int32_t> starts;
        std::vector<std::string> lines;
        char buffer[2048];
        for (;;) {
            // Tell has to come before ReadLine, since afterwards it would give the start of the
            // next line.
            int64_t at = source.Tell();
            if (source.ReadLine(buffer, sizeof buffer) == nullptr) {
                break;
            }
            starts.push_back(at);
            lines.emplace_back(buffer);
        }
        ASSERT_EQ(lines, (std::vector<std::string>{"first\n", "\n", "third line\n", "last"}));
        // The third line begins after "first" and two line ends: offset 9 with CR LF, 7 with LF.
        EXPECT_EQ(starts[2], static_cast<int32_t>(5 + 2 * eol.size()));
        // Runs from the last line to the first, so the first seek leaves the end of the file and
        // each later one goes backwards. The decrement sits in the condition because an unsigned i
        // could never fall below 0.
        for (size_t i = starts.size(); i-- > 0;) {
            ASSERT_EQ(source.Seek(starts[i]), 0);
            ASSERT_NE(source.ReadLine(buffer, sizeof buffer), nullptr);
            EXPECT_EQ(lines[i], buffer);
        }
        // Stepping back over a folded line end lands before its CR.
        ASSERT_EQ(source.Seek(5), 0);
        int ch = source.GetChar();
        EXPECT_EQ(ch, '\n');
        EXPECT_EQ(source.Tell(), static_cast<int32_t>(5 + eol.size()));
        // With CR LF the offset goes 5, 7, back to 5, then 7 again; a push-back that counted one
        // byte would give 6.
        source.UngetChar(ch);
        EXPECT_EQ(source.Tell(), 5);
        EXPECT_EQ(source.GetChar(), '\n');
        EXPECT_EQ(source.Tell(), static_cast<int32_t>(5 + eol.size()));
    }
}

TEST_F(CharSourceTest, ReadLineFollowsFgets) {
    // With size 4 a call delivers at most 3 characters. The stream fits "ab" and its line end into
    // one call because CR LF has become one character; the mapped source needs a second call for
    // the LF alone.
    std::string path = m_tree.Write("lines", "ab\r\ncdefgh\r\nlast");
    CMappedFileCharSource mapped;
    CFileCharSource stream;
    ASSERT_EQ(mapped.Open(path.c_str()), 0);
    ASSERT_EQ(stream.Open(path.c_str()), 0);
    // size-1 bytes at most: a long line comes in pieces; the last line has no LF.
    EXPECT_EQ(ReadAllLines(mapped, 4),
              (std::vector<std::string>{"ab\r", "\n", "cde", "fgh", "\r\n", "las", "t"}));
    EXPECT_EQ(ReadAllLines(stream, 4),
              (std::vector<std::string>{"ab\n", "cde", "fgh", "\n", "las", "t"}));
    CMemoryCharSource memory("ab\r\ncdefgh\r\nlast");
    EXPECT_EQ(ReadAllLines(memory, 4),
              (std::vector<std::string>{"ab\r", "\n", "cde", "fgh", "\r\n", "las", "t"}));
    EXPECT_EQ(memory.ReadLine(nullptr, 4), nullptr);
    char buffer[16];
    EXPECT_EQ(mapped.ReadLine(buffer, sizeof buffer), nullptr);
    EXPECT_EQ(stream.ReadLine(buffer, sizeof buffer), nullptr);
}

TEST_F(CharSourceTest, OpenAndCloseCodes) {
    std::string first = m_tree.Write("first", "1");
    std::string second = m_tree.Write("second", "2");
    m_tree.MakeDirectory("dir");
    std::string fifo = m_tree.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> unopenable = {m_tree.Path("missing"), m_tree.Path("dir"), fifo,
                                                 ""};

    // A generic lambda, because Open, Close and IsOpen are not part of CCharSource and the two
    // classes share them by name only.
    auto check = [&](auto& source) {
        EXPECT_EQ(source.Close(), 101);
        ASSERT_EQ(source.Open(first.c_str()), 0);
        EXPECT_EQ(source.GetPath(), first);
        // A refused second Open must leave the first file readable, so path and content are both
        // checked after it.
        EXPECT_EQ(source.Open(second.c_str()), 100);
        EXPECT_EQ(source.GetPath(), first);
        EXPECT_EQ(source.GetChar(), '1');
        EXPECT_EQ(source.Close(), 0);
        EXPECT_EQ(source.Close(), 101);
        EXPECT_STREQ(source.GetPath(), "");
        // The same closed source is tried on each path, which shows that a failed Open leaves no
        // path or open state behind. The FIFO has no writer, so an open that waited for one would
        // hang the test.
        for (const std::string& path : unopenable) {
            SCOPED_TRACE(path);
            EXPECT_EQ(source.Open(path.c_str()), 102);
            EXPECT_FALSE(source.IsOpen());
            EXPECT_STREQ(source.GetPath(), "");
        }
        EXPECT_EQ(source.Open(nullptr), 102);
        // Backslashes separate directories too; the path is kept as given.
        std::string backslashed = m_tree.Root() + "\\second";
        ASSERT_EQ(source.Open(backslashed.c_str()), 0);
        EXPECT_EQ(source.GetPath(), backslashed);
        EXPECT_EQ(source.GetChar(), '2');
    };
    CMappedFileCharSource mapped;
    check(mapped);
    CFileCharSource stream;
    check(stream);
}

TEST_F(CharSourceTest, LongPathIsKeptWhole) {
    fs::path deep = m_tree.Root();
    // Twelve directories of 40 characters plus separators add 492 characters to the root, while
    // each single name stays short enough for common file systems.
    for (int i = 0; i < 12; ++i) {
        deep /= std::string(40, static_cast<char>('a' + i));
    }
    fs::create_directories(deep);
    std::string path = (deep / "file.h").string();
    ASSERT_GT(path.size(), 261u);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Open reads it.
    std::ofstream(path) << "x";
    CMappedFileCharSource source;
    ASSERT_EQ(source.Open(path.c_str()), 0);
    EXPECT_EQ(source.GetPath(), path);
    EXPECT_EQ(source.GetChar(), 'x');
}

// A chain of nested includes keeps one source open per level: neither descriptors nor
// mappings may run out before memory does.
TEST_F(CharSourceTest, ManyOpenSourcesNeedNoDescriptors) {
    std::string small = m_tree.Write("small", "small");
    std::string large = m_tree.Write("large", LargeText());
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit reduced = saved;
    // Only the soft limit is lowered; with the hard limit unchanged, the process may raise it
    // again afterwards without privileges.
    reduced.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &reduced), 0);

    std::vector<std::unique_ptr<CMappedFileCharSource>> sources;
    int failures = 0;
    for (int i = 0; i < 2000; ++i) {
        auto source = std::make_unique<CMappedFileCharSource>();
        // Failures are counted, not asserted, so that nothing leaves the function before the limit
        // is restored. Half of the 2000 sources hold the large text, about 200 MB of heap in all.
        failures += source->Open(i % 2 == 0 ? small.c_str() : large.c_str()) != 0;
        sources.push_back(std::move(source));
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(sources[0]->GetChar(), 's');
    // Index 1999 is odd and so holds the large file, whose first line starts with l.
    EXPECT_EQ(sources[1999]->GetChar(), 'l');
}

// Another program may shrink a large file while it is being read (a build rewriting a
// header): the source must still deliver what it opened, not fault on vanished pages.
TEST_F(CharSourceTest, BytesSurviveTheFileBeingTruncated) {
    const std::string text = LargeText();
    std::string path = m_tree.Write("shrinks", text);
    CMappedFileCharSource mapped;
    ASSERT_EQ(mapped.Open(path.c_str()), 0);
    // The file is emptied after Open and before the first read, so every byte compared below must
    // come from the source's own copy.
    fs::resize_file(path, 0);
    EXPECT_EQ(ReadAllChars(mapped), text);
}

TEST_F(CharSourceTest, BytesSurviveTheFileBeingRemoved) {
    std::string path = m_tree.Write("gone", "kept");
    CMappedFileCharSource mapped;
    ASSERT_EQ(mapped.Open(path.c_str()), 0);
    fs::remove(path);
    EXPECT_EQ(ReadAllChars(mapped), "kept");
    // A new source has only the path to go by, which shows that the file is really gone and the
    // first result did not come from disk.
    CMappedFileCharSource again;
    EXPECT_EQ(again.Open(path.c_str()), 102);
}

}  // namespace
