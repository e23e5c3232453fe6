/*
 * Checks case-ignoring path lookup against a disk held in memory. A table of paths covers what
 * matches, which of several matches wins and what fails. A second test counts the listings that
 * reach the disk when many lookups share one cache, and a third checks the string comparison by
 * itself.
 */
#include "platform/case_folding.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cached_disk.h"
#include "platform/memory_disk.h"

namespace {

TEST(CaseFoldingTest, FindsThePathAsOnDisk) {
    platform::CMemoryDisk memory;
    memory.AddFile("/w/src/main/app.cpp", "");
    memory.AddFile("/w/SDL/SDL.dsp", "");
    // In byte order README.txt comes before Readme.txt and readme.txt, since 'E' (0x45) is below
    // 'e' (0x65) and 'R' below 'r'. A lookup of readme.TXT equals none of the three exactly, so it
    // must yield README.txt.
    memory.AddFile("/w/two/Readme.txt", "");
    memory.AddFile("/w/two/README.txt", "");
    memory.AddFile("/w/two/readme.txt", "");
    memory.AddFile("/w/exact/Same.h", "");
    memory.AddFile("/w/exact/same.h", "");
    memory.AddFile("/w/plain.h", "");
    memory.AddFile("/w/\xc3\x84rger.h", "");
    memory.AddDirectory("/w/Inc");

    struct CCase {
        const char* name;
        const char* path;
        const char* expected;  // null: not found
    };
    const CCase cases[] = {
        {"exists as written", "/w/src/main/app.cpp", "/w/src/main/app.cpp"},
        {"every component in other case", "/W/Src/MAIN/App.CPP", "/w/src/main/app.cpp"},
        {"only the last component differs", "/w/SDL/sdl.DSP", "/w/SDL/SDL.dsp"},
        {"several matches: the byte-wise first wins", "/w/two/readme.TXT", "/w/two/README.txt"},
        {"an exact component wins over the byte-wise first", "/w/exact/same.h", "/w/exact/same.h"},
        {"dot components are taken lexically", "/w/SRC/./x/../Main/app.cpp", "/w/src/main/app.cpp"},
        {"a folder is found too", "/w/inc", "/w/Inc"},
        {"backslashes separate", "\\w\\SDL\\sdl.dsp", "/w/SDL/SDL.dsp"},
        {"missing last component", "/w/src/main/other.cpp", nullptr},
        {"missing folder on the way", "/w/nope/app.cpp", nullptr},
        {"a file cannot be a folder on the way", "/w/Plain.h/x", nullptr},
        {"only ASCII letters fold", "/w/\xc3\xa4rger.h", nullptr},
        {"a different length never matches", "/w/plain.hh", nullptr},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new cache for each case, so no answer carries over from the case before.
        platform::CCachedDisk cache(memory);
        // The marker shows that a failed lookup leaves the output alone.
        std::string onDisk = "untouched";
        const bool found = platform::FindPathIgnoringCase(cache, c.path, onDisk);
        EXPECT_EQ(found, c.expected != nullptr);
        EXPECT_EQ(onDisk, c.expected != nullptr ? c.expected : "untouched");
    }
}

// Through the search's cache a folder is listed once however many lookups pass through it.
TEST(CaseFoldingTest, EachFolderIsListedOncePerSearch) {
    platform::CMemoryDisk memory;
    for (int i = 0; i < 50; ++i) {
        memory.AddFile("/inc/Header" + std::to_string(i) + ".H", "");
    }
    platform::CCachedDisk cache(memory);
    for (int i = 0; i < 50; ++i) {
        std::string onDisk;
        // Neither /INC nor the file exists as spelt, so the stat fails and each lookup has to go
        // through the listings of / and /inc.
        ASSERT_TRUE(cache.FindIgnoringCase("/INC/header" + std::to_string(i) + ".h", onDisk));
        EXPECT_EQ(onDisk, "/inc/Header" + std::to_string(i) + ".H");
    }
    EXPECT_EQ(memory.ListCount("/"), 1u);
    EXPECT_EQ(memory.ListCount("/inc"), 1u);
}

TEST(CaseFoldingTest, EqualsIgnoringAsciiCase) {
    EXPECT_TRUE(platform::EqualsIgnoringAsciiCase("Win32.H", "wIN32.h"));
    EXPECT_FALSE(platform::EqualsIgnoringAsciiCase("a", "ab"));
    EXPECT_FALSE(platform::EqualsIgnoringAsciiCase("[", "{"));  // '[' + 32 is '{', not a letter
    // The second bytes differ by 32, just as 'A' and 'a' do, but neither is an ASCII letter.
    EXPECT_FALSE(platform::EqualsIgnoringAsciiCase("\xc3\x84", "\xc3\xa4"));
}

}  // namespace
