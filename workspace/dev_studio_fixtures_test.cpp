// Real Developer Studio 6 workspaces and projects from public projects, read unmodified.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/text_utils.h"
#include "workspace/dev_studio_workspace.h"
#include "workspace/standard_include_dirs.h"
#include "workspace/workspace_testutil.h"

namespace {

namespace fs = std::filesystem;

// The build has to define TM_FIXTURES_DIR. The tests put a slash and a relative path behind it.
const std::string kFixtures = TM_FIXTURES_DIR;

// Skips the tests when the fixtures folder is absent, and otherwise fixes the standard directories
// so that results do not depend on the machine.
class DevStudioFixturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(kFixtures)) {
            // Skipping in SetUp keeps the test body from running, and it returns before the global
            // list is touched.
            GTEST_SKIP() << "no fixtures at " << kFixtures;
        }
        CDevStudioWorkspace warmUp;
        // Assigned after the warm-up workspace, whose constructor runs the loader. The tests
        // construct more workspaces later and still expect this single entry, so they rely on a
        // repeated load leaving the list alone.
        g_standardIncludeDirs = {"/std/include"};
    }
    // The list is global, so it is emptied for the other tests in the same program. gtest calls
    // this after a skipped SetUp too.
    void TearDown() override { g_standardIncludeDirs.clear(); }
};

