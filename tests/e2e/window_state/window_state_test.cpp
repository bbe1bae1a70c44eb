// The window comes back as the user left it, end to end: the shell is started, its window resized,
// moved, maximized or put in full screen through the window manager, closed, and started again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "harness/assertions.h"
#include "harness/sandbox.h"
#include "harness/sandbox_fixture.h"

namespace {

using e2e::Geometry;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const char* const IDENTIFIER = "com.velmora.desktop";
const std::vector<std::string> ENTRY_KEYS = {"width",     "height",    "x",         "y",
                                             "prev_x",    "prev_y",    "maximized", "visible",
                                             "decorated", "fullscreen"};

bool same(const Geometry& a, const Geometry& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string text(const Geometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
           "+" + std::to_string(g.y);
}

class WindowStateTest : public e2e::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        ASSERT_TRUE(m_sandbox);
        E2E_ASSERT_OK(m_sandbox->mark_returning_user(IDENTIFIER));
    }

    std::filesystem::path state_file() const {
        return m_sandbox->app_config_dir(IDENTIFIER) / ".window-state.json";
    }

    // The state file as JSON; discarded when it is missing or not JSON.
    Json state() const { return Json::parse(e2e::read_file(state_file()), nullptr, false); }

    // Starts the shell and waits for its main window.
    fw::Result<e2e::Window> start(const char* binary = VELMORA_BINARY,
                                  const std::string& title = "Velmora") {
        e2e::Started started = FW_TRY(m_sandbox->start_with_window(binary, title));
        m_app = &started.app;
        return started.window;
    }

    // Closes the window as its title-bar button does and waits for a normal exit.
    void close(const e2e::Window& window) { E2E_ASSERT_OK(m_app->close_to_normal_exit(window)); }

    // Runs wmctrl against a window, e.g. {"-b", "add,fullscreen"}.
    fw::Result<void> wmctrl(const e2e::Window& window, std::vector<std::string> args) const {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", window.id());
        std::vector<std::string> argv = {"wmctrl", "-i", "-r", id};
        argv.insert(argv.end(), args.begin(), args.end());
        FW_TRY(e2e::check_command(m_sandbox->display().command(argv), m_sandbox->display().env()));
        return fw::ok();
    }

    // Moves the window's frame to (x, y) and gives it the inner size, through the window manager.
    fw::Result<Geometry> place(const e2e::Window& window, int x, int y, int width,
                               int height) const {
        FW_TRY(wmctrl(window, {"-e", "0," + std::to_string(x) + "," + std::to_string(y) + "," +
                                         std::to_string(width) + "," + std::to_string(height)}));
        return window.wait_for_geometry([&](const Geometry& g) {
            return g.width == width && g.height == height && g.x >= x && g.y >= y;
        });
    }

    // Waits until the window manager lists `state` (e.g. "_NET_WM_STATE_FULLSCREEN") for the
    // window, or no longer lists it.
    fw::Result<void> wait_for_state(const e2e::Window& window, const std::string& state,
                                    bool present) const {
        std::string last;
        const bool reached = e2e::wait_until(
            [&] {
                auto property = window.property("_NET_WM_STATE");
                last = property.ok() ? *property : property.error();
                return property.ok() && (property->find(state) != std::string::npos) == present;
            },
            30s);
        if (reached) return fw::ok();
        return fw::error(std::string(present ? "never got " : "kept ") + state + ": " + last);
    }

    e2e::App* m_app = nullptr;
};

