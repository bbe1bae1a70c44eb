// The shell on the display systems of a Debian desktop (X11 and Wayland), on small and scaled
// screens, and at the end of a session. On Wayland there are no X tools: pages report what the web
// view sees (its size, whether a popup has closed) to the test server.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include "harness/assertions.h"
#include "harness/sandbox.h"

namespace {

using e2e::DisplaySystem;
using e2e::Sandbox;
using namespace std::chrono_literals;

const char* const VELMORA_IDENTIFIER = "com.velmora.desktop";
const std::string APP_HOST = "app.velmora.com";

std::string display_name(DisplaySystem system) {
    return system == DisplaySystem::Wayland ? "Wayland" : "X11";
}

}  // namespace

namespace e2e {
void PrintTo(DisplaySystem system, std::ostream* os) { *os << display_name(system); }
}  // namespace e2e

namespace {

struct Size {
    int width = 0;
    int height = 0;
};

// The frame the window manager puts around a window: left, right, top, bottom.
struct Frame {
    int left = 0, right = 0, top = 0, bottom = 0;
};

fw::Result<Frame> frame_of(const e2e::Window& window) {
    const std::string text = FW_TRY(window.property("_NET_FRAME_EXTENTS"));
    Frame f;
    if (std::sscanf(text.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &f.left,
                    &f.right, &f.top, &f.bottom) != 4)
        return fw::error("no frame extents in: " + text);
    return f;
}

class DisplayTest : public testing::Test {
  protected:
    void TearDown() override {
        if (HasFailure() && m_sandbox) m_sandbox->keep();
    }

    // A sandbox on `system` whose app host answers "/" with the fixture display/<page>.
    void set_up(DisplaySystem system, const std::string& screen, const std::string& page) {
        e2e::SandboxOptions options;
        options.display_system = system;
        options.screen = screen;
        auto created = Sandbox::create(options);
        ASSERT_TRUE(created.ok()) << created.error();
        m_sandbox = std::move(*created);
        const std::string body =
            e2e::read_file(std::string(FIXTURES) + "/app.velmora.com/display/" + page);
        ASSERT_FALSE(body.empty()) << page;
        E2E_ASSERT_OK(m_sandbox->serve(
            APP_HOST, "/",
            {.body = body, .status = 200, .content_type = "text/html", .headers = {}}));
        E2E_ASSERT_OK(m_sandbox->mark_returning_user(VELMORA_IDENTIFIER));
    }

    e2e::App* start(const std::vector<std::string>& env = {}) {
        auto started = m_sandbox->start(VELMORA_BINARY, {}, env);
        EXPECT_TRUE(started.ok()) << started.error();
        return started.ok() ? *started : nullptr;
    }

    fw::Result<e2e::Request> wait_for_report(const std::string& query,
                                             std::chrono::milliseconds timeout = 60s) {
        return m_sandbox->wait_for_report(query, timeout);
    }

    // The size the page reported last.
    std::optional<Size> last_reported_size() const {
        std::optional<Size> size;
        for (const e2e::Request& r : m_sandbox->requests()) {
            Size s;
            if (r.path() == "/__report" &&
                std::sscanf(r.target.c_str(), "/__report?size=%dx%d", &s.width, &s.height) == 2)
                size = s;
        }
        return size;
    }

    std::unique_ptr<Sandbox> m_sandbox;
};

class EveryDisplayTest : public DisplayTest, public testing::WithParamInterface<DisplaySystem> {};

// The window at its configured size, a foreign page handed to the browser, sign-in popups that keep
// their opener, one closing itself, and the end of the session with a popup still open.
TEST_P(EveryDisplayTest, WindowPopupsAndTheEndOfTheSession) {
    set_up(GetParam(), "1920x1200x24", "popups.html");
    e2e::App* app = start();
    ASSERT_TRUE(app);

    E2E_ASSERT_OK(wait_for_report("size=1440x900"));
    E2E_EXPECT_OK(m_sandbox->wait_for_recorded("https://example.com/display/foreign"));
    E2E_EXPECT_OK(wait_for_report("opened=window,window"));
    E2E_EXPECT_OK(wait_for_report("popup=close&popup_size=520x680&opener=yes"));
    E2E_EXPECT_OK(wait_for_report("popup=stay&popup_size=520x680&opener=yes"));
    E2E_EXPECT_OK(wait_for_report("closed=yes&staying_closed=false"));
    if (GetParam() == DisplaySystem::X11) {
        EXPECT_EQ(e2e::visible_windows_titled(m_sandbox->display(), "Sign in").size(), 1u);
    }

    app->send_signal(SIGTERM);
    auto status = app->wait_for_exit(60s);
    E2E_ASSERT_OK(status);
    EXPECT_EQ(*status, 0) << app->stderr_text();
    // The exit path saved the window state: the main window's entry, none for the popup.
    const std::string state =
        e2e::read_file(m_sandbox->app_config_dir(VELMORA_IDENTIFIER) / ".window-state.json");
    EXPECT_NE(state.find("\"main\": {"), std::string::npos) << state;
    EXPECT_EQ(state.find("signin-"), std::string::npos) << state;
}

INSTANTIATE_TEST_SUITE_P(Displays, EveryDisplayTest,
                         testing::Values(DisplaySystem::X11, DisplaySystem::Wayland),
                         [](const auto& info) { return display_name(info.param); });

struct ScreenCase {
    std::string name;
    DisplaySystem system;
    Size screen;
    std::vector<std::string> env;
    int scale;
    friend void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }
};

