/*
 * Checks the small decisions made around the shell's start: whether updates are enabled, which
 * windows have their state tracked, what a second launch brings forward and what the status
 * command answers. The first two need only a plain value; the others run on a fake runtime with an
 * empty context.
 */
#include "lib/run.h"

#include <gtest/gtest.h>

#include "support/fake_runtime.h"

namespace {

TEST(Run, TheUpdateServiceIsEnabledByTheSectionNameAlone) {
    struct Case {
        fw::Json plugins;
        bool enabled;
    };
    // An empty updater section already enables the service, while "Updater" does not: presence and
    // exact spelling decide, not content.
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

TEST(Run, SignInPopupsAreNeverTrackedForWindowState) {
    struct Case {
        const char* label;
        bool tracked;
    };
    // The rule is the exact prefix "signin-", at the start and with case: "signin-" alone matches,
    // "signin" and "xsignin-0" do not.
    for (const Case& c : std::vector<Case>{
             {"main", true}, {"", true}, {"signin", true}, {"signin-", false}, {"signin-0", false},
             {"signin-17", false}, {"Signin-0", true}, {"xsignin-0", true},
         }) {
        EXPECT_EQ(shell::is_tracked_window(c.label), c.tracked) << c.label;
    }
}

TEST(Run, ASecondLaunchBringsTheMainWindowForwardOrTheWindowLeft) {
    test_support::FakeRuntime* runtime = nullptr;
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(fw::Context{});
    ASSERT_TRUE(app.ok());
    shell::second_launch_handler(app->handle());  // still starting: no window yet
    for (const char* label : {"main", "signin-0"}) {
        fw::WindowDescription description;
        description.config.label = label;
        ASSERT_TRUE(runtime->create_window(std::move(description)).ok());
    }
    shell::second_launch_handler(app->handle());
    runtime->destroy("main");
    shell::second_launch_handler(app->handle());
    // Three calls but two entries: the first found no window and did nothing, the last fell back
    // to the popup once main was gone.
    EXPECT_EQ(runtime->brought_forward, (std::vector<std::string>{"main", "signin-0"}));
}

TEST(Run, TheStatusCommandAnswersNoneWithoutAnUpdateSlotAndOnlyItsExactName) {
    test_support::FakeRuntime* runtime = nullptr;
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(fw::Context{});
    ASSERT_TRUE(app.ok());
    auto status = shell::command_handler(app->handle(), "vara_update_status", {{"ignored", true}});
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->dump(), R"({"state":"none","version":null})");
    // An unknown name gives no value at all, unlike the known command, which answers even when its
    // version is null.
    for (const char* other : {"VARA_UPDATE_STATUS", "vara_update_status ", "vara-update-status", ""})
        EXPECT_FALSE(shell::command_handler(app->handle(), other, fw::Json::object()).has_value()) << other;
}

}  // namespace
