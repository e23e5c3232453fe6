// Loads the real MSBuild solutions and projects kept for tests and checks what those files
// are known to hold: configurations as the solution maps them, sources in document order,
// exclusions, definitions and include directories that resolve on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "workspace/registry_env_testutil.h"
#include "workspace/vcxproj_project.h"
#include "workspace/vsnet_workspace.h"

namespace {

namespace fs = std::filesystem;

// TM_FIXTURES_DIR must be defined as a string literal when this is compiled.
const std::string kFixtures = TM_FIXTURES_DIR;

// Runs the tests in the isolated environment of the base fixture, and skips them where the fixture
// files are not present.
class VcxFixturesTest : public CRegistryEnvironmentTest {
protected:
    void SetUp() override {
        if (!fs::is_directory(kFixtures)) {
            // GTEST_SKIP returns from SetUp, so the base set-up does not run. The base TearDown
            // still does, and finds m_dir empty, with no folder to remove.
            GTEST_SKIP() << "no fixtures at " << kFixtures;
        }
        // Called explicitly because this override replaces it. It keeps the machine's own registry
        // and Wine headers out of the loaded settings.
        CRegistryEnvironmentTest::SetUp();
    }
};

// Finds a project by a source it contains, so a test need not know its position in the solution.
// The name must match exactly, and where several projects share it the first one wins. The pointer
// belongs to the workspace and must not outlive it; it is null when no project has the file.
const CProject* ProjectWithFile(const CWorkspace& workspace, const std::string& fileName) {
    for (const auto& project : workspace.projects) {
        for (const auto& file : project->files) {
            if (file->fileName == fileName) {
                return project.get();
            }
        }
    }
    return nullptr;
}

// Lists the sources that take part in one configuration, in the order of the project's file list.
// Files excluded from that configuration are left out, so comparing two configurations shows their
// exclusions.
std::vector<std::string> FileNames(const CProject& project, const CConfiguration& configuration) {
    std::vector<std::string> names;
    for (const auto& file : project.files) {
        if (file->IsBuiltIn(configuration)) {
            names.push_back(file->fileName);
        }
    }
    return names;
}

// Pairs the name that the solution uses with the project configuration it selects.
// "Template|Win32=Release|Win32" means that the solution's Template builds the project's Release;
// where nothing is remapped both sides are equal.
std::vector<std::string> ShortNames(const CProject& project) {
    std::vector<std::string> names;
    for (const auto& configuration : project.configurations) {
        names.push_back(configuration->shortName + "=" + configuration->name);
    }
    return names;
}

bool Contains(const std::vector<std::string>& list, const std::string& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

// Every .vcxproj of the fixtures loads without a warning, and every source of every
// configuration is on disk, but for lz4's example for its binary package, which names the
// sources that the package puts beside it.
TEST_F(VcxFixturesTest, EveryProjectLoadsAndNamesSourcesThatExist) {
    // Counts the projects visited, since a walk that met none would otherwise pass every check in
    // the loop.
    size_t projects = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kFixtures)) {
        if (entry.path().extension() != ".vcxproj") {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        ++projects;
        CVcxProject project;
        // A failed load ends the whole test here, as the checks below read what it filled in.
        ASSERT_EQ(project.Load(entry.path().string()), 0);
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(project.warnings.empty()) << project.warnings.front();
        EXPECT_FALSE(project.configurations.empty());
        EXPECT_FALSE(project.files.empty());
        // The skip stands after the load checks, so the example project is still loaded and
        // counted; only the check for files on disk is left out.
        if (entry.path().string().find("/lib/dll/example/") != std::string::npos) {
            continue;
        }
        for (const auto& file : project.files) {
            EXPECT_TRUE(platform::FileExists(file->path)) << file->path;
        }
    }
    // Adding or removing a fixture project means changing this number.
    EXPECT_EQ(projects, 18u);
}

TEST_F(VcxFixturesTest, Lz4Solution) {
    const std::string root = kFixtures + "/lz4-d9c01a3d";
    CVsNetWorkspace workspace;
    ASSERT_EQ(workspace.Load(root + "/build/VS2022/lz4.sln"), 0);
    // Stops the test on a wrong count, because a project is taken by index below.
    ASSERT_EQ(workspace.projects.size(), 8u);
    EXPECT_TRUE(workspace.unreadableProjects.empty());
    EXPECT_TRUE(workspace.warnings.empty());
    std::vector<CConfiguration*> configurations;
    workspace.GetConfigurations(configurations);
    // Eight projects with four configurations each give 32 entries.
    EXPECT_EQ(configurations.size(), 8u * 4u);

    const CProject& liblz4 = *workspace.projects[1];
    EXPECT_EQ(ShortNames(liblz4),
              std::vector<std::string>({"Debug|Win32=Debug|Win32", "Debug|x64=Debug|x64",
                                        "Release|Win32=Release|Win32", "Release|x64=Release|x64"}));
    const CConfiguration& debug64 = *liblz4.FindConfiguration("Debug|x64");
    EXPECT_EQ(FileNames(liblz4, debug64),
              std::vector<std::string>({"lz4.c", "lz4frame.c", "lz4hc.c", "xxhash.c"}));
    EXPECT_EQ(debug64.compiler.msVersion, 1930);
    EXPECT_EQ(debug64.compiler.machine, ETargetMachine::kX64);
    CPreprocessorSettings settings;
    liblz4.files[0]->GetPreprocessorSettings(debug64, settings);
    // Compares the whole list, so an extra, missing or reordered definition fails too.
    EXPECT_EQ(settings.defines, std::vector<std::string>({"WIN32", "_DEBUG", "LZ4_DLL_EXPORT=1"}));
    // IncludePath's $(SolutionDir)..\..\lib is the library's folder.
    bool libraryFolder = false;
    // The entry and the expected folder are spelled differently, so both are brought to a full
    // path first. With the solution in build/VS2022, going up twice and into lib ends at the lib
    // folder under root.
    for (const std::string& dir : settings.includeDirs) {
        libraryFolder = libraryFolder || platform::GetFullPath(platform::ToSystemPath(dir)) ==
                                             platform::GetFullPath(root + "/lib");
    }
    EXPECT_TRUE(libraryFolder);

    // The command-line program compiles the library's sources beside its own.
    const CProject* lz4 = ProjectWithFile(workspace, "lz4cli.c");
    ASSERT_NE(lz4, nullptr);
    const std::vector<std::string> names =
        FileNames(*lz4, *lz4->FindConfiguration("Release|Win32"));
    EXPECT_EQ(names.size(), 11u);
    EXPECT_TRUE(Contains(names, "lz4io.c"));
    EXPECT_TRUE(Contains(names, "lz4hc.c"));
    CPreprocessorSettings release;
    lz4->files[0]->GetPreprocessorSettings(*lz4->FindConfiguration("Release|Win32"), release);
    // Checked both ways, so that settings taken from the Debug configuration, or merged from both,
    // would fail.
    EXPECT_TRUE(Contains(release.defines, "NDEBUG"));
    EXPECT_FALSE(Contains(release.defines, "_DEBUG"));
}

TEST_F(VcxFixturesTest, ExpatSolutionMapsItsTemplateConfiguration) {
    const std::string root = kFixtures + "/expat-2.2.0/expat";
    CVsNetWorkspace workspace;
    ASSERT_EQ(workspace.Load(root + "/expat.sln"), 0);
    // Also guards the access to projects[3] at the end of this test.
    ASSERT_EQ(workspace.projects.size(), 7u);
    EXPECT_TRUE(workspace.warnings.empty());

    // The solution builds the example in its Release configuration for "Template".
    const CProject* elements = ProjectWithFile(workspace, "elements.c");
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(ShortNames(*elements),
              std::vector<std::string>({"Debug|Win32=Debug|Win32", "Release|Win32=Release|Win32",
                                        "Template|Win32=Release|Win32"}));
    CPreprocessorSettings settings;
    elements->files[0]->GetPreprocessorSettings(*elements->FindConfiguration("Template|Win32"),
                                                settings);
    // NDEBUG under the name Template shows that the settings follow the mapping to the project's
    // Release configuration.
    EXPECT_TRUE(Contains(settings.defines, "NDEBUG"));
    EXPECT_TRUE(Contains(settings.defines, "XML_STATIC"));
    // Calling front() on an empty vector is undefined, so the test has to stop here if nothing was
    // found.
    ASSERT_FALSE(settings.includeDirs.empty());
    EXPECT_EQ(settings.includeDirs.front(), "..\\lib");
    // The include entry stays relative, as written in the project, and is resolved against
    // baseDir. The two are joined without a separator, so baseDir has to end in one.
    EXPECT_TRUE(platform::IsDirectory(settings.baseDir + "../lib"));

    // xmlwf leaves the two other file mappers out of its Debug and Release builds only.
    const CProject* xmlwf = ProjectWithFile(workspace, "xmlwf.c");
    ASSERT_NE(xmlwf, nullptr);
    // Vectors compare element by element, so both lists must keep the project's file order. The
    // second lacks readfilemap.c and unixfilemap.c.
    const std::vector<std::string> all = {"codepage.c",     "readfilemap.c", "unixfilemap.c",
                                          "win32filemap.c", "xmlfile.c",     "xmlwf.c"};
    const std::vector<std::string> windows = {"codepage.c", "win32filemap.c", "xmlfile.c",
                                              "xmlwf.c"};
    EXPECT_EQ(FileNames(*xmlwf, *xmlwf->FindConfiguration("Debug|Win32")), windows);
    EXPECT_EQ(FileNames(*xmlwf, *xmlwf->FindConfiguration("Release|Win32")), windows);
    EXPECT_EQ(FileNames(*xmlwf, *xmlwf->FindConfiguration("Template|Win32")), all);

    // The wide-character library defines its character type; its run-time library is static.
    const CProject& expatw = *workspace.projects[3];
    const CConfiguration& release = *expatw.FindConfiguration("Release|Win32");
    CPreprocessorSettings wide;
    expatw.files[0]->GetPreprocessorSettings(release, wide);
    EXPECT_TRUE(Contains(wide.defines, "XML_UNICODE_WCHAR_T"));
    EXPECT_EQ(release.compiler.msVersion, 1800);
    EXPECT_EQ(release.settings->switches.dllRuntime, false);
}

}  // namespace
