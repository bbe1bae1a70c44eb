// The window and web view services on the real backend: what a page reads matches the window as
// configured and as the display shows it.

#include "services/window_service.h"

#include <gtest/gtest.h>

#include "framework/unsupported.h"
#include "harness.h"

namespace services_test {
namespace {

using fw::Json;

// "main" as the framework builds it by default, "fixed" with every switch turned the other way.
std::vector<fw::WindowConfig> two_windows() {
    fw::WindowConfig fixed = window_config("fixed");
    fixed.title = "Fixed";
    fixed.resizable = fixed.maximizable = fixed.minimizable = fixed.closable = fixed.decorations =
        false;
    fixed.always_on_top = true;
    fixed.devtools = true;
    fw::WindowConfig main = window_config("main");
    main.title = "Main";
    return {main, fixed};
}

class WindowServiceTest : public ServiceHarness {
  protected:
    services::WindowService window;
    services::WebviewService webview;

    bool shown(const std::string& label) {
        const fw::BackendWindow* window = app->runtime().find_window(label);
        if (!window) return false;
        const fw::WindowFacts facts = window->facts();
        return facts.visible && facts.webview_size.width > 0 && window->monitor().has_value();
    }
};

TEST_F(WindowServiceTest, FlagsAndTitleFollowTheWindowsConfiguration) {
    struct Case {
        std::string operation;
        Json main, fixed;
    };
    const std::vector<Case> cases = {
        {"title", "Main", "Fixed"},
        {"is_resizable", true, false},
        {"is_maximizable", true, false},
        {"is_minimizable", true, false},
        {"is_closable", true, false},
        {"is_decorated", true, false},
        {"is_always_on_top", false, true},
        {"is_visible", true, true},
        {"is_enabled", true, true},
        {"is_fullscreen", false, false},
        {"is_minimized", false, false},
        {"is_maximized", false, false},
        {"scale_factor", 1, 1},
        {"theme", "light", "light"},
    };
    ASSERT_TRUE(
        run(two_windows(),
            {{"both windows shown", [&] { return shown("main") && shown("fixed"); },
              [&] {
                  for (const Case& c : cases) {
                      EXPECT_EQ(call(window, c.operation).value(), c.main) << c.operation;
                      // Another window is named by its label.
                      EXPECT_EQ(call(window, c.operation, {{"label", "fixed"}}).value(), c.fixed)
                          << c.operation;
                      EXPECT_EQ(call(window, c.operation, Json::object(), "fixed").value(), c.fixed)
                          << c.operation;
                  }
              }}}));
}

TEST_F(WindowServiceTest, GeometryOfWindowAndWebViewWithoutMenuBar) {
    ASSERT_TRUE(
        run(two_windows(),
            {{"both windows shown", [&] { return shown("main") && shown("fixed"); },
              [&] {
                  const Json size = {{"width", 400}, {"height", 300}};
                  EXPECT_EQ(call(webview, "webview_size").value(), size);
                  EXPECT_EQ(call(webview, "webview_position").value(), Json({{"x", 0}, {"y", 0}}));
                  // Without a menu bar the client area is the web view.
                  EXPECT_EQ(call(window, "inner_size").value(), size);
                  const Json outer = call(window, "outer_size").value();
                  EXPECT_GE(outer["width"].get<int>(), 400);
                  EXPECT_GE(outer["height"].get<int>(), 300);
                  const Json inner_at = call(window, "inner_position").value();
                  const Json outer_at = call(window, "outer_position").value();
                  EXPECT_LE(outer_at["x"].get<int>(), inner_at["x"].get<int>());
                  EXPECT_LE(outer_at["y"].get<int>(), inner_at["y"].get<int>());
                  EXPECT_EQ(call(window, "get_all_windows").value(), Json({"fixed", "main"}));
                  EXPECT_EQ(call(webview, "get_all_webviews").value(),
                            Json({{{"label", "fixed"}, {"windowLabel", "fixed"}},
                                  {{"label", "main"}, {"windowLabel", "main"}}}));
              }}}));
}

TEST_F(WindowServiceTest, MonitorsOfThePrivateDisplay) {
    ASSERT_TRUE(
        run(two_windows(),
            {{"both windows shown", [&] { return shown("main"); },
              [&] {
                  const Json screen = call(window, "primary_monitor").value();
                  ASSERT_TRUE(screen.is_object()) << screen;
                  EXPECT_EQ(screen["size"], Json({{"width", 1280}, {"height", 1024}}));
                  EXPECT_EQ(screen["position"], Json({{"x", 0}, {"y", 0}}));
                  EXPECT_EQ(screen["scaleFactor"], 1);
                  EXPECT_EQ(call(window, "available_monitors").value(), Json::array({screen}));
                  EXPECT_EQ(call(window, "current_monitor").value(), screen);
                  EXPECT_EQ(call(window, "monitor_from_point", {{"x", 1279}, {"y", 0}}).value(),
                            screen);
                  EXPECT_EQ(call(window, "monitor_from_point", {{"x", 1280}, {"y", 0}}).value(),
                            nullptr);
                  const Json cursor = call(window, "cursor_position").value();
                  EXPECT_EQ(call(window, "monitor_from_point", cursor).value(), screen) << cursor;
              }}}));
}

TEST_F(WindowServiceTest, RefusalsNameTheirReason) {
    struct Case {
        fw::PageService* service;
        std::string operation;
        Json args;
        std::string error;
    };
    ASSERT_TRUE(run(
        two_windows(),
        {{"both windows shown", [&] { return shown("main") && shown("fixed"); },
          [&] {
              const std::vector<Case> cases = {
                  {&window, "activity_name", Json::object(), fw::NOT_SUPPORTED},
                  {&window, "scene_identifier", Json::object(), fw::NOT_SUPPORTED},
                  {&window, "inner_size", {{"label", "gone"}}, "no window labelled \"gone\""},
                  {&window,
                   "inner_size",
                   {{"label", 7}},
                   "invalid argument \"label\": expected a string"},
                  {&window, "set_size", Json::object(), "Command plugin:window|set_size not found"},
                  {&window,
                   "monitor_from_point",
                   {{"x", 1}},
                   "invalid argument \"y\": expected a whole number"},
                  {&window,
                   "monitor_from_point",
                   {{"x", 1.5}, {"y", 0}},
                   "invalid argument \"x\": expected a whole number"},
                  {&window,
                   "monitor_from_point",
                   {{"x", "1"}, {"y", 0}},
                   "invalid argument \"x\": expected a whole number"},
                  {&window,
                   "monitor_from_point",
                   {{"x", 1e12}, {"y", 0}},
                   "invalid argument \"x\": expected a whole number"},
                  // No button is held down: a drag would follow the pointer until the next click.
                  {&window, "start_dragging", Json::object(), "no pointer button is held down"},
                  {&webview, "internal_toggle_devtools", Json::object(),
                   "the developer tools are turned off for this window"},
                  {&webview, "webview_size", {{"label", "gone"}}, "no window labelled \"gone\""},
              };
              for (const Case& c : cases) {
                  const fw::Result<Json> answer = call(*c.service, c.operation, c.args);
                  ASSERT_FALSE(answer.ok())
                      << c.operation << " " << c.args << " answered " << answer.value();
                  EXPECT_EQ(answer.error(), c.error) << c.operation << " " << c.args;
              }
              EXPECT_TRUE(call(webview, "internal_toggle_devtools", {{"label", "fixed"}}).ok());
          }}}));
}

}  // namespace
}  // namespace services_test
