// A temporary directory tree for engine tests: made fresh under the test temp directory,
// filled by the test, removed with everything in it when the object goes. Header only, so
// that the test binary of any engine folder or tool can use it without a library of its own.
//
// Not here: the GUI tests' tree, which works in QString paths.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

class CTempTree {
public:
    // The root is made absolute with symbolic links resolved, so that paths built from it
    // compare equal to the paths the engine builds.
    CTempTree() {
        std::string pattern = ::testing::TempDir() + "tm_test_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed for " << pattern;
            return;
        }
        m_root = std::filesystem::weakly_canonical(pattern).string();
    }
    ~CTempTree() {
        if (m_root.empty()) {
            return;
        }
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
        EXPECT_FALSE(error) << "cannot remove " << m_root << ": " << error.message();
    }
    CTempTree(const CTempTree&) = delete;
    CTempTree& operator=(const CTempTree&) = delete;

    // Writes content byte for byte to root/relative, creating the folders on the way;
    // returns the full path.
    std::string Write(const std::string& relative, std::string_view content) const {
        const std::string path = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) {
            ADD_FAILURE() << "cannot write " << path;
        }
        return path;
    }
    void MakeDirectory(const std::string& relative) const {
        std::filesystem::create_directories(Path(relative));
    }
    // root + '/' + relative.
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }
    const std::string& Root() const { return m_root; }

private:
    std::string m_root;
};
