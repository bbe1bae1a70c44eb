/*
 * Runs the window state store inside an application on a fake runtime and checks what it does to
 * windows and to its file. A test writes a file if it needs one, calls build(), then opens windows
 * and sends events inside run(); the store saves when that loop ends. The effects show in three
 * places: the geometry calls a fake window records, the store's entries, and the file read back.
 * Each test has its own configuration folder, named to the store through XDG_CONFIG_HOME.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "support/fake_runtime.h"
#include "support/test_folder.h"
#include "unit/window_state/live_geometry.h"
#include "window_state/window_state.h"

namespace {

using window_state_test::live;

using test_support::FakeRuntime;
using window_state::Entries;
using window_state::Entry;

const char* const IDENTIFIER = "com.example.state";

// An application on the windowless runtime with the store registered as the shell registers it
// (sign-in popups untracked), a main window entry with a minimum size, and a private config folder.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", m_config_home.c_str(), 1); }

    std::filesystem::path file() const { return m_config_home / IDENTIFIER / ".window-state.json"; }

    void write_file(const std::string& text) const {
        std::filesystem::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << text;
    }

    std::string read_file() const {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void build() {
        fw::Context context;
        context.config.identifier = IDENTIFIER;
        fw::WindowConfig main;
        main.label = "main";
        // The application does not create this window itself; the tests do so through open(), at a
        // time and with a geometry they choose.
        main.create = false;
        main.min_width = 1000;
        main.min_height = 640;
        context.config.windows = {main};
        auto store = std::make_unique<window_state::WindowStateStore>(window_state::Options{
            window_state::ALL, ".window-state.json",
            [](const std::string& label) { return !label.starts_with("signin-"); }});
        // The pointer is taken before the store moves into the builder. It does not own the store
        // and is meant for use only while m_app lives.
        m_store = store.get();
        auto app = fw::Builder(test_support::fake_runtime(m_runtime))
                       .service(std::move(store))
                       .build(std::move(context));
        // A failing ASSERT leaves only build(), not the test that called it.
        ASSERT_TRUE(app.ok()) << app.error();
        m_app.emplace(std::move(app).value());
    }

    // Builds a window the way the backend does: the window exists, then services hear of it.
    test_support::FakeWindow& open(const std::string& label, fw::WindowGeometry now = {}) {
        EXPECT_TRUE(fw::WindowBuilder(m_app->handle(), label, fw::WindowUrl::app("index.html"))
                        .build()
                        .ok());
        test_support::FakeWindow& window = m_runtime->windows.at(label);
        // The geometry must be in place before window_created tells the services of the window,
        // since that is when they first look at it.
        window.geometry_now = now;
        m_runtime->host->window_created(window);
        return window;
    }

    // Runs the event loop with `during` inside it; the store saves at the exit.
    void run(const std::function<void(fw::RuntimeHost&)>& during) {
        m_runtime->during_loop = during;
        m_app->run_until_exit(nullptr);
    }

    // The order of these members matters: m_config_home refers into m_folder and so comes after
    // it, and m_app comes last so that it is destroyed first, while the folder is still there.
    test_support::TestFolder m_folder;
    const std::filesystem::path& m_config_home = m_folder.path();
    FakeRuntime* m_runtime = nullptr;
    window_state::WindowStateStore* m_store = nullptr;
    std::optional<fw::App> m_app;
};

TEST_F(StoreTest, RestoresTheMainWindowInOrderButNeverASignInPopup) {
    const Entry popup{500, 400, 30, 30, 0, 0, false, true, true, false};
    write_file(window_state::serialise_entries(
        {{"main", Entry{1300, 850, 400, 100, 120, 60, true, true, false, false}},
         {"signin-0", popup}}));
    build();
    std::vector<std::string> main_calls, popup_calls;
    run([&](fw::RuntimeHost&) {
        // The calls are copied out inside the loop, so the comparison afterwards does not depend
        // on the window still existing.
        main_calls = open("main").geometry_calls;
        popup_calls = open("signin-0", live(5, 5, 450, 600)).geometry_calls;
    });
    // The entry is maximized, so the position is its previous one, 120,60, and not 400,100.
    // Position and size come before maximizing, which gives the window its normal rectangle to
    // return to, and showing comes last.
    EXPECT_EQ(main_calls,
              (std::vector<std::string>{"decorated 0", "position 120,60", "size 1300x850",
                                        "maximized 1", "fullscreen 0", "show"}));
    EXPECT_TRUE(popup_calls.empty());
    // The popup's entry stays as it was; the popup itself is never recorded.
    EXPECT_EQ(m_store->entries().at("signin-0"), popup);
}

TEST_F(StoreTest, AWindowSavedHiddenOrTooSmallComesBackShownAndUsable) {
    write_file(window_state::serialise_entries(
        {{"main", Entry{12, 8, 3000, 100, 0, 0, false, false, true, false}}}));
    build();
    std::vector<std::string> calls;
    run([&](fw::RuntimeHost&) { calls = open("main").geometry_calls; });
    // The position is off the only monitor and left to the window manager.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"decorated 1", "size 1000x640", "fullscreen 0", "show"}));
}

TEST_F(StoreTest, FollowsTheWindowAndSavesItOnRequestAndAtTheExit) {
    build();
    run([&](fw::RuntimeHost& host) {
        // No saved state: the window keeps its own geometry and is shown.
        test_support::FakeWindow& main = open("main", live(0, 0, 1440, 900));
        EXPECT_EQ(main.geometry_calls, std::vector<std::string>{"show"});

        // Each event makes the store read geometry_now, so the geometry is changed first and the
        // event sent after it.
        main.geometry_now = live(200, 100, 1440, 900);
        host.window_event(main, {fw::WindowEventKind::Moved});
        main.geometry_now = live(200, 100, 1500, 950);
        host.window_event(main, {fw::WindowEventKind::Resized});
        // The resize arrives before the move here. The entry keeps the normal 1500x950, and the
        // move to 0,0 leaves 200,100 as the previous position.
        main.geometry_now.maximized = true;
        main.geometry_now.x = main.geometry_now.y = 0;
        main.geometry_now.width = 1920;
        host.window_event(main, {fw::WindowEventKind::Resized});
        host.window_event(main, {fw::WindowEventKind::Moved});
        host.window_event(main, {fw::WindowEventKind::CloseRequested});
        EXPECT_EQ(m_store->entries().at("main"), (Entry{1500, 950, 0, 0, 200, 100, true}));

        ASSERT_TRUE(m_store->save(m_app->handle(), window_state::ALL).ok());
        EXPECT_EQ(window_state::parse_entries(read_file()), m_store->entries());

        // Changes after that save reach the file at the exit, after the window has gone.
        main.geometry_now = live(210, 110, 1500, 950);
        // No move is sent for 210,110, so the close request is what records it; the previous
        // position therefore stays 200,100.
        host.window_event(main, {fw::WindowEventKind::CloseRequested});
        m_runtime->destroy("main");
        // With the file from the first save gone, what is read after the loop can only come from
        // the save at the exit.
        std::filesystem::remove(file());
    });
    EXPECT_EQ(window_state::parse_entries(read_file()),
              (Entries{{"main", Entry{1500, 950, 210, 110, 200, 100}}}));
}

TEST_F(StoreTest, ADamagedFileIsIgnoredAndReplacedByTheNextSave) {
    write_file("{\"main\": {\"width\": 12");
    build();
    std::vector<std::string> calls;
    run([&](fw::RuntimeHost&) {
        calls = open("main", live(40, 30, 1440, 900)).geometry_calls;
        ASSERT_TRUE(m_store->save(m_app->handle(), window_state::ALL).ok());
    });
    EXPECT_EQ(calls, std::vector<std::string>{"show"});
    // No event follows the opening, so this size and position come from what the window itself
    // reports.
    EXPECT_EQ(window_state::parse_entries(read_file()),
              (Entries{{"main", Entry{1440, 900, 40, 30}}}));
}

TEST_F(StoreTest, ASaveWithoutAConfigurationFolderFails) {
    build();
    ::unsetenv("XDG_CONFIG_HOME");
    // Copied into a string, because the pointer from getenv need not stay valid once the variable
    // is removed.
    const std::string home = ::getenv("HOME") ? ::getenv("HOME") : "";
    ::unsetenv("HOME");
    // HOME is put back before anything is asserted, since a failing ASSERT returns at once and
    // would skip it.
    auto saved = m_store->save(m_app->handle(), window_state::ALL);
    ::setenv("HOME", home.c_str(), 1);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(),
              "no configuration folder: neither XDG_CONFIG_HOME nor HOME names an absolute path");
}

}  // namespace
