/*
 * Checks the file that remembers permission answers for each origin and kind: what it stores, how
 * it is read back, and how damaged content is treated. The fixture gives each test a temporary
 * folder and helpers to read and write the file directly, so the format is checked apart from the
 * class. Reopening a store on the same path stands for a restart.
 */
#include "gtk/browser/permission_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using fw::PermissionKind;
using fw::gtk::PermissionStore;

// An origin is scheme, host and port together, so the port in the second one belongs to its key.
constexpr const char* APP = "https://app.velmora.com";
constexpr const char* OTHER = "https://example.com:8443";

class PermissionStoreTest : public ::testing::Test {
  protected:
    // The "profile" folder is not created by the fixture, so a store's first write has to make it.
    fs::path file() const { return m_folder.path() / "profile" / "permissions.json"; }
    std::string text() const {
        std::ifstream in(file());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const std::string& text) {
        // The parent folder must exist first, since an ofstream creates a file but no folders.
        fs::create_directories(file().parent_path());
        std::ofstream(file()) << text;
    }

    test_support::TestFolder m_folder;
};

TEST_F(PermissionStoreTest, AnswersSurviveARestartPerOriginAndKind) {
    {
        PermissionStore store(file());
        // No stored answer is nullopt, which callers must tell apart from a stored "false".
        EXPECT_EQ(store.allowed(APP, PermissionKind::Notifications), std::nullopt);
        ASSERT_TRUE(store.remember(APP, PermissionKind::Notifications, true).ok());
        ASSERT_TRUE(store.remember(APP, PermissionKind::Geolocation, false).ok());
        ASSERT_TRUE(store.remember(OTHER, PermissionKind::Notifications, false).ok());
        // Only the two prompted kinds are kept.
        EXPECT_FALSE(store.remember(APP, PermissionKind::Camera, true).ok());
    }
    // The exact text is compared, so the sorted keys, the two-space indent and the final newline
    // belong to the format. The values are the words "allow" and "block", not booleans.
    EXPECT_EQ(text(), R"({
  "https://app.velmora.com": {
    "geolocation": "block",
    "notifications": "allow"
  },
  "https://example.com:8443": {
    "notifications": "block"
  }
}
)");
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A second store has to load from the file, so it sees only what the first one wrote.
    PermissionStore again(file());
    EXPECT_EQ(again.allowed(APP, PermissionKind::Notifications), true);
    EXPECT_EQ(again.allowed(APP, PermissionKind::Geolocation), false);
    EXPECT_EQ(again.allowed(OTHER, PermissionKind::Notifications), false);
    EXPECT_EQ(again.allowed(OTHER, PermissionKind::Geolocation), std::nullopt);
    // Origins match exactly: an answer for a subdomain says nothing about its parent domain.
    EXPECT_EQ(again.allowed("https://velmora.com", PermissionKind::Notifications), std::nullopt);
    EXPECT_EQ(again.origins(PermissionKind::Notifications, true), std::vector<std::string>{APP});
    EXPECT_EQ(again.origins(PermissionKind::Notifications, false), std::vector<std::string>{OTHER});

    ASSERT_TRUE(again.forget_all().ok());
    EXPECT_EQ(again.allowed(APP, PermissionKind::Notifications), std::nullopt);
    // Forgetting must reach the disk as well, or the answers would return at the next start.
    EXPECT_EQ(PermissionStore(file()).allowed(APP, PermissionKind::Notifications), std::nullopt);
    // Nothing but the file itself is left in the folder: the write went through a renamed copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(PermissionStoreTest, DamagedOrForeignEntriesGiveNoAnswer) {
    // Wrong types and unknown words count as no answer, never as an allowance. A key the store
    // does not know, such as "camera", is passed over and the valid "notifications" beside it is
    // still read, hence false in that row.
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"", std::nullopt},
        {"{not json", std::nullopt},
        {"[]", std::nullopt},
        {R"({"https://app.velmora.com": "allow"})", std::nullopt},
        {R"({"https://app.velmora.com": {"notifications": true}})", std::nullopt},
        {R"({"https://app.velmora.com": {"notifications": "maybe"}})", std::nullopt},
        {R"({"https://app.velmora.com": {"camera": "allow", "notifications": "block"}})", false},
        {R"({"https://app.velmora.com": {"notifications": "allow"}})", true},
    };
    for (const auto& [content, expected] : cases) {
        // Each round replaces the whole file, so no case sees content from the one before.
        write(content);
        EXPECT_EQ(PermissionStore(file()).allowed(APP, PermissionKind::Notifications), expected)
            << content;
    }
    // A store without a file remembers for the run only.
    PermissionStore memory(std::nullopt);
    ASSERT_TRUE(memory.remember(APP, PermissionKind::Geolocation, true).ok());
    EXPECT_EQ(memory.allowed(APP, PermissionKind::Geolocation), true);
}

}  // namespace