TEST_F(WindowStateTest, SizeAndPositionComeBackAtTheNextStart) {
    auto window = start();
    E2E_ASSERT_OK(window);
    close(*window);
    // The first start leaves a file with one entry, for the main window, its keys in order.
    Json first = state();
    ASSERT_TRUE(first.is_object()) << e2e::read_file(state_file());
    ASSERT_EQ(first.size(), 1u) << first.dump(2);
    std::vector<std::string> keys;
    for (const auto& [key, value] : first["main"].items()) keys.push_back(key);
    EXPECT_EQ(keys, ENTRY_KEYS);
    EXPECT_EQ(first["main"]["width"], 1440);
    EXPECT_EQ(first["main"]["visible"], true);
    EXPECT_EQ(e2e::read_file(state_file()).substr(0, 14), "{\n  \"main\": {\n");

    window = start();
    E2E_ASSERT_OK(window);
    auto placed = place(*window, 150, 120, 1200, 760);
    E2E_ASSERT_OK(placed);
    close(*window);
    const Json saved = state()["main"];
    EXPECT_EQ(saved["width"], 1200);
    EXPECT_EQ(saved["x"], 150);
    EXPECT_EQ(saved["y"], 120);
    EXPECT_EQ(saved["maximized"], false);

    window = start();
    E2E_ASSERT_OK(window);
    auto restored = window->wait_for_geometry([&](const Geometry& g) { return same(g, *placed); });
    E2E_ASSERT_OK(restored);
    EXPECT_TRUE(same(*restored, *placed)) << text(*restored) << " instead of " << text(*placed);
    close(*window);
}

TEST_F(WindowStateTest, MaximizedAndFullScreenComeBackAndLeaveToTheRectangleBefore) {
    struct Case {
        std::string state;         // as the window manager lists it
        std::string wmctrl_state;  // as wmctrl adds and removes it
        std::string key;           // in the state file
    };
    for (const Case& c : std::vector<Case>{
             {"_NET_WM_STATE_MAXIMIZED_VERT", "maximized_vert,maximized_horz", "maximized"},
             {"_NET_WM_STATE_FULLSCREEN", "fullscreen", "fullscreen"},
         }) {
        SCOPED_TRACE(c.key);
        std::filesystem::remove(state_file());
        auto window = start();
        E2E_ASSERT_OK(window);
        auto normal = place(*window, 210, 90, 1100, 700);
        E2E_ASSERT_OK(normal);
        E2E_ASSERT_OK(wmctrl(*window, {"-b", "add," + c.wmctrl_state}));
        E2E_ASSERT_OK(wait_for_state(*window, c.state, true));
        E2E_ASSERT_OK(window->wait_for_geometry([&](const Geometry& g) { return g.width > 1100; }));
        close(*window);

        // The file keeps the rectangle from before, in prev_x/prev_y and the normal size.
        const Json saved = state()["main"];
        EXPECT_EQ(saved[c.key], true) << saved.dump();
        EXPECT_EQ(saved["width"], 1100) << saved.dump();
        EXPECT_EQ(saved["prev_x"], 210) << saved.dump();
        EXPECT_EQ(saved["prev_y"], 90) << saved.dump();

        // It comes back in that state, and leaving it returns to the rectangle from before; the
        // state survives a second round too.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            window = start();
            E2E_ASSERT_OK(window);
            E2E_ASSERT_OK(wait_for_state(*window, c.state, true));
            if (round == 2) {
                E2E_ASSERT_OK(wmctrl(*window, {"-b", "remove," + c.wmctrl_state}));
                E2E_ASSERT_OK(wait_for_state(*window, c.state, false));
                auto back =
                    window->wait_for_geometry([&](const Geometry& g) { return same(g, *normal); });
                E2E_ASSERT_OK(back);
                EXPECT_TRUE(same(*back, *normal)) << text(*back) << " instead of " << text(*normal);
            }
            close(*window);
        }
        EXPECT_EQ(state()["main"][c.key], false);
    }
}

