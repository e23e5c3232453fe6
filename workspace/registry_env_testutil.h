// A test fixture that points the registry store, the local application-data folder and the
// Wine headers at files written into a fresh temporary directory, and restores an empty
// environment after.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry_store.h"
#include "workspace/standard_include_dirs.h"

class CRegistryEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tm_regenv_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // An empty Wine prefix keeps the user's own registry out of the tests.
        setenv("WINEPREFIX", (m_dir + "/wine").c_str(), 1);
        unsetenv("TALLOWMERE_REGISTRY");
        unsetenv("TALLOWMERE_LOCALAPPDATA");
        // Wine's headers, where the machine has them, stay out unless a test puts some here.
        setenv("TALLOWMERE_WINE_INCLUDE", (m_dir + "/wine-headers").c_str(), 1);
        platform::ReloadRegistryStore();
        ResetStandardIncludeDirs();
    }
    void TearDown() override {
        unsetenv("TALLOWMERE_REGISTRY");
        unsetenv("TALLOWMERE_LOCALAPPDATA");
        unsetenv("TALLOWMERE_WINE_INCLUDE");
        platform::ReloadRegistryStore();
        ResetStandardIncludeDirs();
        std::filesystem::remove_all(m_dir);
    }

    // Writes a file below the temporary directory, creating its folders; returns its path.
    std::string Write(const std::string& relative, const std::string& text) {
        const std::filesystem::path path = std::filesystem::path(m_dir) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Makes the registry store answer from one export file with these contents.
    void UseRegistry(const std::string& regText) {
        setenv("TALLOWMERE_REGISTRY", Write("test.reg", regText).c_str(), 1);
        platform::ReloadRegistryStore();
    }

    // Writes the per-user components file and points the application-data folder at it.
    void UseComponentsFile(const std::string& text) {
        Write("appdata/Microsoft/VisualStudio/7.0/VCComponents.dat", text);
        setenv("TALLOWMERE_LOCALAPPDATA", (m_dir + "/appdata").c_str(), 1);
    }

    std::string m_dir;
};
