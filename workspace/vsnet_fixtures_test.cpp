// Loads every solution and project of the real project files kept for tests, and checks
// what those files are known to hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "workspace/registry_env_testutil.h"
#include "workspace/standard_include_dirs.h"
#include "workspace/vsnet_project.h"
#include "workspace/vsnet_workspace.h"

namespace {

namespace fs = std::filesystem;

// The folder comes in from the build as a macro; the tests append paths to it that begin with
// their own "/".
const std::string kFixtures = TM_FIXTURES_DIR;

// The result keeps its dot, so callers compare with ".sln" and not "sln"; "App.SLN" gives ".sln".
// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string LowerExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Every fixture file with the extension, sorted.
std::vector<std::string> FixtureFiles(const std::string& extension) {
    std::vector<std::string> found;
    // The iterator throws on a missing folder, which SetUp rules out by skipping the test first.
    // It walks in no fixed order, hence the sort below, which keeps failures in the same order
    // from run to run.
    for (const auto& entry : fs::recursive_directory_iterator(kFixtures)) {
        if (entry.is_regular_file() && LowerExtension(entry.path()) == extension) {
            found.push_back(entry.path().string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Tells whether a path is a resolved POSIX one: "/a/b.c" passes, while "/a/../b.c", "a/b.c" and
// "/a\\b.c" do not.
bool IsNormalisedAbsolute(const std::string& path) {
    return !path.empty() && path.front() == '/' && path.find("/./") == std::string::npos &&
           path.find("/../") == std::string::npos && path.find('\\') == std::string::npos;
}

// Headers are left out: zlib's own projects still list headers that zlib no longer ships.
bool IsCSource(const std::string& name) {
    const std::string extension = LowerExtension(name);
    return extension == ".c" || extension == ".cpp";
}

class VsNetFixturesTest : public CRegistryEnvironmentTest {
protected:
    // GTEST_SKIP returns from SetUp at once, so the base class sets nothing up and the test body
    // does not run. Fixture-free machines thus report skips and not failures.
    void SetUp() override {
        if (!fs::is_directory(kFixtures)) {
            GTEST_SKIP() << "no fixtures at " << kFixtures;
        }
        CRegistryEnvironmentTest::SetUp();
    }
};

// What holds for every real project: it loads, offers configurations in name order, and
// every source it names lies where its path says, and so does every plain include directory
// taken against the project's folder.
void CheckProject(const CProject& project) {
    // A fatal assertion here leaves CheckProject alone; the calling test goes on with its next
    // project.
    ASSERT_FALSE(project.configurations.empty());
    // Comparing neighbours is enough to prove the whole order, and the strict comparison also
    // fails on two configurations of the same name.
    for (size_t i = 1; i < project.configurations.size(); ++i) {
        EXPECT_LT(project.configurations[i - 1]->name, project.configurations[i]->name);
    }
    for (const auto& file : project.files) {
        SCOPED_TRACE(file->path);
        EXPECT_TRUE(IsNormalisedAbsolute(file->path));
        if (IsCSource(file->fileName)) {
            EXPECT_TRUE(platform::FileExists(file->path));
        }
        for (const auto& configuration : project.configurations) {
            // Fresh settings for each configuration, because CVsNetCompilerSettings::Resolve adds
            // to the lists it is handed and does not clear them.
            CPreprocessorSettings settings;
            file->GetPreprocessorSettings(*configuration, settings);
            for (const std::string& dir : settings.includeDirs) {
                // A directory that still holds a macro reference cannot be looked up on disk as it
                // stands.
                if (dir.find("$(") == std::string::npos) {
                    EXPECT_TRUE(platform::IsDirectory(settings.baseDir + dir))
                        << configuration->name << ": " << dir;
                }
            }
        }
    }
}

TEST_F(VsNetFixturesTest, EveryProjectLoads) {
    const std::vector<std::string> projects = FixtureFiles(".vcproj");
    // Without this an empty fixture folder would pass, as the loop would have nothing to check.
    ASSERT_FALSE(projects.empty());
    for (const std::string& path : projects) {
        SCOPED_TRACE(path);
        CVsNetProject project;
        // Zero also comes back for a project without configurations; CheckProject is what catches
        // that one.
        ASSERT_EQ(project.Load(path), 0);
        CheckProject(project);
    }
}

TEST_F(VsNetFixturesTest, EverySolutionLoadsItsReadableProjects) {
    const std::vector<std::string> solutions = FixtureFiles(".sln");
    ASSERT_FALSE(solutions.empty());
    for (const std::string& path : solutions) {
        SCOPED_TRACE(path);
        CVsNetWorkspace workspace;
        ASSERT_EQ(workspace.Load(path), 0);
        // CheckProject fails on an empty configuration list, and CVsNetProject::Load leaves the
        // list empty when the file is unreadable or has no Configurations element, so such
        // projects are passed over here.
        for (const auto& project : workspace.projects) {
            // .vcxproj entries have checks of their own.
            if (dynamic_cast<const CVsNetProject*>(project.get()) != nullptr &&
                !project->configurations.empty()) {
                CheckProject(*project);
            }
        }
    }
}

TEST_F(VsNetFixturesTest, KnownFactsOfTheSolutions) {
    // The configurations field is the total over the whole solution: 9 + 9 + 8 = 26 for the three
    // libpng projects, 7 * 3 = 21 for expat.
    struct Case {
        const char* solution;
        size_t projects;
        size_t configurations;
    };
    const std::vector<Case> cases = {
        {"libpng-1.2.50_zlib-1.2.3/libpng/projects/visualc71/libpng.sln", 3, 9 + 9 + 8},
        {"libpng-1.2.50_zlib-1.2.3/zlib/contrib/dotzlib/DotZLib.sln", 0, 0},  // C# only
        {"expat-2.2.0/expat/expat.sln", 7, 7 * 3},                            // .vcxproj entries
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.solution);
        CVsNetWorkspace workspace;
        ASSERT_EQ(workspace.Load(kFixtures + "/" + c.solution), 0);
        EXPECT_EQ(workspace.projects.size(), c.projects);
        std::vector<CConfiguration*> configurations;
        workspace.GetConfigurations(configurations);
        EXPECT_EQ(configurations.size(), c.configurations);
    }
}

TEST_F(VsNetFixturesTest, KnownFactsOfLibpngProject) {
    const std::string dir = kFixtures + "/libpng-1.2.50_zlib-1.2.3/libpng/projects/visualc71/";
    CVsNetProject project;
    ASSERT_EQ(project.Load(dir + "libpng.vcproj"), 0);
    // Fatal, since front() on an empty list is undefined. "DLL ASM Debug" comes first because 'A'
    // sorts before 'D' in "DLL Debug".
    ASSERT_EQ(project.configurations.size(), 9u);
    EXPECT_EQ(project.configurations.front()->name, "DLL ASM Debug|Win32");
    const auto png = std::find_if(project.files.begin(), project.files.end(),
                                  [](const auto& file) { return file->fileName == "png.c"; });
    // Has to be fatal, as the iterator is dereferenced from here on.
    ASSERT_NE(png, project.files.end());
    EXPECT_EQ((*png)->path, platform::GetFullPath(dir + "../../png.c"));
    // The includeDirs field is the complete expected list, in order and joined with '|';
    // someDefine merely has to be among the defines.
    struct Case {
        const char* configuration;
        const char* includeDirs;
        const char* someDefine;
    };
    // "LIB ASM Release" writes its include directories with a comma.
    const std::vector<Case> cases = {
        {"DLL Debug|Win32", "..\\..|..\\..\\..\\zlib", "PNG_DEBUG=1"},
        {"LIB ASM Release|Win32", "..\\..|..\\..\\..\\zlib", "PNG_USE_PNGVCRD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration);
        const CConfiguration* configuration = project.FindConfiguration(c.configuration);
        ASSERT_EQ(configuration->name, c.configuration);
        CPreprocessorSettings settings;
        (*png)->GetPreprocessorSettings(*configuration, settings);
        std::string dirs;
        for (const std::string& includeDir : settings.includeDirs) {
            dirs += (dirs.empty() ? "" : "|") + includeDir;
        }
        // Comparing the whole joined text checks order as well as content, and an extra directory,
        // such as a standard one in front, would fail it too.
        EXPECT_EQ(dirs, c.includeDirs);
        EXPECT_NE(std::find(settings.defines.begin(), settings.defines.end(), c.someDefine),
                  settings.defines.end());
        // The base directory ends in a separator, which CheckProject relies on when it appends a
        // relative directory to it.
        EXPECT_EQ(settings.baseDir, dir);
    }
}

}  // namespace
