/*
 * Checks how the configured "main" entry becomes a window. settle_app_url decides between hosted
 * and local mode, and create_main_window attaches handlers, scripts and link rules to match. The
 * fixture's create() builds a whole application around one entry, and the tests then read the
 * window description that the fake runtime recorded. XDG_CONFIG_HOME leads to a temporary folder,
 * because a window state saved there changes how the window starts.
 */
#include "lib/main_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/fake_runtime.h"
#include "support/test_folder.h"

namespace {

using test_support::FakeRuntime;

TEST(AppUrl, OnlyAnAbsoluteHttpsAddressGivesHostedMode) {
    struct Case {
        fw::WindowUrl address;
        bool hosted;
    };
    // The kind of address counts as well as its text: the last row holds a valid https address but
    // was made with app(), so it stays local. The scheme is compared without regard to case.
    for (const Case& c : std::vector<Case>{
             {fw::WindowUrl::external("https://app.velmora.com/"), true},
             {fw::WindowUrl::external("HTTPS://App.Velmora.com/start?x=1#y"), true},
             {fw::WindowUrl::external("http://app.velmora.com/"), false},
             {fw::WindowUrl::external("vara://localhost/index.html"), false},
             {fw::WindowUrl::app("index.html"), false},
             {fw::WindowUrl::app("https://app.velmora.com/"), false},
         }) {
        auto url = shell::settle_app_url(c.address);
        EXPECT_EQ(url.has_value(), c.hosted) << c.address.value;
        // The check above does not stop the loop on failure, so the value may be missing here.
        if (url) {
            // The text keeps the spelling of the configuration, including the upper-case letters
            // of the second row.
            EXPECT_EQ(url->text(), c.address.value);
        }
    }
}

// An application on the windowless runtime with one window entry and a private config folder.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", m_config_home.c_str(), 1); }

    // Can be called more than once in a test. Each call replaces the application and points
    // m_runtime at the new runtime, so a description obtained earlier must not be used afterwards.
    fw::Result<void> create(fw::WindowConfig entry) {
        fw::Context context;
        context.config.identifier = "com.example.test";
        context.config.windows = {std::move(entry)};
        auto app = fw::Builder(test_support::fake_runtime(m_runtime)).build(std::move(context));
        // The fatal ASSERT form cannot be used here, because it returns without a value and this
        // function has to return a Result.
        EXPECT_TRUE(app.ok());
        m_app.emplace(std::move(app).value());
        // The context has no plugin settings, so no first-run page takes the place of the
        // configured address.
        return shell::create_main_window(m_app->handle(), nullptr);
    }

    static fw::WindowConfig entry(std::string label, fw::WindowUrl url) {
        fw::WindowConfig e;
        e.label = std::move(label);
        // With this off, building the application does not open the window and leaves that to
        // create_main_window.
        e.create = false;
        e.url = std::move(url);
        return e;
    }

    const fw::WindowDescription& main_description() const {
        return m_runtime->windows.at("main").description;
    }

    test_support::TestFolder m_folder;
    // This is the temporary folder itself, so it already exists. It depends on m_folder and must
    // be declared after it.
    const std::filesystem::path& m_config_home = m_folder.path();
    FakeRuntime* m_runtime = nullptr;
    std::optional<fw::App> m_app;
};

TEST_F(MainWindowTest, WithoutAMainEntryNothingIsBuilt) {
    // The label differs from "main" by one capital letter, which shows that the match is
    // case-sensitive.
    auto done = create(entry("Main", fw::WindowUrl::external("https://app.velmora.com/")));
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "vara.conf.json declares no window labelled \"main\"");
    EXPECT_TRUE(m_runtime->created.empty());
}

