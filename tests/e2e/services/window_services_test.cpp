// The window-system page services in the real shell: the local page of an edition without URL reads
// its window and web views, makes and installs a menu, is told clearly that the sandbox's desktop
// has no tray, and gets the one "not supported" answer from an operation of other systems; it drags
// its window with the pointer and maximizes it, through the window manager as its title bar would.
#include <gtest/gtest.h>

#include "framework/json.h"
#include "framework/unsupported.h"
#include "harness/assertions.h"
#include "harness/process.h"
#include "harness/sandbox.h"

namespace {

using namespace std::chrono_literals;
using fw::Json;

TEST(WindowServicesTest, TheLocalPageUsesEveryServiceOfTheWindowSystem) {
    auto created = e2e::Sandbox::create();
    ASSERT_TRUE(created.ok()) << created.error();
    auto& sandbox = **created;
    E2E_ASSERT_OK(sandbox.mark_returning_user("com.vara.window-services-local"));
    E2E_ASSERT_OK(sandbox.start(LOCAL_BINARY));

    const auto beacon = sandbox.wait_for_request(
        [](const e2e::Request& request) {
            return request.target.starts_with("/__report?services=");
        },
        120s);
    E2E_ASSERT_OK(beacon);
    const std::vector<std::string> reports = sandbox.reported("services");
    ASSERT_FALSE(reports.empty());
    // The report arrives as the beacon sent it: percent-encoded.
    std::string text;
    const std::string& encoded = reports.back();
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const bool escape = encoded[i] == '%' && i + 2 < encoded.size();
        text += escape ? static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16))
                       : encoded[i];
        if (escape) i += 2;
    }
    const Json out = Json::parse(text, nullptr, false);
    ASSERT_TRUE(out.is_object()) << text;

    // The edition asks for 1440 x 900 of web view; the client area holds the menu bar above it.
    ASSERT_TRUE(out["inner_size"].contains("ok")) << out["inner_size"];
    EXPECT_EQ(out["inner_size"]["ok"]["width"], 1440);
    EXPECT_GT(out["inner_size"]["ok"]["height"].get<int>(), 900);
    EXPECT_EQ(out["webviews"],
              Json({{"ok", Json::array({{{"label", "main"}, {"windowLabel", "main"}}})}}));
    ASSERT_TRUE(out["menu"].contains("ok")) << out["menu"];
    EXPECT_TRUE(out["menu"]["ok"][0].is_number_unsigned()) << out["menu"];
    EXPECT_EQ(out["app_menu"], Json({{"ok", nullptr}}));
    ASSERT_TRUE(out["tray"].contains("error")) << out["tray"];
    EXPECT_EQ(out["tray"]["error"].get<std::string>().rfind("no system tray is available: ", 0), 0u)
        << out["tray"];
    // Asked without a pointer button held down, a drag would follow the pointer until the next
    // click.
    EXPECT_EQ(out["drag"], Json({{"error", "no pointer button is held down"}}));
    EXPECT_EQ(out["activity"], Json({{"error", fw::NOT_SUPPORTED}}));
}

TEST(WindowServicesTest, TheLocalPageDragsAndMaximizesItsWindow) {
    auto created = e2e::Sandbox::create();
    ASSERT_TRUE(created.ok()) << created.error();
    auto& sandbox = **created;
    E2E_ASSERT_OK(sandbox.mark_returning_user("com.vara.window-services-local"));
    auto started = sandbox.start(LOCAL_BINARY);
    E2E_ASSERT_OK(started);
    auto window = (*started)->wait_for_window();
    E2E_ASSERT_OK(window);
    E2E_ASSERT_OK(sandbox.wait_for_request(
        [](const e2e::Request& request) {
            return request.target.starts_with("/__report?services=");
        },
        120s));
    const auto before = window->geometry();
    E2E_ASSERT_OK(before);

    // The page starts the drag from its mousedown handler while the button is held; the window then
    // follows the pointer until the button is let go.
    const auto xdotool = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), "xdotool");
        E2E_ASSERT_OK(e2e::check_command(sandbox.display().command(argv), sandbox.display().env()));
    };
    xdotool(
        {"mousemove", "--sync", std::to_string(before->x + 300), std::to_string(before->y + 300)});
    xdotool({"mousedown", "1"});
    E2E_ASSERT_OK(sandbox.wait_for_report("drag=%7B%22ok%22%3Anull%7D", 30s));
    for (int step = 1; step <= 4; ++step)
        xdotool({"mousemove", "--sync", std::to_string(before->x + 300 + 40 * step),
                 std::to_string(before->y + 300 + 25 * step)});
    xdotool({"mouseup", "1"});
    const auto moved = window->wait_for_geometry(
        [&](const e2e::Geometry& now) {
            return now.x == before->x + 160 && now.y == before->y + 100;
        },
        30s);
    EXPECT_TRUE(moved.ok()) << moved.error();

    const auto maximized = [&] {
        const auto state = window->property("_NET_WM_STATE");
        return state.ok() && state->find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
               state->find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
    };
    E2E_ASSERT_OK(window->key("m"));
    EXPECT_TRUE(e2e::wait_until(maximized, 30s));
    E2E_ASSERT_OK(window->key("m"));
    EXPECT_TRUE(e2e::wait_until([&] { return !maximized(); }, 30s));
}

}  // namespace
