// The shell's start-up, end to end: the real binaries in the sandbox, looked at from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "gtk/render_mode.h"
#include "harness/assertions.h"
#include "harness/sandbox.h"
#include "harness/sandbox_fixture.h"

namespace {

using e2e::Geometry;
using e2e::Sandbox;
using namespace std::chrono_literals;

const e2e::Rgb WHITE{255, 255, 255};
const char* const VELMORA_IDENTIFIER = "com.velmora.desktop";
const char* const APP_URL = "https://app.velmora.com/";
const char* const PAINTED_REPORT = "https://app.velmora.com/__report?event=painted";

using StartupTest = e2e::SandboxTest;

// The rows of a main window's capture that show its web view, `view_height` high, below the menu
// bar.
e2e::Image web_view_part(const e2e::Image& image, int view_height) {
    e2e::Image part{image.width, view_height, {}};
    part.pixels.assign(image.pixels.end() - std::ptrdiff_t(image.width) * view_height,
                       image.pixels.end());
    return part;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

TEST_F(StartupTest, OpensTheAppInItsWindowThatClosesToANormalExit) {
    struct Edition {
        const char* binary;
        std::string title;
        std::string app_url;
        std::string identifier;
    };
    const std::vector<Edition> editions = {
        {VELMORA_BINARY, "Velmora", APP_URL, VELMORA_IDENTIFIER},
        {TESTBED_BINARY, "Testbed", "https://app.testbed.test/", "com.vara.testbed"},
    };
    E2E_ASSERT_OK(m_sandbox->watch_window_maps());
    for (const auto& edition : editions) {
        SCOPED_TRACE(edition.title);
        E2E_ASSERT_OK(m_sandbox->mark_returning_user(edition.identifier));
        const int maps_before = m_sandbox->mapped_windows();
        auto started = m_sandbox->start_with_window(edition.binary, edition.title);
        E2E_ASSERT_OK(started);
        auto& [app, window] = *started;
        EXPECT_EQ(app.windows().size(), 1u);
        EXPECT_GT(m_sandbox->mapped_windows(), maps_before);
        auto geometry = window.geometry();
        E2E_ASSERT_OK(geometry);
        EXPECT_EQ(geometry->width, 1440);
        // The web view is 1440x900, under the menu bar.
        const int bar = geometry->height - 900;
        EXPECT_GT(bar, 0);
        EXPECT_LT(bar, 60);
        E2E_EXPECT_OK(m_sandbox->wait_for_url(edition.app_url));
        // Both editions have an "updater" section: the update thread runs beside the window.
        const auto threads = app.thread_names();
        EXPECT_NE(std::find(threads.begin(), threads.end(), "vara-update"), threads.end());

        // Resizing below the minimum stops at the minimum; there is no upper limit.
        E2E_ASSERT_OK(window.resize(800, 500));
        auto smallest = window.wait_for_geometry(
            [&](const Geometry& g) { return g.width != 1440 || g.height != 900 + bar; });
        E2E_ASSERT_OK(smallest);
        EXPECT_EQ(smallest->width, 1000);
        EXPECT_EQ(smallest->height, 640 + bar);
        E2E_ASSERT_OK(window.resize(1700, 1100));
        auto larger = window.wait_for_geometry(
            [&](const Geometry& g) { return g.width != 1000 || g.height != 640 + bar; });
        E2E_ASSERT_OK(larger);
        EXPECT_EQ(larger->width, 1700);
        EXPECT_EQ(larger->height, 1100);

        E2E_ASSERT_OK(app.close_to_normal_exit(window));
    }
}

TEST_F(StartupTest, WindowIsWhiteUntilThePagePaints) {
    E2E_ASSERT_OK(m_sandbox->mark_returning_user(VELMORA_IDENTIFIER));
    E2E_ASSERT_OK(m_sandbox->hold("app.velmora.com", "/"));
    auto started = m_sandbox->start_with_window(VELMORA_BINARY, "Velmora");
    E2E_ASSERT_OK(started);
    auto& [app, window] = *started;
    E2E_ASSERT_OK(m_sandbox->wait_for_url(APP_URL));
    auto before = window.capture();
    E2E_ASSERT_OK(before);
    EXPECT_EQ(before->width, 1440);
    EXPECT_EQ(web_view_part(*before, 900).share_of(WHITE), 1.0);
    E2E_EXPECT_OK(window.screenshot(m_sandbox->artifact("held.png")));

    // Once the page arrives it paints over the background (the stand-in page is not white).
    m_sandbox->release("app.velmora.com", "/");
    E2E_ASSERT_OK(m_sandbox->wait_for_url(PAINTED_REPORT));
    fw::Result<e2e::Image> after = fw::error("not captured");
    e2e::wait_until(
        [&] {
            after = window.capture();
            return after.ok() && web_view_part(*after, 900).share_of(WHITE) < 0.5;
        },
        30s);
    E2E_ASSERT_OK(after);
    EXPECT_LT(web_view_part(*after, 900).share_of(WHITE), 0.5);
    // Without a GPU the page reaches the window as an image that GTK draws: the window's process
    // has painted it without starting the software GL renderer's threads and, on a machine without
    // any DRM device, without loading a GL driver at all.
    if (!fw::gtk::has_render_node()) {
        std::vector<std::string> renderers;
        for (const std::string& name : app.thread_names())
            if (name.starts_with("llvmpipe")) renderers.push_back(name);
        EXPECT_EQ(renderers, std::vector<std::string>{});
    }
    if (!fw::gtk::has_drm_device()) {
        std::istringstream maps(e2e::read_file("/proc/" + std::to_string(app.pid()) + "/maps"));
        std::set<std::string> drivers;
        for (std::string line; std::getline(maps, line);)
            if (line.ends_with("_dri.so")) drivers.insert(line.substr(line.rfind(' ') + 1));
        EXPECT_EQ(drivers, std::set<std::string>{});
    }

    E2E_ASSERT_OK(app.close_to_normal_exit(window));
}

// Pages learn the languages of the user's locale, in its order, from the request and from script.
TEST_F(StartupTest, ThePageIsToldTheUsersLanguages) {
    // The engine tells scripts the first language alone.
    struct Case {
        std::vector<std::string> env;
        std::string accept_language, first_language;
    };
    const Case cases[] = {
        {{"LANG=de_DE.UTF-8"}, "de-DE,de;q=0.90", "de-DE"},
        {{"LANG=de_DE.UTF-8", "LANGUAGE=pt_BR:fr"}, "pt-BR,pt;q=0.90,fr;q=0.80", "pt-BR"},
        {{"LANG=C.UTF-8"}, "en-US", "en-US"},
    };
    E2E_ASSERT_OK(m_sandbox->mark_returning_user(VELMORA_IDENTIFIER));
    E2E_ASSERT_OK(m_sandbox->serve(
        "app.velmora.com", "/",
        {.body = "<!doctype html><title>Velmora</title><script>fetch('/__report?language=' + "
                 "navigator.languages[0])</script>",
         .status = 200,
         .content_type = "text/html",
         .headers = {}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.back());
        const std::size_t requests_before = m_sandbox->requests().size();
        auto started = m_sandbox->start_with_window(VELMORA_BINARY, "Velmora", {}, c.env);
        E2E_ASSERT_OK(started);
        auto report = m_sandbox->wait_for_report("language=" + c.first_language);
        EXPECT_TRUE(report.ok()) << testing::PrintToString(m_sandbox->reported("language"));
        const std::vector<e2e::Request> requests = m_sandbox->requests();
        const auto page =
            std::find_if(requests.begin() + std::ptrdiff_t(requests_before), requests.end(),
                         [](const e2e::Request& r) { return r.url() == APP_URL; });
        ASSERT_NE(page, requests.end());
        EXPECT_EQ(page->headers.at("accept-language"), c.accept_language);
        E2E_ASSERT_OK(started->app.close_to_normal_exit(started->window));
    }
}

// Whatever the shell tells the engine about the machine's GPU, pages still draw with WebGL (in
// software where there is no GPU) and on 2D canvases.
TEST_F(StartupTest, PagesDrawWithWebGLAndOnCanvases) {
    E2E_ASSERT_OK(m_sandbox->mark_returning_user(VELMORA_IDENTIFIER));
    E2E_ASSERT_OK(m_sandbox->serve(
        "app.velmora.com", "/",
        {.body = "<!doctype html><title>Velmora</title><script>"
                 "const gl = document.createElement('canvas').getContext('webgl');"
                 "let drawn = 'none';"
                 "if (gl) { gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
                 "  const px = new Uint8Array(4); gl.readPixels(0, 0, 1, 1, gl.RGBA, "
                 "gl.UNSIGNED_BYTE, px);"
                 "  drawn = px.join('.'); }"
                 "const c2d = document.createElement('canvas').getContext('2d');"
                 "c2d.fillStyle = '#00ff00'; c2d.fillRect(0, 0, 2, 2);"
                 "fetch('/__report?drawn=' + drawn + '_' + c2d.getImageData(0, 0, 1, "
                 "1).data.join('.'));"
                 "</script>",
         .status = 200,
         .content_type = "text/html",
         .headers = {}}));
    auto started = m_sandbox->start_with_window(VELMORA_BINARY, "Velmora");
    E2E_ASSERT_OK(started);
    auto report = m_sandbox->wait_for_report("drawn=255.0.0.255_0.255.0.255");
    EXPECT_TRUE(report.ok()) << testing::PrintToString(m_sandbox->reported("drawn"));
    E2E_ASSERT_OK(started->app.close_to_normal_exit(started->window));
}

TEST_F(StartupTest, FirstLaunchOpensTheFirstRunPageOnceAndMarksTheProfile) {
    const std::string first_run_url =
        "https://velmora.com/quiz?utm_source=desktop&utm_campaign=velm-desktop&utm_medium=linux";
    const auto marker = m_sandbox->app_config_dir(VELMORA_IDENTIFIER) / ".first-run-done";
    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch));
        auto started = m_sandbox->start_with_window(VELMORA_BINARY, "Velmora");
        E2E_ASSERT_OK(started);
        // The first launch starts on the first-run page, the next one on the app.
        E2E_ASSERT_OK(m_sandbox->wait_for_url(launch == 1 ? first_run_url : APP_URL));
        EXPECT_EQ(e2e::read_file(marker), "1");
        E2E_ASSERT_OK(started->app.close_to_normal_exit(started->window));
    }
    const auto requests = m_sandbox->requests();
    const auto count = [&](const std::string& url) {
        return std::count_if(requests.begin(), requests.end(),
                             [&](const e2e::Request& r) { return r.url() == url; });
    };
    EXPECT_EQ(count(first_run_url), 1);
    EXPECT_EQ(count(APP_URL), 1);
}