class SmallScreenTest : public DisplayTest, public testing::WithParamInterface<ScreenCase> {};

// A screen too small for the 1440x900 window: the window takes the largest size that fits the work
// area (the whole screen here: no panels), frame or title bar included, and keeps its 1000x640
// minimum where the screen has room for it.
TEST_P(SmallScreenTest, FirstWindowFitsTheWorkArea) {
    const ScreenCase& c = GetParam();
    set_up(c.system, std::to_string(c.screen.width) + "x" + std::to_string(c.screen.height) + "x24",
           "main.html");
    e2e::App* app = start(c.env);
    ASSERT_TRUE(app);

    if (c.system == DisplaySystem::Wayland) {
        // The title bar that GTK draws takes some of the height; the width is the whole screen's.
        const auto fits = [&] {
            const std::optional<Size> size = last_reported_size();
            return size && size->width <= c.screen.width && size->height < c.screen.height;
        };
        ASSERT_TRUE(e2e::wait_until(fits, 60s))
            << "last size reported: "
            << (last_reported_size() ? std::to_string(last_reported_size()->width) + "x" +
                                           std::to_string(last_reported_size()->height)
                                     : "none");
        const Size size = *last_reported_size();
        EXPECT_EQ(size.width, c.screen.width);
        EXPECT_GE(size.height, 640);
    } else {
        auto window = app->wait_for_window_titled("Velmora");
        E2E_ASSERT_OK(window);
        Frame frame;
        const auto fits = [&](const e2e::Geometry& g) {
            auto f = frame_of(*window);
            if (!f.ok()) return false;
            frame = *f;
            return g.x - frame.left >= 0 && g.y - frame.top >= 0 &&
                   g.x + g.width + frame.right <= c.screen.width &&
                   g.y + g.height + frame.bottom <= c.screen.height;
        };
        auto geometry = window->wait_for_geometry(fits, 60s);
        E2E_ASSERT_OK(geometry);
        ASSERT_TRUE(fits(*geometry)) << "window at " << geometry->x << "," << geometry->y
                                     << " size " << geometry->width << "x" << geometry->height;
        // The largest size that fits, in whole logical pixels.
        const int room_width = (c.screen.width - frame.left - frame.right) / c.scale;
        const int room_height = (c.screen.height - frame.top - frame.bottom) / c.scale;
        EXPECT_EQ(geometry->width, std::min(1440, room_width) * c.scale);
        EXPECT_EQ(geometry->height, std::min(900, room_height) * c.scale);
        // The page sees the window's width and its height less the menu bar, in its own (logical)
        // pixels.
        const int width = geometry->width / c.scale;
        ASSERT_TRUE(e2e::wait_until(
            [&] {
                const auto size = last_reported_size();
                return size && size->width == width;
            },
            60s));
        const int bar = geometry->height / c.scale - last_reported_size()->height;
        EXPECT_GT(bar, 0);
        EXPECT_LT(bar, 100);
        // The web view's minimum is kept where it fits, else it is the room there is.
        auto hints = window->property("WM_NORMAL_HINTS");
        E2E_ASSERT_OK(hints);
        const std::string minimum =
            "program specified minimum size: " +
            std::to_string(std::min(1000, room_width) * c.scale) + " by " +
            std::to_string((std::min(640, room_height - bar) + bar) * c.scale);
        EXPECT_NE(hints->find(minimum), std::string::npos) << *hints;
    }

    app->send_signal(SIGTERM);
    auto status = app->wait_for_exit(60s);
    E2E_ASSERT_OK(status);
    EXPECT_EQ(*status, 0) << app->stderr_text();
}

INSTANTIATE_TEST_SUITE_P(
    Screens, SmallScreenTest,
    testing::Values(
        ScreenCase{"X11_1280x720", DisplaySystem::X11, {1280, 720}, {}, 1},
        ScreenCase{"X11_1366x768", DisplaySystem::X11, {1366, 768}, {}, 1},
        ScreenCase{"X11_1920x1080_scale2", DisplaySystem::X11, {1920, 1080}, {"GDK_SCALE=2"}, 2},
        ScreenCase{"Wayland_1280x720", DisplaySystem::Wayland, {1280, 720}, {}, 1},
        ScreenCase{"Wayland_1366x768", DisplaySystem::Wayland, {1366, 768}, {}, 1}),
    [](const auto& info) { return info.param.name; });

}  // namespace
