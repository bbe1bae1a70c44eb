// The application configuration folder of the Windows builds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "framework/user_dirs_windows.h"

namespace fw {
namespace {

// The system sets APPDATA to the same roaming folder for every program it starts.
TEST(UserDirs, ConfigurationFolderIsTheIdentifierUnderRoamingAppData) {
    const wchar_t* roaming = _wgetenv(L"APPDATA");
    ASSERT_NE(roaming, nullptr);
    const Result<std::filesystem::path> folder = roaming_app_config_dir("com.velmora.desktop");
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(*folder, std::filesystem::path(roaming) / "com.velmora.desktop");
}

}  // namespace
}  // namespace fw
