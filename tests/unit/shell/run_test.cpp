/*
 * Checks the parts of the shell that decide something at launch or while it runs: whether updates
 * are on, which windows have their state kept, what a second launch does and how commands are
 * answered. Pure decisions are tested with tables. The rest build an app on the fake runtime, call
 * the handler directly without running the loop, and read what the fake recorded. The raw runtime
 * pointer is filled in while the app is built and is good only as long as that app lives.
 */
#include "lib/run.h"

#include <gtest/gtest.h>

#include <map>

#include "support/fake_runtime.h"

namespace {

// The key alone decides: an empty "updater" object is enough, its content is not looked at, and
// the capitalised name does not count.
TEST(Run, TheUpdateServiceIsEnabledByTheSectionNameAlone) {
    struct Case {
        fw::Json plugins;
        bool enabled;
    };
    for (const Case& c : std::vector<Case>{
             {fw::Json::object(), false},
             {{{"desktop-web", {{"firstRun", "https://velmora.com/"}}}}, false},
             {{{"updater", fw::Json::object()}}, true},
             {{{"updater", {{"endpoints", fw::Json::array()}}}}, true},
             {{{"Updater", fw::Json::object()}}, false},
         }) {
        fw::AppConfig config;
        config.plugins = c.plugins;
        EXPECT_EQ(shell::update_service_enabled(config), c.enabled) << c.plugins.dump();
    }
}

// The rule is the prefix "signin-", case included and at the very start. That covers the labels
// popups are given, such as "signin-0", while "signin" without the dash and "xsignin-0" stay
// tracked.
TEST(Run, SignInPopupsAreNeverTrackedForWindowState) {
    struct Case {
        const char* label;
        bool tracked;
    };
    for (const Case& c : std::vector<Case>{
             {"main", true},
             {"", true},
             {"signin", true},
             {"signin-", false},
             {"signin-0", false},
             {"signin-17", false},
             {"Signin-0", true},
             {"xsignin-0", true},
         }) {
        EXPECT_EQ(shell::is_tracked_window(c.label), c.tracked) << c.label;
    }
}

TEST(Run, ASecondLaunchBringsTheMainWindowForwardOrTheWindowLeft) {
    test_support::FakeRuntime* runtime = nullptr;
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(fw::Context{});
    ASSERT_TRUE(app.ok());
    shell::second_launch_handler(app->handle(), {});  // still starting: no window yet
    for (const char* label : {"main", "signin-0"}) {
        fw::WindowDescription description;
        description.config.label = label;
        ASSERT_TRUE(runtime->create_window(std::move(description)).ok());
    }
    shell::second_launch_handler(app->handle(), {});
    // With the main window gone, the next launch must fall back to the popup that is left.
    runtime->destroy("main");
    shell::second_launch_handler(app->handle(), {{}, "token"});
    // The session starting the program at log-in, while it runs already.
    shell::second_launch_handler(app->handle(), {{"--minimized"}, "session"});
    // Four launches leave two entries: the first found no window and the last carried --minimized,
    // which brings nothing forward and uses no token.
    EXPECT_EQ(runtime->brought_forward, (std::vector<std::string>{"main", "signin-0"}));
    EXPECT_EQ(runtime->activation_tokens, (std::vector<std::string>{"", "token"}));
}

TEST(Run, ASecondLaunchsLinkOpensItsPageInTheMainWindowAndNothingElseDoes) {
    test_support::FakeRuntime* runtime = nullptr;
    fw::Context context;
    fw::WindowConfig main;
    main.label = "main";
    main.url = fw::WindowUrl::external("https://app.velmora.com/");
    context.config.windows = {main};
    // Names the scheme whose links the shell accepts; links with another scheme are refused below.
    context.config.plugins = {{"desktop-web", {{"urlScheme", "velmora"}}}};
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(std::move(context));
    ASSERT_TRUE(app.ok());
    fw::WindowDescription description;
    description.config.label = "main";
    ASSERT_TRUE(runtime->create_window(std::move(description)).ok());

    shell::second_launch_handler(app->handle(), {{"velmora://auth/callback?code=abc"}, "t1"});
    // Whatever reaches the running shell is looked at again: these are refused and open nothing.
    shell::second_launch_handler(app->handle(),
                                 {{"https://example.com/", "velmora://x\n", "testbed://x"}, "t2"});
    // The link's host becomes the first part of the path: "auth" and "/callback?code=abc" open as
    // /auth/callback?code=abc on the app host. The second launch adds no navigation, as its
    // arguments are a web address, a link with a line break and a link of another scheme, yet its
    // token is still used.
    EXPECT_EQ(runtime->windows.at("main").navigations,
              std::vector<std::string>{"https://app.velmora.com/auth/callback?code=abc"});
    EXPECT_EQ(runtime->activation_tokens, (std::vector<std::string>{"t1", "t2"}));
}

TEST(Run, TheActivationTokenComesFromWaylandsVariableElseX11s) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string token;
    };
    // An empty variable counts as unset: the last row has an empty Wayland token and falls back to
    // the X11 one.
    for (const Case& c : std::vector<Case>{
             {{}, ""},
             {{{"DESKTOP_STARTUP_ID", "x11_TIME5"}}, "x11_TIME5"},
             {{{"XDG_ACTIVATION_TOKEN", "wl"}, {"DESKTOP_STARTUP_ID", "x11"}}, "wl"},
             {{{"XDG_ACTIVATION_TOKEN", ""}, {"DESKTOP_STARTUP_ID", "x11"}}, "x11"},
         }) {
        // Stands in for the real environment and, like it, returns null for a missing name. The
        // pointer reaches into the row's map, which outlives the call.
        const auto getenv = [&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(shell::activation_token(getenv), c.token);
    }
}

TEST(Run, TheStatusCommandAnswersNoneWithoutAnUpdateSlotAndOnlyItsExactName) {
    test_support::FakeRuntime* runtime = nullptr;
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(fw::Context{});
    ASSERT_TRUE(app.ok());
    const fw::Caller caller{"main", "main", true, false, "https://app.velmora.com/", 1};
    // The reply has two layers: an empty optional means the name is not one of the shell's
    // commands, while a value holds the result of running it. The extra argument must not disturb
    // the answer.
    auto status = shell::command_handler(nullptr)(app->handle(), caller, "vara_update_status",
                                                  {{"ignored", true}});
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(status->ok());
    EXPECT_EQ((*status)->dump(), R"({"state":"none","version":null})");
    // Handed the slot the update thread fills, the command answers from it.
    const auto ready = std::make_shared<shell::Ready>();
    ready->set_available("1.0.3");
    status = shell::command_handler(nullptr, ready)(app->handle(), caller, "vara_update_status",
                                                    fw::Json::object());
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(status->ok());
    EXPECT_EQ((*status)->dump(), R"({"state":"available","version":"1.0.3"})");
    // Names are matched exactly: other case, a trailing space, dashes for underscores and the
    // empty name must all come back as not handled, without an error reply.
    for (const char* other : {"VARA_UPDATE_STATUS", "vara_update_status ", "vara-update-status", "",
                              "VARA_SIGN_IN_WITH_BROWSER", "vara_sign_in_with_browser "})
        EXPECT_FALSE(
            shell::command_handler(nullptr)(app->handle(), caller, other, fw::Json::object())
                .has_value())
            << other;
}

}  // namespace
