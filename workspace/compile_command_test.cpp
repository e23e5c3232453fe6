/*
 * Checks how a compiler command line is turned into preprocessing settings, and how response files
 * are expanded into it. Most cases are rows of a table: the command is split into words, parsed as
 * if run in /b, and written out as short text that is compared with the row's expected text. Two
 * further tests cover an option whose value is missing and response files that name each other.
 * Nothing here runs a compiler, and only the response file test writes to disk.
 */
#include "workspace/compile_command.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/shell_words.h"
#include "platform/temp_tree_testutil.h"

namespace {

const char* LanguageName(ESourceLanguage language) {
    switch (language) {
        case ESourceLanguage::C:
            return "c";
        case ESourceLanguage::Cxx:
            return "c++";
    }
    return "?";
}

// An empty list adds no line, so an expected text need not mention what the command leaves unset.
// Items are joined by blanks without quoting: one macro "S=a b" prints like two items.
void DumpList(std::string& out, const char* label, const std::vector<std::string>& list) {
    if (list.empty()) {
        return;
    }
    out += label;
    for (const std::string& item : list) {
        out += ' ' + item;
    }
    out += '\n';
}

// Only what a command sets, one kind a line, so a table row reads like the command.
std::string Dump(const CCompileCommand& command) {
    std::string out = std::string("lang ") + LanguageName(command.invocation.language) + '\n';
    DumpList(out, "quote", command.invocation.quoteDirs);
    DumpList(out, "I", command.invocation.includeDirs);
    DumpList(out, "system", command.invocation.systemDirs);
    DumpList(out, "after", command.invocation.afterDirs);
    // Definitions and removals share one line because their relative order matters: "-DA -D B=2
    // -UA" gives "+A +B=2 -A", where A ends up undefined.
    std::vector<std::string> macros;
    for (const CMacroOperation& macro : command.invocation.macroOperations) {
        macros.push_back((macro.undefine ? "-" : "+") + macro.text);
    }
    DumpList(out, "macros", macros);
    DumpList(out, "forced", command.invocation.includeFiles);
    DumpList(out, "imacros", command.invocation.imacrosFiles);
    DumpList(out, "facts", command.factOptions);
    if (command.invocation.quoteSkipsSourceDir) {
        out += "split\n";
    }
    // The flags share one line, with no blank between the first two: all three set give "nostdinc
    // cc++ freestanding". With freestanding alone, two blanks follow "nostdinc".
    if (command.noStandardIncludes || command.noStandardCxxIncludes || command.freestanding) {
        out += std::string("nostdinc ") + (command.noStandardIncludes ? "c" : "") +
               (command.noStandardCxxIncludes ? "c++" : "") +
               (command.freestanding ? " freestanding" : "") + '\n';
    }
    return out;
}

struct CCommandCase {
    const char* name;
    const char* command;  // split as a shell would
    // Must be relative and already normalised, since the test expects the parsed path to be
    // exactly "/b/" followed by this.
    const char* file;
    const char* expected;
};

// Relative directories are expected under /b, but forced files stay as written. The order of the
// output lines is fixed by Dump, not by the command, so a new kind of setting has to be printed
// there before a row can check it.
const CCommandCase kCases[] = {
    {"include directories of every kind, joined and separate",
     "cc -Iinc -I /abs -isystem sys -isystemsys2 -iquote q -idirafter late -c a.c", "a.c",
     "lang c\nquote /b/q\nI /b/inc /abs\nsystem /b/sys /b/sys2\nafter /b/late\n"},
    {"-I- turns the -I before it into quote directories", "gcc -Ione -I- -Itwo a.c", "a.c",
     "lang c\nquote /b/one\nI /b/two\nsplit\n"},
    {"definitions and removals keep their order",
     "cc -DA -D B=2 -UA '-DLUA_USER_H=\"ltests.h\"' -D'S=a b' a.c", "a.c",
     "lang c\nmacros +A +B=2 -A +LUA_USER_H=\"ltests.h\" +S=a b\n"},
    {"files read before the source", "cc -include first.h -includesecond.h -imacros m.h a.c", "a.c",
     "lang c\nforced first.h second.h\nimacros m.h\n"},
    {"language from -x, and -x none returns to the file's", "cc -x c++ a.c", "a.c", "lang c++\n"},
    {"-x none", "cc -xc++ -x none a.c", "a.c", "lang c\n"},
    {"a C++ driver compiles .c as C++", "/usr/bin/g++-12 -c a.c", "a.c", "lang c++\n"},
    {"C++ by extension", "cc -c a.cc", "a.cc", "lang c++\n"},
    {"Objective-C", "clang -c a.m", "a.m", "lang c\n"},
    {"options that change the compiler's facts",
     "cc -std=c11 -m32 --target=i686-linux-gnu -O2 -fPIC -pthread --sysroot=/sr -isysroot sdk "
     "-target arm64 a.c",
     "a.c",
     "lang c\nfacts -std=c11 -m32 --target=i686-linux-gnu -O2 -fPIC -pthread --sysroot=/sr "
     "-isysroot /b/sdk --target=arm64\n"},
    {"options that could run or write anything are never kept as facts",
     "cc -fplugin=/tmp/x.so -B/tmp/evil -specs=/tmp/s -wrapper x,y -fdump-tree-all a.c", "a.c",
     "lang c\n"},
    {"no standard directories", "cc -nostdinc -nostdinc++ -ffreestanding a.c", "a.c",
     "lang c\nfacts -nostdinc -nostdinc++ -ffreestanding\nnostdinc cc++ freestanding\n"},
    {"values of unrelated options are not taken for options",
     "cc -o -Iout -MF -Dx -MT -Uy -Xclang -include -Xclang x.h a.c", "a.c", "lang c\n"},
    {"clang-cl spelling", "clang-cl /Iinc -Iinc2 /DA=1 /UB /FIpre.h /FI pre2.h /TP /c a.c", "a.c",
     "lang c++\nI /b/inc /b/inc2\nmacros +A=1 -B\nforced pre.h pre2.h\n"},
    {"cl by name with .exe, /TC and /X", "CL.EXE /TC /X /std:c11 /Fo:out /nologo a.cpp", "a.cpp",
     "lang c\nfacts -nostdinc -std=c11\nnostdinc c\n"},
    {"a gcc command does not read / options", "gcc /Iinc a.c", "a.c", "lang c\n"},
};

TEST(CompileCommandTest, ReadsWhatMattersForPreprocessing) {
    for (const CCommandCase& commandCase : kCases) {
        SCOPED_TRACE(commandCase.name);
        std::vector<std::string> args;
        // A command that cannot be split ends the whole test, so later rows do not run; the EXPECT
        // checks below let the loop go on.
        ASSERT_TRUE(SplitShellWords(commandCase.command, args));
        CCompileCommand command;
        std::string error;
        EXPECT_TRUE(ParseCompileCommand(args, "/b", commandCase.file, command, error)) << error;
        EXPECT_EQ(Dump(command), commandCase.expected);
        // The directory was passed as "/b", so this also checks that the final slash is added.
        EXPECT_EQ(command.invocation.workingDirectory, "/b/");
        EXPECT_EQ(command.file, std::string("/b/") + commandCase.file);
    }
}

TEST(CompileCommandTest, AnOptionWithoutItsValueIsAnError) {
    // Each option comes last, so no word is left to be its value. The clang-cl driver is used
    // because /FI is an option only in the Microsoft spelling.
    for (const char* last : {"-I", "-isystem", "-include", "-D", "-x", "/FI"}) {
        SCOPED_TRACE(last);
        const std::vector<std::string> args{"clang-cl", "-DA", last};
        CCompileCommand command;
        std::string error;
        EXPECT_FALSE(ParseCompileCommand(args, "/b/", "a.c", command, error));
        EXPECT_NE(error.find("needs a value"), std::string::npos);
        // The -DA before the faulty option must survive the failure, and a bare -D must not add an
        // empty operation.
        ASSERT_EQ(command.invocation.macroOperations.size(), 1u);
    }
}

TEST(CompileCommandTest, ResponseFilesExpandInPlaceAndLoopsEnd) {
    CTempTree tree;
    tree.Write("args.rsp", "-Ione '-DX=a b' @nested.rsp\n");
    tree.Write("nested.rsp", "-Itwo @args.rsp");
    const std::vector<std::string> args{"cc", "-I0", "@args.rsp", "@missing.rsp", "a.c"};
    const std::vector<std::string> expanded = ExpandResponseFiles(args, tree.Root());
    // The inner "@args.rsp" stays as written because that file is still being expanded, which ends
    // the loop. The quoted '-DX=a b' arrives as one word without its quotes.
    const std::vector<std::string> expected{"cc",    "-I0",       "-Ione",        "-DX=a b",
                                            "-Itwo", "@args.rsp", "@missing.rsp", "a.c"};
    EXPECT_EQ(expanded, expected);
}

}  // namespace