TEST_F(MainWindowTest,
       HostedModeAttachesThePolicyTheNewWindowHandlerTheLinkAndBadgeScriptsAndTheBar) {
    ASSERT_TRUE(create(entry("main", fw::WindowUrl::external("https://app.velmora.com/"))).ok());
    const fw::WindowDescription& description = main_description();
    EXPECT_EQ(description.config.url.value, "https://app.velmora.com/");
    EXPECT_TRUE(description.on_navigation);
    EXPECT_TRUE(description.on_new_window);
    EXPECT_TRUE(description.on_permission);
    EXPECT_TRUE(description.on_committed);
    // Fatal, because both scripts are read by index below: the link script comes first and the
    // badge script second.
    ASSERT_EQ(description.scripts.size(), 2u);
    EXPECT_EQ(description.scripts[0].frames, fw::ScriptFrames::TopOnly);
    EXPECT_NE(description.scripts[0].source.find("\"app.velmora.com\""), std::string::npos);
    EXPECT_EQ(description.scripts[1].frames, fw::ScriptFrames::TopOnly);
    // The badge script compares the page's host itself, so it carries the configured host as a
    // condition.
    EXPECT_NE(description.scripts[1].source.find("location.hostname !== \"app.velmora.com\""),
              std::string::npos);
    EXPECT_NE(description.scripts[1].source.find("setAppBadge"), std::string::npos);
    EXPECT_FALSE(description.config.minimized);
    EXPECT_EQ(description.page_failure, fw::PageFailure::Recover);
    ASSERT_TRUE(description.external_links.is_external);
    // Both addresses are https, so the host makes the difference here.
    EXPECT_TRUE(description.external_links.is_external("https://example.com/a"));
    EXPECT_FALSE(description.external_links.is_external("https://app.velmora.com/a"));
    EXPECT_TRUE(description.external_links.open);
}

TEST_F(MainWindowTest, LocalModeGetsTheNavigationHandlerAndTheOpenerOnly) {
    // Two ways lead to local mode: a page bundled with the application, and an external address
    // that is not https.
    for (const fw::WindowUrl& url :
         {fw::WindowUrl::app("index.html"), fw::WindowUrl::external("http://app.velmora.com/")}) {
        ASSERT_TRUE(create(entry("main", url)).ok());
        const fw::WindowDescription& description = main_description();
        EXPECT_TRUE(description.on_navigation);
        EXPECT_FALSE(description.on_new_window);
        EXPECT_FALSE(description.on_committed);
        EXPECT_FALSE(description.on_permission);
        EXPECT_TRUE(description.scripts.empty());
        // Its own page still stands in for a failed load; no link counts as leaving the app, but
        // what the navigation policy opens externally reaches the opener.
        EXPECT_EQ(description.page_failure, fw::PageFailure::Recover);
        EXPECT_FALSE(description.external_links.is_external);
        EXPECT_TRUE(description.external_links.open);
    }
}

TEST_F(MainWindowTest, ASavedWindowStateCancelsAMaximizedStart) {
    fw::WindowConfig maximized = entry("main", fw::WindowUrl::external("https://app.velmora.com/"));
    maximized.maximized = true;

    ASSERT_TRUE(create(maximized).ok());
    // The private folder is still empty, so the configured maximized start is kept.
    EXPECT_TRUE(main_description().config.maximized) << "first run: no saved state yet";

    std::filesystem::create_directories(m_config_home / "com.example.test");
    // An empty JSON object is enough, as no saved size or position is needed to cancel the
    // maximized start. The temporary stream closes at the end of the statement, before create()
    // looks for the file.
    std::ofstream(m_config_home / "com.example.test" / ".window-state.json") << "{}";
    // create() takes the entry by value, so this second launch gets the same maximized setting as
    // the first.
    ASSERT_TRUE(create(maximized).ok());
    EXPECT_FALSE(main_description().config.maximized) << "the saved state decides";
}

TEST_F(MainWindowTest, ABuildFailureIsReturnedUnchanged) {
    fw::Context context;
    context.config.windows = {entry("main", fw::WindowUrl::external("https://app.velmora.com/"))};
    // Built by hand and not through create(), because the failure has to be planted between the
    // two steps: m_runtime is set by the build, and create_main_window follows at once in
    // create().
    auto app = fw::Builder(test_support::fake_runtime(m_runtime)).build(std::move(context));
    ASSERT_TRUE(app.ok());
    m_runtime->fail_next_create = "cannot create the web view";
    auto done = shell::create_main_window(app->handle(), nullptr);
    ASSERT_FALSE(done.ok());
    // The runtime's message comes back word for word, with nothing put in front of it.
    EXPECT_EQ(done.error(), "cannot create the web view");
}

}  // namespace
