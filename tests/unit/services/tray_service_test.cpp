// Where the tray service writes its icons.

#include "services/tray_service.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Unset, relative and empty runtime folders are treated alike and lead to the temporary folder. An
// empty identifier is replaced by "vara", so the icons still get a folder of their own.
TEST(TrayIconFolder, UnderTheRuntimeFolderWhenItIsAbsoluteElseTheTemporaryFolder) {
    // Asked for at run time, because the temporary folder depends on the environment the test runs
    // in.
    const std::string temp = std::filesystem::temp_directory_path().string();
    struct Case {
        const char* runtime_dir;
        std::string identifier, expected;
    };
    const std::vector<Case> cases = {
        {"/run/user/1000", "com.velmora.desktop", "/run/user/1000/com.velmora.desktop/tray-icons"},
        {nullptr, "com.velmora.desktop", temp + "/com.velmora.desktop/tray-icons"},
        {"run/user", "com.velmora.desktop", temp + "/com.velmora.desktop/tray-icons"},
        {"", "com.velmora.desktop", temp + "/com.velmora.desktop/tray-icons"},
        {"/run/user/0", "", "/run/user/0/vara/tray-icons"},
    };
    // The failure message swaps a null runtime folder for a word, since a null char pointer must
    // not be streamed as text.
    for (const Case& c : cases)
        EXPECT_EQ(services::default_icon_folder(c.identifier, c.runtime_dir), c.expected)
            << (c.runtime_dir ? c.runtime_dir : "(unset)");
}

}  // namespace
