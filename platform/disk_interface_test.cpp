/*
 * Checks the disk implementations against the contract that callers of CDiskInterface rely on. The
 * first test builds one small tree twice, in a temporary folder and in a CMemoryDisk, and puts the
 * same questions to both, so the in-memory disk can stand in for the real one elsewhere. Links and
 * permission bits are tried on the real disk alone. The last test places a CCachedDisk over a
 * CMemoryDisk and reads the lower disk's counters to see which questions got through.
 */
#include "platform/disk_interface.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/cached_disk.h"
#include "platform/memory_disk.h"
#include "platform/temp_tree_testutil.h"

namespace {

// Has no default case, so a compiler that warns about unhandled enumerators can point here when
// EFileKind grows.
std::string KindName(platform::EFileKind kind) {
    switch (kind) {
        case platform::EFileKind::kNone:
            return "none";
        case platform::EFileKind::kRegular:
            return "file";
        case platform::EFileKind::kDirectory:
            return "dir";
        case platform::EFileKind::kOther:
            return "other";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

// "name:kind[@link]" for every entry, in listing order.
std::string DumpListing(const std::vector<platform::CDiskEntry>& entries) {
    std::string out;
    for (const platform::CDiskEntry& entry : entries) {
        // Each entry ends in a space, the last one included, so expected strings end in one too. A
        // dangling link named x comes out as "x:none@link ".
        out += entry.name + ":" + KindName(entry.kind) + (entry.isLink ? "@link" : "") + " ";
    }
    return out;
}

// The same small tree on the real disk and in memory must look the same through the
// interface: kinds, order, errors, contents.
TEST(DiskInterfaceTest, RealAndMemoryDisksAgree) {
    CTempTree tree;
    tree.Write("d/b.h", "bee");
    tree.Write("d/a.c", "");
    tree.Write("d/B.h", "upper");
    tree.MakeDirectory("d/sub");
    ASSERT_EQ(mkfifo(tree.Path("d/pipe").c_str(), 0600), 0);

    platform::CMemoryDisk memory;
    memory.AddFile("/t/d/b.h", "bee");
    memory.AddFile("/t/d/a.c", "");
    memory.AddFile("/t/d/B.h", "upper");
    memory.AddDirectory("/t/d/sub");
    memory.AddSpecial("/t/d/pipe");

    // Pairs each disk with the folder its tree hangs from, since the temporary root differs from
    // "/t". The disk is held by reference because CDiskInterface is abstract.
    struct CDisk {
        const char* name;
        platform::CDiskInterface& disk;
        std::string root;
    };
    const CDisk disks[] = {{"real", platform::RealDisk(), tree.Root()}, {"memory", memory, "/t"}};
    for (const CDisk& d : disks) {
        SCOPED_TRACE(d.name);
        std::vector<platform::CDiskEntry> entries;
        std::string error;
        // Starts as true so that the check below fails if a successful listing leaves it unset.
        bool missing = true;
        ASSERT_TRUE(d.disk.ListDirectory(d.root + "/d", entries, error, missing));
        EXPECT_FALSE(missing);
        // Byte-wise order puts "B.h" before "a.c", because capital letters have lower codes than
        // small ones. A locale-aware or case-blind sort would fail here.
        EXPECT_EQ(DumpListing(entries),
                  ".:dir ..:dir B.h:file a.c:file b.h:file pipe:other sub:dir ");
        EXPECT_FALSE(d.disk.ListDirectory(d.root + "/none", entries, error, missing));
        EXPECT_TRUE(missing);
        EXPECT_EQ(error, "No such file or directory");
        EXPECT_FALSE(d.disk.ListDirectory(d.root + "/d/a.c", entries, error, missing));
        // Listing a regular file counts as missing too: something has that name, but no folder
        // does.
        EXPECT_TRUE(missing);

        EXPECT_EQ(d.disk.Stat(d.root + "/d/sub").kind, platform::EFileKind::kDirectory);
        // Backslashes must work as separators on both disks, the real one included, where the host
        // would take them as part of a name.
        EXPECT_EQ(d.disk.Stat(d.root + "\\d\\b.h").kind, platform::EFileKind::kRegular);
        EXPECT_EQ(d.disk.Stat(d.root + "/d/pipe").kind, platform::EFileKind::kOther);
        const platform::CFileStatus none = d.disk.Stat(d.root + "/d/c.h");
        EXPECT_FALSE(none.Exists());
        EXPECT_TRUE(none.missing);
        EXPECT_EQ(none.error, "No such file or directory");

        std::string bytes;
        EXPECT_TRUE(platform::ReadWholeFile(d.disk, d.root + "/d/B.h", bytes, error));
        EXPECT_EQ(bytes, "upper");
        // bytes still holds "upper" from the read before, so this also shows that an empty file
        // replaces the old content and counts as success, not failure.
        EXPECT_TRUE(platform::ReadWholeFile(d.disk, d.root + "/d/a.c", bytes, error));
        EXPECT_EQ(bytes, "");
        // Neither a folder nor a FIFO is opened for reading: the FIFO has no writer, so an
        // open that waited would hang here.
        EXPECT_EQ(d.disk.OpenFile(d.root + "/d/sub", error), nullptr);
        EXPECT_EQ(error, "Is a directory");
        EXPECT_EQ(d.disk.OpenFile(d.root + "/d/pipe", error), nullptr);
        EXPECT_EQ(error, "Not a regular file");
        EXPECT_EQ(d.disk.OpenFile(d.root + "/d/c.h", error), nullptr);
        EXPECT_EQ(error, "No such file or directory");
    }
}

// Kinds come from the target of a link while isLink describes the entry itself, so a walker can
// enter a linked folder and still know that it went through a link.
TEST(DiskInterfaceTest, RealListingFollowsLinksForKinds) {
    CTempTree tree;
    tree.Write("d/real.h", "");
    tree.MakeDirectory("d/folder");
    // A relative link target is resolved from the folder holding the link, so "real.h" means
    // d/real.h whatever the current directory is.
    ASSERT_EQ(symlink("real.h", tree.Path("d/to_file").c_str()), 0);
    ASSERT_EQ(symlink("folder", tree.Path("d/to_folder").c_str()), 0);
    // Nothing named "gone" is created. The entry must still be listed, with kind kNone, and must
    // not make the whole listing fail.
    ASSERT_EQ(symlink("gone", tree.Path("d/dangling").c_str()), 0);
    std::vector<platform::CDiskEntry> entries;
    std::string error;
    bool missing = false;
    ASSERT_TRUE(platform::RealDisk().ListDirectory(tree.Path("d"), entries, error, missing));
    EXPECT_EQ(DumpListing(entries),
              ".:dir ..:dir dangling:none@link folder:dir real.h:file to_file:file@link "
              "to_folder:dir@link ");
}

// A file is read in pieces of the caller's size, each read giving at most that much.
TEST(DiskInterfaceTest, FilesAreReadInPieces) {
    CTempTree tree;
    const std::string content(100000, 'x');
    tree.Write("big.c", content);
    platform::CMemoryDisk memory;
    memory.AddFile("/big.c", content);
    // The cast gives both list elements the same pointer type; without it the type of the braced
    // list could not be deduced.
    for (platform::CDiskInterface* disk :
         {&platform::RealDisk(), static_cast<platform::CDiskInterface*>(&memory)}) {
        std::string error;
        std::unique_ptr<platform::CDiskFile> file =
            disk->OpenFile(disk == &memory ? "/big.c" : tree.Path("big.c"), error);
        ASSERT_NE(file, nullptr) << error;
        EXPECT_EQ(file->SizeHint(), content.size());
        char piece[4096];
        size_t total = 0;
        int64_t got = 0;
        // 100000 bytes are 24 full pieces of 4096 and one of 1696. The sum is checked and not the
        // number of reads, because a read may give less than was asked for.
        while ((got = file->Read(piece, sizeof piece)) > 0) {
            ASSERT_LE(got, static_cast<int64_t>(sizeof piece));
            total += static_cast<size_t>(got);
        }
        // The loop ends on 0 and on -1 alike, so this tells the end of the file from a read error.
        EXPECT_EQ(got, 0);
        EXPECT_EQ(total, content.size());
    }
}

TEST(DiskInterfaceTest, UnreadableFolderGivesTheSystemsReason) {
    // Root may list a folder whatever its mode, so the refusal expected below would not happen.
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root: permission bits do not stop reads";
    }
    CTempTree tree;
    tree.MakeDirectory("locked");
    ASSERT_EQ(chmod(tree.Path("locked").c_str(), 0), 0);
    std::vector<platform::CDiskEntry> entries;
    std::string error;
    // Starts as true because the expected answer is false: a folder that exists but is closed must
    // not be reported as absent.
    bool missing = true;
    EXPECT_FALSE(platform::RealDisk().ListDirectory(tree.Path("locked"), entries, error, missing));
    EXPECT_FALSE(missing);
    EXPECT_EQ(error, "Permission denied");
    // Gives the owner access again, as a later attempt to list the folder, for instance to remove
    // the tree, would be refused too.
    chmod(tree.Path("locked").c_str(), 0700);
}

// The cache asks the disk below once per path, whatever the spelling of the separators,
// and keeps its first answer for the search even when the disk changes.
TEST(CachedDiskTest, EachPathIsAskedOnceAndTheAnswerKept) {
    platform::CMemoryDisk memory;
    memory.AddFile("/p/a.h", "");
    platform::CCachedDisk cache(memory);
    // Over three rounds a.h is asked for six times in two spellings and b.h three times, yet each
    // may reach the disk below once. For b.h this means that a "not there" answer is kept as well.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(cache.Stat("/p/a.h").Exists());
        EXPECT_TRUE(cache.Stat("\\p\\a.h").Exists());
        EXPECT_FALSE(cache.Stat("/p/b.h").Exists());
        // The three entries are ".", ".." and "a.h".
        EXPECT_EQ(cache.List("/p")->entries.size(), 3u);
    }
    EXPECT_EQ(memory.StatCount("/p/a.h"), 1u);
    EXPECT_EQ(memory.StatCount("/p/b.h"), 1u);
    EXPECT_EQ(memory.ListCount("/p"), 1u);

    // Added after the cache has answered for both the file and its folder, so those answers are
    // now out of date on purpose.
    memory.AddFile("/p/b.h", "");
    EXPECT_FALSE(cache.Stat("/p/b.h").Exists()) << "a search sees one snapshot";
    EXPECT_EQ(cache.List("/p")->entries.size(), 3u);
    platform::CCachedDisk next(memory);
    EXPECT_TRUE(next.Stat("/p/b.h").Exists()) << "the next search sees the change";

    std::string onDisk;
    EXPECT_TRUE(cache.FindIgnoringCase("/P/A.H", onDisk));
    EXPECT_EQ(onDisk, "/p/a.h");
    EXPECT_TRUE(cache.FindIgnoringCase("/P/A.H", onDisk));
    // Finding "p" for "P" takes a listing of "/", and the second lookup must not repeat it. The
    // listing of "/p" is the one already held from the loop.
    EXPECT_EQ(memory.ListCount("/"), 1u);
    EXPECT_EQ(memory.ListCount("/p"), 1u);
}

}  // namespace
