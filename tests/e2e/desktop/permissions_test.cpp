// Questions about notifications and location, end to end: the page asks, the test answers in the
// window's bar with its keys (Alt+A allows, Alt+B blocks) and starts the shell again to see the
// answers kept: the second run asks nothing and the page gets the same answers.
#include "common.h"
#include "session_bus.h"

namespace desktop {
namespace {

using PermissionTest = DesktopTest;

struct Case {
    const char* name;
    const char* notifications_key;
    const char* location_key;
    std::string notifications;  // what requestPermission() resolves to
    bool location_denied;       // the page then gets error 1, PERMISSION_DENIED
    std::string stored;
};

class Permissions : public PermissionTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Permissions, AnswersAreAskedOnceAndKeptPerSite) {
    const Case& c = GetParam();
    serve_fixture("app.velmora.com", "/", "permissions.html");
    e2e::App& first = start();
    wait_for_report("at_load=default");
    click_page();
    answer_until_reported(c.notifications_key, "notifications");
    answer_until_reported(c.location_key, "geolocation");
    EXPECT_EQ(reported("notifications"), std::vector<std::string>{c.notifications});
    EXPECT_EQ(reported("permission"),
              std::vector<std::string>{c.notifications});  // Notification.permission
    if (c.location_denied) {
        EXPECT_EQ(reported("geolocation"), std::vector<std::string>{"error1"});
    } else {  // allowed, but the sandbox has no location service
        EXPECT_NE(reported("geolocation"), std::vector<std::string>{"error1"});
    }
    EXPECT_EQ(e2e::read_file(m_sandbox->data_home() / IDENTIFIER / "permissions.json"), c.stored);
    E2E_ASSERT_OK(first.close_to_normal_exit("Velmora"));

    // No key is pressed now: both answers come from the profile.
    start();
    EXPECT_TRUE(e2e::wait_until([&] { return reported("at_load").size() == 2; }, 90s));
    if (c.notifications == "granted") {
        EXPECT_EQ(reported("at_load").back(), "granted");
    }
    click_page();
    EXPECT_TRUE(e2e::wait_until([&] { return reported("geolocation").size() == 2; }, 90s));
    EXPECT_EQ(reported("notifications"),
              (std::vector<std::string>{c.notifications, c.notifications}));
    const std::vector<std::string> location = reported("geolocation");
    ASSERT_EQ(location.size(), 2u);
    EXPECT_EQ(location[1] == "error1", c.location_denied) << location[1];
}

// The page's notification reaches the session's notification server under the product's name and
// icon; clicking it brings the main window back and tells the page.
TEST_F(PermissionTest, AllowedNotificationsShowOnTheDesktop) {
    auto bus = SessionBus::start(m_sandbox->root() / "session");
    E2E_ASSERT_OK(bus);
    serve_fixture("app.velmora.com", "/", "permissions.html");
    e2e::App& app = start({bus->address_env()});
    auto main = app.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(main);
    wait_for_report("at_load=default");
    E2E_ASSERT_OK(main->activate());
    E2E_ASSERT_OK(main->click(400, 300));
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            (void)main->activate();
            (void)main->key("alt+a");
            return e2e::wait_until([&] { return !reported("notifications").empty(); }, 3s);
        },
        90s));
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            (void)main->key("alt+b");
            return e2e::wait_until([&] { return !reported("geolocation").empty(); }, 3s);
        },
        90s));
    wait_for_report("shown=yes");

    auto shown = bus->wait_for_notification("Export ready");
    E2E_ASSERT_OK(shown);
    EXPECT_EQ((*shown)["app_name"], "Velmora");
    EXPECT_EQ((*shown)["body"], "Your report can be downloaded.");
    EXPECT_EQ((*shown)["desktop_entry"], IDENTIFIER);
    EXPECT_TRUE(shown->contains("image")) << shown->dump();

    E2E_ASSERT_OK(
        e2e::check_command(m_sandbox->display().command(
                               {"xdotool", "windowminimize", "--sync", std::to_string(main->id())}),
                           m_sandbox->display().env()));
    EXPECT_TRUE(e2e::wait_until([&] { return !main->visible(); }, 30s));
    E2E_ASSERT_OK(bus->click((*shown)["id"].get<std::uint32_t>()));
    wait_for_report("clicked=yes");
    EXPECT_TRUE(e2e::wait_until([&] { return main->visible(); }, 30s));
}

INSTANTIATE_TEST_SUITE_P(
    Sites, Permissions,
    ::testing::Values(Case{"AllowNotificationsBlockLocation", "alt+a", "alt+b", "granted", true,
                           "{\n  \"https://app.velmora.com\": {\n    \"geolocation\": \"block\",\n"
                           "    \"notifications\": \"allow\"\n  }\n}\n"},
                      Case{"BlockNotificationsAllowLocation", "alt+b", "alt+a", "denied", false,
                           "{\n  \"https://app.velmora.com\": {\n    \"geolocation\": \"allow\",\n"
                           "    \"notifications\": \"block\"\n  }\n}\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace desktop
