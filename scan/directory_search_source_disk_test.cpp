// The directory walk against the disk: each folder listed once per search, and folders that
// exist but cannot be read reported instead of dropped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/cached_disk.h"
#include "platform/memory_disk.h"
#include "platform/temp_tree_testutil.h"
#include "scan/directory_search_source.h"
#include "scan/file_scanner.h"

namespace {

using Strings = std::vector<std::string>;

// Runs source to its end with a scanner over disk, as the engine does.
Strings RunSource(CDirectorySearchSource& source, CSearchJob& job, platform::CCachedDisk& disk) {
    CFileScanner scanner(&job, &disk);
    source.Begin(nullptr, &scanner);
    Strings paths;
    std::string path;
    while (source.GetNextFile(path)) {
        paths.push_back(path);
    }
    return paths;
}

std::string DumpUnreadable(const CSearchJob& job) {
    std::string out;
    for (const CUnreadableEntry& entry : job.unreadable) {
        out += entry.path + ": " + entry.reason + "\n";
    }
    return out;
}

TEST(DirectorySearchSourceDiskTest, EachFolderIsListedOncePerSearch) {
    platform::CMemoryDisk memory;
    for (const char* file :
         {"/t/a.c", "/t/a.h", "/t/s/b.c", "/t/s/b.h", "/t/s/u/c.cpp", "/t/v/d.c"}) {
        memory.AddFile(file, "");
    }
    CDirectorySearchSource source;
    source.Setup("/t", "*.c;*.h;*.cpp;*.C", "", true);
    CSearchJob job;
    platform::CCachedDisk disk(memory);
    EXPECT_EQ(RunSource(source, job, disk),
              (Strings{"/t/a.c", "/t/a.h", "/t/a.c", "/t/s/b.c", "/t/s/b.h", "/t/s/b.c", "/t/v/d.c",
                       "/t/v/d.c", "/t/s/u/c.cpp"}));
    for (const char* folder : {"/t", "/t/s", "/t/v", "/t/s/u"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(memory.ListCount(folder), 1u);
    }
    EXPECT_EQ(memory.TotalLists(), 4u);
    EXPECT_EQ(memory.TotalReads(), 0u) << "listing reads no file";
    EXPECT_TRUE(job.unreadable.empty());
}

// A folder that cannot be listed is reported once, whatever the number of masks; a folder
// the user named that does not exist yields nothing, as before, and is not reported.
TEST(DirectorySearchSourceDiskTest, UnlistableFoldersAreReported) {
    platform::CMemoryDisk memory;
    memory.AddFile("/t/a.c", "");
    memory.AddFile("/t/locked/b.c", "");
    memory.AddFile("/t/open/c.c", "");
    memory.AddFile("/t/open/deep/d.c", "");
    memory.Deny("/t/locked");
    memory.Deny("/t/open/deep", "File name too long");
    CDirectorySearchSource source;
    source.Setup("/t;/missing", "*.c;*.h", "", true);
    CSearchJob job;
    platform::CCachedDisk disk(memory);
    EXPECT_EQ(RunSource(source, job, disk), (Strings{"/t/a.c", "/t/open/c.c"}));
    EXPECT_EQ(DumpUnreadable(job),
              "/t/locked: Permission denied\n/t/open/deep: File name too long\n");
}

// Removes a chain of folders too deep to name by one path, from the bottom up, through
// descriptors.
void RemoveChain(const std::string& top, const std::string& name, int depth) {
    std::vector<int> fds{::open(top.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i < depth && fds.back() >= 0; ++i) {
        fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
    }
    for (size_t i = fds.size(); i-- > 1;) {
        if (fds[i] >= 0) {
            ::close(fds[i]);
        }
        ::unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR);
    }
    ::close(fds.front());
}

// A real tree deeper than the system's longest path: the walk goes as deep as paths reach,
// then names the first folder it cannot reach instead of leaving the rest out silently.
TEST(DirectorySearchSourceDiskTest, AFolderBeyondTheLongestPathIsReported) {
    constexpr int kDepth = 1500;  // 1500 * 4 bytes is well beyond PATH_MAX (4096)
    const std::string name = "ddd";
    CTempTree tree;
    int fd = ::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0) << "level " << i;
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(fd);

    CDirectorySearchSource source;
    source.Setup(tree.Root(), "*.c", "", true);
    CSearchJob job;
    platform::CCachedDisk disk(platform::RealDisk());
    EXPECT_EQ(RunSource(source, job, disk), Strings{});
    ASSERT_EQ(job.unreadable.size(), 1u);
    EXPECT_EQ(job.unreadable[0].reason, "File name too long");
    EXPECT_GT(job.unreadable[0].path.size(), 4000u);
    RemoveChain(tree.Root(), name, kDepth);
}

}  // namespace