TEST_F(StartupTest, AProfileWithAWindowStateButNoMarkerSkipsTheFirstRunPage) {
    const auto dir = m_sandbox->app_config_dir(VELMORA_IDENTIFIER);
    E2E_ASSERT_OK(e2e::write_file(dir / ".window-state.json", "{}"));
    auto started = m_sandbox->start_with_window(VELMORA_BINARY, "Velmora");
    E2E_ASSERT_OK(started);
    E2E_ASSERT_OK(m_sandbox->wait_for_url(PAINTED_REPORT));
    EXPECT_EQ(e2e::read_file(dir / ".first-run-done"), "1");
    E2E_ASSERT_OK(started->app.close_to_normal_exit(started->window));
    for (const e2e::Request& request : m_sandbox->requests())
        EXPECT_NE(request.host, "velmora.com") << request.line();
}

TEST_F(StartupTest, EditionWithoutAUrlShowsThePlaceholderWithoutNetwork) {
    auto started = m_sandbox->start(NO_URL_BINARY);
    E2E_ASSERT_OK(started);
    e2e::App& app = **started;

    auto window = app.wait_for_window();
    E2E_ASSERT_OK(window);
    auto image = window->capture();
    E2E_ASSERT_OK(image);
    EXPECT_EQ(web_view_part(*image, 900).share_of(WHITE), 1.0);
    // Without an "updater" section there is no update thread.
    const auto threads = app.thread_names();
    EXPECT_FALSE(threads.empty());
    EXPECT_EQ(std::find(threads.begin(), threads.end(), "vara-update"), threads.end());

    E2E_ASSERT_OK(app.close_to_normal_exit(*window));
    // The placeholder is embedded: nothing was asked of any server during the whole run, not even
    // the edition's first-run page, and local mode leaves no first-run marker.
    EXPECT_TRUE(m_sandbox->requests().empty()) << m_sandbox->requests().front().line();
    EXPECT_FALSE(std::filesystem::exists(m_sandbox->app_config_dir("com.vara.e2e.no-url") /
                                         ".first-run-done"));
}