// Extension must be given in lower case with its dot, since the extension found is lowered before
// the comparison: "A.DSP" matches ".dsp".
std::vector<std::string> FixtureFiles(const std::string& extension) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(kFixtures)) {
        std::string ext = entry.path().extension().string();
        for (char& c : ext) {
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values other than EOF.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (entry.is_regular_file() && ext == extension) {
            out.push_back(entry.path().string());
        }
    }
    // Directory iteration has no specified order, so sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// Drops the folder and the last extension: "a/zlib.dsp" gives "zlib", the name the configurations
// are expected to begin with.
std::string ProjectNameOf(const std::string& path) {
    return fs::path(path).stem().string();
}

// Loads the projects one by one and checks both the counts and the form of the names and paths.
TEST_F(DevStudioFixturesTest, EveryProjectLoadsWithItsConfigurationsAndFiles) {
    struct Facts {
        const char* path;  // below the fixtures folder
        size_t configurations;
        size_t files;
    };
    const Facts facts[] = {
        {"libpng-1.2.50_zlib-1.2.3/libpng/contrib/visupng/VisualPng.dsp", 2, 7},
        {"libpng-1.2.50_zlib-1.2.3/libpng/projects/visualc6/pngtest.dsp", 8, 1},
        {"libpng-1.2.50_zlib-1.2.3/libpng/projects/visualc6/libpng.dsp", 9, 20},
        {"libpng-1.2.50_zlib-1.2.3/zlib/projects/visualc6/example.dsp", 8, 3},
        {"libpng-1.2.50_zlib-1.2.3/zlib/projects/visualc6/minigzip.dsp", 8, 3},
        {"libpng-1.2.50_zlib-1.2.3/zlib/projects/visualc6/zlib.dsp", 8, 28},
        {"expat-2.2.0/expat/examples/elements.dsp", 2, 1},
        {"expat-2.2.0/expat/examples/outline.dsp", 2, 1},
        {"expat-2.2.0/expat/tests/runtests.dsp", 2, 5},
        {"expat-2.2.0/expat/tests/benchmark/benchmark.dsp", 2, 1},
        {"expat-2.2.0/expat/xmlwf/xmlwf.dsp", 2, 9},
        {"expat-2.2.0/expat/gennmtab/gennmtab.dsp", 2, 1},
        {"expat-2.2.0/expat/lib/expatw_static.dsp", 2, 17},
        {"expat-2.2.0/expat/lib/expatw.dsp", 2, 18},
        {"expat-2.2.0/expat/lib/expat_static.dsp", 2, 17},
        {"expat-2.2.0/expat/lib/expat.dsp", 2, 18},
    };
    const std::vector<std::string> all = FixtureFiles(".dsp");
    // Catches a project added to the fixtures without a row. Only the number is compared; a row
    // whose file is gone fails at AddProject below.
    EXPECT_EQ(all.size(), std::size(facts)) << "a project file without facts here";
    for (const Facts& f : facts) {
        const std::string path = kFixtures + "/" + f.path;
        SCOPED_TRACE(path);
        CDevStudioWorkspace workspace;
        // Must stop the test on failure, because a project that does not load is not added and
        // front() needs one.
        ASSERT_EQ(workspace.AddProject(path), 0);
        const CProject& project = *workspace.projects.front();
        EXPECT_EQ(project.configurations.size(), f.configurations);
        EXPECT_EQ(project.files.size(), f.files);
        // For libpng.dsp the prefix is "libpng - ", so "libpng - Win32 DLL Debug" must have the
        // short name "Win32 DLL Debug".
        const std::string prefix = ProjectNameOf(path) + " - ";
        for (const auto& configuration : project.configurations) {
            EXPECT_TRUE(configuration->name.starts_with(prefix)) << configuration->name;
            EXPECT_EQ(configuration->shortName, configuration->name.substr(prefix.size()));
        }
        // parent_path leaves no slash at the end, while projectDir is expected to keep one.
        const std::string folder = fs::path(path).parent_path().string() + "/";
        for (const auto& file : project.files) {
            // Sources are written relative to the project with backslashes; after loading they
            // must be absolute and use forward slashes only.
            EXPECT_TRUE(file->path.starts_with("/")) << file->path;
            EXPECT_EQ(file->path.find('\\'), std::string::npos) << file->path;
            EXPECT_FALSE(file->fileName.empty());
            EXPECT_EQ(file->projectDir, folder);
            // Only C sources and headers were kept beside the projects.
            if (file->fileName.ends_with(".c")) {
                EXPECT_TRUE(platform::FileExists(file->path)) << file->path;
            }
        }
    }
}

// Identifies each loaded project by its first file, which is enough to see both a missing project
// and a changed order.
TEST_F(DevStudioFixturesTest, WorkspacesListTheirProjectsInOrder) {
    struct Facts {
        const char* path;
        std::vector<std::string> projects;  // file names of the loaded projects' first files
    };
    // The order is that of the "Project:" lines, since each project is loaded as its line is read.
    // In expat.dsw two projects start with xmlparse.c, so only their positions tell them apart.
    const Facts facts[] = {
        {"expat-2.2.0/expat/expat.dsw",
         {"elements.c", "libexpat.def", "xmlparse.c", "libexpatw.def", "xmlparse.c", "outline.c",
          "codepage.c"}},
        {"expat-2.2.0/expat/tests/runtests.dsw", {"chardata.c"}},
        {"expat-2.2.0/expat/tests/benchmark/benchmark.dsw", {"benchmark.c", "libexpat.def"}},
        {"libpng-1.2.50_zlib-1.2.3/libpng/contrib/visupng/VisualPng.dsw", {"PngFile.c"}},
        {"libpng-1.2.50_zlib-1.2.3/libpng/projects/visualc6/libpng.dsw",
         {"png.c", "pngtest.c", "adler32.c"}},
        {"libpng-1.2.50_zlib-1.2.3/zlib/projects/visualc6/zlib.dsw",
         {"example.c", "minigzip.c", "adler32.c"}},
    };
    EXPECT_EQ(FixtureFiles(".dsw").size(), std::size(facts)) << "a workspace without facts here";
    for (const Facts& f : facts) {
        SCOPED_TRACE(f.path);
        CDevStudioWorkspace workspace;
        // A result of 0 does not mean that every project was read: an unreadable one is left out
        // and noted in unreadableProjects. The comparison of the lists below is what finds it.
        ASSERT_EQ(workspace.Load(kFixtures + "/" + f.path), 0);
        std::vector<std::string> firstFiles;
        for (const auto& project : workspace.projects) {
            // A project without files keeps its place as an empty string, so the later entries do
            // not shift.
            firstFiles.push_back(project->files.empty() ? "" : project->files.front()->fileName);
        }
        EXPECT_EQ(firstFiles, f.projects);
    }
}

// Settings of one file in one configuration, loaded from a real project.
std::string Resolved(const std::string& project, const std::string& shortName,
                     const std::string& fileName) {
    CDevStudioWorkspace workspace;
    if (workspace.AddProject(kFixtures + "/" + project) != 0) {
        // The failure texts differ from any expected dump, so a bad path or name shows up as a
        // mismatch in the caller.
        return "not loaded";
    }
    const CProject& loaded = *workspace.projects.front();
    const CConfiguration* configuration = loaded.FindConfiguration(shortName);
    for (const auto& file : loaded.files) {
        // An unknown configuration also ends in "no such file". When several files share a name,
        // the first one is used.
        if (file->fileName == fileName && configuration != nullptr) {
            CPreprocessorSettings settings;
            // Compiler macros are not requested, so a _DEBUG in the dump comes from the project's
            // own definitions.
            file->GetPreprocessorSettings(*configuration, settings);
            // The fixtures folder is passed along because the expected "base:" lines are relative
            // to it.
            return DumpSettings(settings, kFixtures + "/");
        }
    }
    return "no such file";
}

// Compares the complete settings, so the order of directories and definitions counts; the standard
// directory comes before the project's.
TEST_F(DevStudioFixturesTest, RealConfigurationsGiveTheirDirectoriesAndDefinitions) {
    struct Case {
        const char* project;
        const char* shortName;
        const char* fileName;
        const char* expected;
    };
    const Case cases[] = {
        {"libpng-1.2.50_zlib-1.2.3/libpng/projects/visualc6/libpng.dsp", "Win32 DLL Debug", "png.c",
         "I: /std/include | ..\\.. | ..\\..\\..\\zlib\n"
         "D: WIN32 | _DEBUG | DEBUG | PNG_NO_MMX_CODE | PNG_DEBUG=1 | PNG_BUILD_DLL | ZLIB_DLL | "
         "_CRT_SECURE_NO_WARNINGS\n"
         "base: libpng-1.2.50_zlib-1.2.3/libpng/projects/visualc6/\n"},
        // The file's own block adds a directory behind the project's (none here).
        {"libpng-1.2.50_zlib-1.2.3/zlib/projects/visualc6/zlib.dsp", "Win32 LIB ASM Release",
         "gvmat32c.c",
         "I: /std/include | ..\\..\n"
         "D: WIN32 | NDEBUG | ASMV | ASMINF\n"
         "base: libpng-1.2.50_zlib-1.2.3/zlib/projects/visualc6/\n"},
        // "# SUBTRACT CPP /X" at project level changes nothing.
        {"expat-2.2.0/expat/examples/elements.dsp", "Win32 Release", "elements.c",
         "I: /std/include | ..\\lib\n"
         "D: WIN32 | NDEBUG | _CONSOLE | _MBCS | XML_STATIC\n"
         "base: expat-2.2.0/expat/examples/\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.project) + " " + c.shortName);
        EXPECT_EQ(Resolved(c.project, c.shortName, c.fileName), c.expected);
    }
}

// Follows the relative directories from the project's folder to headers that exist on disk.
TEST_F(DevStudioFixturesTest, RelativeIncludeDirectoriesNameRealFoldersFromTheProject) {
    CDevStudioWorkspace workspace;
    ASSERT_EQ(
        workspace.Load(kFixtures + "/libpng-1.2.50_zlib-1.2.3/libpng/projects/visualc6/libpng.dsw"),
        0);
    // The libpng project is the first one the workspace lists, as the test of the project order
    // also expects.
    const CProject& libpng = *workspace.projects.front();
    CPreprocessorSettings settings;
    libpng.files.front()->GetPreprocessorSettings(*libpng.FindConfiguration("Win32 LIB Release"),
                                                  settings);
    // The standard directory and two of the project's. This has to stop the test, because index 2
    // is read below.
    ASSERT_EQ(settings.includeDirs.size(), 3u);
    // From libpng/projects/visualc6/ two steps up lead to libpng/, where png.h lies.
    EXPECT_TRUE(platform::FileExists(MakeAbsolutePath(settings.baseDir, "..\\..\\png.h")));
    EXPECT_TRUE(platform::FileExists(
        MakeAbsolutePath(settings.baseDir, settings.includeDirs[2] + "\\zlib.h")));
}

}  // namespace
