#include "framework/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "support/test_folder.h"

namespace {

class ReplaceFileTest : public ::testing::Test {
  protected:
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    test_support::TestFolder m_folder;
    const std::filesystem::path& m_dir = m_folder.path();
};

TEST_F(ReplaceFileTest, ReplacesTheWholeContentAndLeavesNothingElse) {
    const auto path = m_dir / ".window-state.json";
    ASSERT_TRUE(fw::replace_file(path, "a much longer first content", fw::FileAccess::Shared).ok());
    ASSERT_TRUE(fw::replace_file(path, "short", fw::FileAccess::Shared).ok());
    EXPECT_EQ(read(path), "short");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{".window-state.json"});
}

// A leftover temporary file is replaced, and a link planted under its name is never written
// through.
TEST_F(ReplaceFileTest, TheTemporaryFileIsAlwaysMadeAfresh) {
    const auto path = m_dir / ".window-state.json";
    const auto temporary = m_dir / ".window-state.json.tmp";
    const auto elsewhere = m_dir / "elsewhere";
    std::ofstream(elsewhere) << "not yours";
    for (const bool planted_link : {false, true}) {
        if (planted_link)
            std::filesystem::create_symlink(elsewhere, temporary);
        else
            std::ofstream(temporary) << "left from a save cut short, and longer than what follows";
        ASSERT_TRUE(fw::replace_file(path, "saved", fw::FileAccess::Shared).ok()) << planted_link;
        EXPECT_EQ(read(path), "saved");
        EXPECT_FALSE(std::filesystem::is_symlink(path));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
    }
    EXPECT_EQ(read(elsewhere), "not yours");
}

TEST_F(ReplaceFileTest, AFailedWriteKeepsTheOldFile) {
    const auto path = m_dir / ".window-state.json";
    ASSERT_TRUE(fw::replace_file(path, "old", fw::FileAccess::Shared).ok());
    // The temporary file cannot be made where a folder stands in its way.
    std::filesystem::create_directory(m_dir / ".window-state.json.tmp");
    auto replaced = fw::replace_file(path, "new", fw::FileAccess::Shared);
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error(),
              "cannot create " + (m_dir / ".window-state.json.tmp").string() + ": File exists");
    EXPECT_EQ(read(path), "old");

    auto missing = fw::replace_file(m_dir / "absent" / "file", "new", fw::FileAccess::Shared);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "cannot create " + (m_dir / "absent" / "file.tmp").string() +
                                   ": No such file or directory");
}

TEST_F(ReplaceFileTest, AnOwnerOnlyFileIsMadeForItsOwnerAlone) {
    const auto path = m_dir / "package";
    // A temporary file left behind by a cut-off save, readable by everyone, does not lend its mode.
    std::ofstream(m_dir / "package.tmp") << "left over";
    std::filesystem::permissions(m_dir / "package.tmp", std::filesystem::perms::all);
    for (const auto& [access, mode] :
         std::vector<std::pair<fw::FileAccess, std::filesystem::perms>>{
             {fw::FileAccess::OwnerOnly,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write},
             {fw::FileAccess::Shared,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read},
         }) {
        std::filesystem::remove(path);
        const mode_t umask_before = ::umask(022);
        const fw::Result<void> replaced = fw::replace_file(path, "bytes", access);
        ::umask(umask_before);
        ASSERT_TRUE(replaced.ok()) << replaced.error();
        EXPECT_EQ(std::filesystem::status(path).permissions(), mode);
        EXPECT_EQ(read(path), "bytes");
    }
}

}  // namespace