TEST_F(WindowStateTest, AWindowThatAsksToStartMaximizedDoesSoOnlyUntilAStateIsSaved) {
    auto window = start(MAXIMIZED_BINARY, "Maximized");
    E2E_ASSERT_OK(window);
    E2E_ASSERT_OK(wait_for_state(*window, "_NET_WM_STATE_MAXIMIZED_VERT", true));
    E2E_ASSERT_OK(wmctrl(*window, {"-b", "remove,maximized_vert,maximized_horz"}));
    E2E_ASSERT_OK(wait_for_state(*window, "_NET_WM_STATE_MAXIMIZED_VERT", false));
    auto normal = place(*window, 160, 140, 1300, 800);
    E2E_ASSERT_OK(normal);
    close(*window);

    // From now on the saved state decides: the window opens as it was left.
    window = start(MAXIMIZED_BINARY, "Maximized");
    E2E_ASSERT_OK(window);
    auto restored = window->wait_for_geometry([&](const Geometry& g) { return same(g, *normal); });
    E2E_ASSERT_OK(restored);
    EXPECT_TRUE(same(*restored, *normal)) << text(*restored) << " instead of " << text(*normal);
    auto states = window->property("_NET_WM_STATE");
    E2E_ASSERT_OK(states);
    EXPECT_EQ(states->find("MAXIMIZED"), std::string::npos) << *states;
    close(*window);
}

TEST_F(WindowStateTest, SignInPopupsAreNeitherRestoredNorSaved) {
    const Json popup_entry = {{"width", 700},       {"height", 500},   {"x", 1500},
                              {"y", 600},           {"prev_x", 1500},  {"prev_y", 600},
                              {"maximized", false}, {"visible", true}, {"decorated", true},
                              {"fullscreen", false}};
    Json seeded = {{"main", popup_entry}, {"signin-0", popup_entry}};
    seeded["main"]["x"] = 300;
    seeded["main"]["y"] = 200;
    E2E_ASSERT_OK(e2e::write_file(state_file(), seeded.dump(2)));
    E2E_ASSERT_OK(m_sandbox->serve(
        "app.velmora.com", "/",
        {.body = "<!doctype html><title>Velmora</title><script>addEventListener('load', () => "
                 "window.open('https://accounts.google.com/state/popup.html', '_blank', "
                 "'left=100,top=100,width=400,height=300'))</script>",
         .status = 200,
         .content_type = "text/html",
         .headers = {}}));
    E2E_ASSERT_OK(m_sandbox->serve("accounts.google.com", "/state/popup.html",
                                   {.body = "<!doctype html><title>Sign in</title><p>Sign in",
                                    .status = 200,
                                    .content_type = "text/html",
                                    .headers = {}}));
    auto window = start();
    E2E_ASSERT_OK(window);
    auto popup = m_sandbox->wait_for_window_titled("Sign in");
    E2E_ASSERT_OK(popup);
    // The popup takes the place its page asked for, not the one saved under its label.
    auto opened =
        popup->wait_for_geometry([](const Geometry& g) { return g.x >= 100 && g.x <= 110; });
    E2E_ASSERT_OK(opened);
    EXPECT_NE(opened->width, 700);

    auto moved = place(*popup, 700, 400, opened->width, opened->height);
    E2E_ASSERT_OK(moved);
    E2E_ASSERT_OK(popup->close());
    E2E_ASSERT_OK(popup->wait_until_gone());
    close(*window);

    // The popup's saved entry is written back as it was, and nothing else was added.
    const Json saved = state();
    std::vector<std::string> labels;
    for (const auto& [label, value] : saved.items()) labels.push_back(label);
    EXPECT_EQ(labels, (std::vector<std::string>{"main", "signin-0"}));
    EXPECT_EQ(saved["signin-0"], popup_entry);
}

TEST_F(WindowStateTest, ADamagedFileIsIgnoredAndReplaced) {
    const std::string damaged = "{\n  \"main\": {\n    \"width\": 600,\n    \"hei";
    E2E_ASSERT_OK(e2e::write_file(state_file(), damaged));
    auto window = start();
    E2E_ASSERT_OK(window);
    auto geometry = window->geometry();
    E2E_ASSERT_OK(geometry);
    EXPECT_EQ(geometry->width, 1440);
    close(*window);
    const Json saved = state();
    ASSERT_TRUE(saved.is_object()) << e2e::read_file(state_file());
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved["main"]["width"], 1440);
}