TEST_F(StartupTest, BrokenEditionsStopAtStartUp) {
    struct Case {
        const char* binary;
        int status;
        std::string message;  // a line of stderr, or the start of the only line for a failed record
        bool whole_line;
    };
    const std::vector<Case> cases = {
        {NO_MAIN_BINARY, 1,
         "Failed to setup app: vara.conf.json declares no window labelled \"main\"", true},
        {BAD_VERSION_BINARY, 101, "the generated context panicked during its creation", false},
        {BAD_URL_BINARY, 101, "the generated context panicked during its creation", false},
    };
    E2E_ASSERT_OK(m_sandbox->watch_window_maps());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.binary);
        auto started = m_sandbox->start(c.binary);
        E2E_ASSERT_OK(started);
        e2e::App& app = **started;
        auto status = app.wait_for_exit();
        E2E_ASSERT_OK(status);
        EXPECT_EQ(*status, c.status);
        const auto lines = lines_of(app.stderr_text());
        if (c.whole_line) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.message), lines.end())
                << app.stderr_text();
        } else {
            ASSERT_EQ(lines.size(), 1u) << app.stderr_text();
            EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
        }
    }
    // None of them showed a window or got as far as loading a page.
    EXPECT_EQ(m_sandbox->mapped_windows(), 0);
    EXPECT_TRUE(m_sandbox->requests().empty()) << m_sandbox->requests().front().line();
}

}  // namespace
