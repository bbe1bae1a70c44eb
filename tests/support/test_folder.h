#pragma once

// A fresh folder of its own under the temporary folder, named after the running test (or after
// `name` outside one) and removed with everything in it when the object goes.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace test_support {

class TestFolder {
  public:
    explicit TestFolder(const std::string& name = {}) {
        std::string label = name;
        if (label.empty()) {
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            label = test ? std::string(test->test_suite_name()) + "-" + test->name() : "test";
        }
        std::replace(label.begin(), label.end(), '/', '_');  // parameterised tests are named "a/b"
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("vara-" + label + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create " + pattern);
        m_path = pattern;
    }
    ~TestFolder() {
        // A test may have taken the owner's rights away to provoke a failure.
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

}  // namespace test_support
