/*
 * Follows the choice of the main window's start page from setting to window. first_run_url turns
 * the plugin settings into an address or nothing, first_run_decision puts that address into a
 * window config and leaves a marker file, and create_main_window carries the result into a real
 * window description. The fixture points XDG_CONFIG_HOME into a temporary folder and builds an
 * application on a fake runtime. decide() works on a fresh config entry, so what one simulated
 * launch passes to the next lies on disk, in the folder named after the application identifier.
 */
#include "lib/first_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/main_window.h"
#include "support/fake_runtime.h"
#include "support/test_folder.h"

namespace {

const fw::Url APP_URL = *fw::Url::parse("https://app.velmora.com/");

// Takes any JSON value rather than a string, so the table below can also feed in a number and an
// array.
fw::Json first_run_setting(fw::Json value) {
    return {{"desktop-web", {{"firstRun", std::move(value)}}}};
}

TEST(FirstRunUrl, GetsTheCampaignPairLastAndNothingForASettingItCannotUse) {
    struct Case {
        fw::Json settings;
        std::optional<std::string> url;
    };
    // In the second row both utm_medium pairs go, a=1 and b=2 keep their order, and the linux pair
    // is appended. The query is written anew: %20 comes back as a plus sign, while %2B stays
    // encoded so that a literal plus is not read as a space. A fragment stays behind the appended
    // pair. The refused rows cover plain http, foreign hosts, a host that merely begins with
    // velmora.com, a missing scheme, values that are not strings, and settings under another key
    // or plugin.
    for (const Case& c : std::vector<Case>{
             {first_run_setting(
                  "https://velmora.com/quiz?utm_source=desktop&utm_campaign=velm-desktop"),
              "https://velmora.com/"
              "quiz?utm_source=desktop&utm_campaign=velm-desktop&utm_medium=linux"},
             // Every pair of that name goes; the others keep their order.
             {first_run_setting(
                  "https://velmora.com/quiz?utm_medium=windows&a=1&utm_medium=mac&b=2"),
              "https://velmora.com/quiz?a=1&b=2&utm_medium=linux"},
             {first_run_setting("https://www.velmora.com/start"),
              "https://www.velmora.com/start?utm_medium=linux"},
             {first_run_setting("https://velmora.com/quiz?name=a%20b%2Bc"),
              "https://velmora.com/quiz?name=a+b%2Bc&utm_medium=linux"},
             {first_run_setting("https://velmora.com/quiz?x=1#step-2"),
              "https://velmora.com/quiz?x=1&utm_medium=linux#step-2"},
             {first_run_setting("https://app.velmora.com:8443/welcome"),
              "https://app.velmora.com:8443/welcome?utm_medium=linux"},
             {first_run_setting("http://velmora.com/quiz"), std::nullopt},
             {first_run_setting("https://example.com/quiz"), std::nullopt},
             {first_run_setting("https://velmora.com.example.com/quiz"), std::nullopt},
             {first_run_setting("velmora.com/quiz"), std::nullopt},
             {first_run_setting(""), std::nullopt},
             {first_run_setting(42), std::nullopt},
             {first_run_setting(fw::Json::array({"https://velmora.com/quiz"})), std::nullopt},
             {{{"desktop-web", {{"first_run", "https://velmora.com/quiz"}}}}, std::nullopt},
             {{{"desktop-web", "https://velmora.com/quiz"}}, std::nullopt},
             {{{"updater", {{"firstRun", "https://velmora.com/quiz"}}}}, std::nullopt},
             {fw::Json::object(), std::nullopt},
         }) {
        const std::optional<fw::Url> url = shell::first_run_url(c.settings, APP_URL);
        EXPECT_EQ(url ? std::optional(url->text()) : std::nullopt, c.url) << c.settings.dump();
    }
}

// A missing file gives nullopt and an empty one gives "", a difference the marker checks below
// depend on.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // Inserting an empty file sets the failbit of the string stream, but str() still returns "",
    // so no check is needed here.
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    // An ofstream does not create folders, and the tests start without the config folder.
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // the next call reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// An application with the Velmora setting on the windowless runtime, its config folder in a fresh
// XDG_CONFIG_HOME.
class FirstRunDecisionTest : public ::testing::Test {
  protected:
    // The variable belongs to the whole process and one test below changes it, so it is set again,
    // with overwriting on, before each test.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", m_config_home.c_str(), 1);
        fw::Context context;
        context.config.identifier = "com.velmora.desktop";
        context.config.plugins = first_run_setting(
            "https://velmora.com/quiz?utm_source=desktop&utm_campaign=velm-desktop");
        context.config.windows = {entry()};
        // m_runtime is null until fake_runtime() sets it, so tests may use it only after a build.
        auto app = fw::Builder(test_support::fake_runtime(m_runtime)).build(std::move(context));
        ASSERT_TRUE(app.ok());
        m_app.emplace(std::move(app).value());
    }

    // The label stays at its default, which the tests below look up as "main".
    static fw::WindowConfig entry() {
        fw::WindowConfig e;
        e.create = false;
        e.url = fw::WindowUrl::external(APP_URL.text());
        return e;
    }
    // Has to match the identifier given in SetUp.
    std::filesystem::path dir() const { return m_config_home / "com.velmora.desktop"; }
    // The address the main window would start on.
    std::string decide() {
        // The decision changes the entry it is given. A new copy keeps the first answer from
        // leaking into a second call.
        fw::WindowConfig copy = entry();
        shell::first_run_decision(m_app->handle(), APP_URL, copy);
        return copy.url.value;
    }

    test_support::TestFolder m_folder;
    // Initialised from m_folder, so it must be declared after it. The extra "config" level lets a
    // test delete this path or put a plain file there without touching the temporary folder
    // itself.
    const std::filesystem::path m_config_home = m_folder.path() / "config";
    test_support::FakeRuntime* m_runtime = nullptr;
    std::optional<fw::App> m_app;
};