// Watches a folder for changes of its files.
class FolderWatch {
  public:
    explicit FolderWatch(const std::filesystem::path& folder) : m_fd(inotify_init1(IN_CLOEXEC)) {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, folder.c_str(),
                              IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FolderWatch() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // Waits until `count` more changes have happened; false when fewer came within the timeout.
    bool wait_for_changes(int count, std::chrono::milliseconds timeout) {
        const auto deadline = e2e::Clock::now() + timeout;
        while (count > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - e2e::Clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return false;
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n && count > 0;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                --count;
            }
        }
        return true;
    }

  private:
    int m_fd;
};

TEST_F(WindowStateTest, AKillDuringASaveLeavesTheOldOrTheNewFile) {
    auto window = start();
    E2E_ASSERT_OK(window);
    close(*window);
    ASSERT_TRUE(state().is_object());

    // Each round kills the shell at another step of the saves that its close starts: the k-th
    // change in the folder, across the three saves (each makes, writes, closes and renames a file);
    // each step three times.
    constexpr int STEPS = 12;
    int kept_old = 0, got_new = 0;
    for (int round = 0; round < 3 * STEPS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string old_text = e2e::read_file(state_file());
        window = start();
        E2E_ASSERT_OK(window);
        for (int step = 0; step < 3; ++step)
            E2E_ASSERT_OK(window->resize(1000 + 10 * ((round * 3 + step) % 40), 700 + 5 * step));
        auto resized = window->wait_for_geometry([](const Geometry& g) { return g.height == 710; });
        E2E_ASSERT_OK(resized);

        FolderWatch watch(state_file().parent_path());
        ASSERT_TRUE(watch.ok());
        E2E_ASSERT_OK(window->close());
        const bool reached = watch.wait_for_changes(1 + round % STEPS, 30s);
        ::kill(m_app->pid(), SIGKILL);
        auto status = m_app->wait_for_exit();
        E2E_ASSERT_OK(status);

        const std::string text = e2e::read_file(state_file());
        const Json parsed = Json::parse(text, nullptr, false);
        ASSERT_TRUE(text == old_text || (parsed.is_object() && parsed.contains("main") &&
                                         parsed["main"].size() == ENTRY_KEYS.size()))
            << "after " << (reached ? "" : "fewer than ") << 1 + round % STEPS << " changes: ["
            << text << "]";
        ++(text == old_text ? kept_old : got_new);
    }
    // Where the kills land depends on the machine's speed; the last step of each third comes after
    // every save, so some kills find the new file. A kill before the rename is forced below.
    std::printf("kills that kept the old file: %d, that found the new one: %d\n", kept_old,
                got_new);
    EXPECT_GT(got_new, 0);
}

// Whatever lies under the temporary file's name is replaced, never written through: a pipe with no
// reader there (which would hold a save that opened it for ever) and the half-written file that a
// kill during a save leaves behind. Kills during saves themselves are the test above.
TEST_F(WindowStateTest, WhatLiesUnderTheTemporaryNameNeitherHoldsNorSpoilsASave) {
    auto window = start();
    E2E_ASSERT_OK(window);
    close(*window);
    ASSERT_TRUE(state().is_object());

    std::filesystem::path partial = state_file();
    partial += ".tmp";
    ASSERT_EQ(::mkfifo(partial.c_str(), 0600), 0) << std::strerror(errno);
    window = start();
    E2E_ASSERT_OK(window);
    E2E_ASSERT_OK(window->resize(1111, 777));
    E2E_ASSERT_OK(window->wait_for_geometry([](const Geometry& g) { return g.width == 1111; }));
    close(*window);
    EXPECT_EQ(state()["main"]["width"], 1111) << e2e::read_file(state_file());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(partial)));

    E2E_ASSERT_OK(e2e::write_file(partial, "{\"main\": {\"wid"));
    window = start();
    E2E_ASSERT_OK(window);
    auto geometry = window->geometry();
    E2E_ASSERT_OK(geometry);
    EXPECT_EQ(geometry->width, 1111);
    close(*window);
    EXPECT_TRUE(state().is_object()) << e2e::read_file(state_file());
    EXPECT_FALSE(std::filesystem::exists(partial));
}

}  // namespace