const std::string QUIZ =
    "https://velmora.com/quiz?utm_source=desktop&utm_campaign=velm-desktop&utm_medium=linux";

TEST_F(FirstRunDecisionTest,
       OnlyANewProfileGetsTheFirstRunPageAndAnExistingMarkerIsNeverRewritten) {
    struct Case {
        // For both optional files nullopt means absent, while "" means present but empty.
        std::string name;
        std::optional<std::string> marker, window_state;  // before the launch
        std::string address;
        std::string marker_after;
    };
    // Either file alone is enough to rule out the first-run page. With just a window state the
    // marker is added as "1"; an existing marker, even an empty one, keeps its content, so its
    // presence counts and not its text.
    for (const Case& c : std::vector<Case>{
             {"new", std::nullopt, std::nullopt, QUIZ, "1"},
             {"launched before", std::nullopt, "{}", APP_URL.text(), "1"},
             {"done", "kept as it was", std::nullopt, APP_URL.text(), "kept as it was"},
             {"done, with a window state", "", "{}", APP_URL.text(), ""},
         }) {
        SCOPED_TRACE(c.name);
        // The rows share one application, so the folder has to be cleared to make each profile new
        // again.
        std::filesystem::remove_all(m_config_home);
        if (c.marker) write_file(dir() / ".first-run-done", *c.marker);
        if (c.window_state) write_file(dir() / ".window-state.json", *c.window_state);
        EXPECT_EQ(decide(), c.address);
        EXPECT_EQ(read_file(dir() / ".first-run-done"), c.marker_after);
        // The next launch finds the profile done.
        EXPECT_EQ(decide(), APP_URL.text());
    }
}

TEST_F(FirstRunDecisionTest, AFolderThatCannotBeResolvedOrWrittenLeavesNoMarker) {
    // Where the folder should be is a file: the page is offered, and offered again next time.
    write_file(m_config_home, "not a folder");
    // No folder can be created below a plain file, so the marker is never stored and the second
    // call gives the same answer.
    EXPECT_EQ(decide(), QUIZ);
    EXPECT_EQ(decide(), QUIZ);

    // No folder at all: no first-run page, nothing written.
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    const char* home = ::getenv("HOME");
    // Copied before unsetenv, because the pointer from getenv may not stay valid after the
    // environment changes.
    const std::string saved_home = home ? home : "";
    ::unsetenv("HOME");
    // A relative XDG_CONFIG_HOME does not count, and without HOME there is nothing to fall back
    // on.
    EXPECT_EQ(decide(), APP_URL.text());
    // The checks above do not end the test on failure, so HOME is put back in either case.
    if (home) ::setenv("HOME", saved_home.c_str(), 1);
    EXPECT_FALSE(std::filesystem::exists("relative"));
}

TEST_F(FirstRunDecisionTest, TheMainWindowStartsOnTheFirstRunPageButKeepsTheConfiguredAppUrl) {
    ASSERT_TRUE(shell::create_main_window(m_app->handle(), nullptr).ok());
    const fw::WindowDescription& main = m_runtime->windows.at("main").description;
    EXPECT_EQ(main.config.url.value, QUIZ);
    // The navigation policy still knows the app by its configured host.
    ASSERT_EQ(main.scripts.size(), 2u);
    // The window starts on velmora.com, yet both scripts must carry app.velmora.com, taken from
    // the configured address.
    EXPECT_NE(main.scripts[0].source.find("\"app.velmora.com\""), std::string::npos);
    EXPECT_NE(main.scripts[1].source.find("\"app.velmora.com\""), std::string::npos);
    ASSERT_TRUE(main.on_navigation);
    EXPECT_EQ(main.on_navigation(APP_URL.text()), fw::NavigationDecision::Load);
}

TEST_F(FirstRunDecisionTest, ALinksPageIsTheStartPageUnlessTheFirstRunPageIsShown) {
    const std::optional<fw::Url> page =
        fw::Url::parse("https://app.velmora.com/auth/callback?code=abc");
    ASSERT_TRUE(page);
    ASSERT_TRUE(shell::create_main_window(m_app->handle(), nullptr, page).ok());
    // On a new profile the first-run page wins and the link's page is not used. This launch also
    // leaves the marker, which is why the second one below starts on the link's page.
    EXPECT_EQ(m_runtime->windows.at("main").description.config.url.value, QUIZ);
    m_runtime->destroy("main");
    ASSERT_TRUE(shell::create_main_window(m_app->handle(), nullptr, page).ok());
    EXPECT_EQ(m_runtime->windows.at("main").description.config.url.value, page->text());
}

TEST_F(FirstRunDecisionTest, LocalModeNeitherShowsThePageNorWritesTheMarker) {
    fw::Context context;
    context.config.identifier = "com.velmora.desktop";
    context.config.plugins = first_run_setting("https://velmora.com/quiz");
    fw::WindowConfig local = entry();
    local.url = fw::WindowUrl::app("index.html");
    context.config.windows = {local};
    // m_runtime now refers to this second application's runtime, no longer to the one built in
    // SetUp.
    auto app = fw::Builder(test_support::fake_runtime(m_runtime)).build(std::move(context));
    ASSERT_TRUE(app.ok());
    ASSERT_TRUE(shell::create_main_window(app->handle(), nullptr).ok());
    EXPECT_EQ(m_runtime->windows.at("main").description.config.url,
              fw::WindowUrl::app("index.html"));
    // Not even the folder was created, which is stronger than a missing marker.
    EXPECT_FALSE(std::filesystem::exists(dir()));
}

}  // namespace
