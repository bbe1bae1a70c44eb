#include "framework/app.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_runtime.h"

namespace {

using test_support::FakeRuntime;

// A service that records what it hears, and can refuse its settings section.
class RecordingService final : public fw::Service {
public:
    RecordingService(std::string name, std::vector<std::string>& log, std::optional<std::string> refusal = {})
        : m_name(std::move(name)), m_log(log), m_refusal(std::move(refusal)) {}
    std::string_view name() const override { return m_name; }
    fw::Result<void> setup(const fw::AppHandle&, const fw::Json* section) override {
        m_log.push_back("setup " + m_name + (section ? " " + section->dump() : ""));
        if (m_refusal) return fw::error(*m_refusal);
        return fw::ok();
    }
    void on_window_created(const fw::Window& window) override { m_log.push_back(m_name + " created " + window.label()); }
    void on_run_event(const fw::AppHandle&, const fw::RunEvent& event) override {
        if (event.kind == fw::RunEventKind::Exit) m_log.push_back(m_name + " exit");
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    std::optional<std::string> m_refusal;
};

fw::Context context_with_sections(fw::Json sections) {
    fw::Context context;
    context.config.identifier = "com.example.test";
    context.config.plugins = std::move(sections);
    return context;
}

TEST(Builder, SetsUpServicesInOrderWithTheirOwnSections) {
    std::vector<std::string> log;
    FakeRuntime* runtime = nullptr;
    fw::Builder builder(test_support::fake_runtime(runtime));
    builder.service(std::make_unique<RecordingService>("updater", log))
        .service(std::make_unique<RecordingService>("http", log));
    auto app = builder.build(context_with_sections({{"updater", {{"a", 1}}}}));
    ASSERT_TRUE(app.ok()) << app.error();
    EXPECT_EQ(log, (std::vector<std::string>{"setup updater {\"a\":1}", "setup http"}));
}

TEST(Builder, AFailingServiceNamesItsSection) {
    std::vector<std::string> log;
    FakeRuntime* runtime = nullptr;
    fw::Builder builder(test_support::fake_runtime(runtime));
    builder.service(std::make_unique<RecordingService>("updater", log, "missing field `pubkey`"))
        .service(std::make_unique<RecordingService>("http", log));
    auto app = builder.build(context_with_sections(fw::Json::object()));
    ASSERT_FALSE(app.ok());
    EXPECT_EQ(app.error(), "plugins.updater: missing field `pubkey`");
    EXPECT_EQ(log, (std::vector<std::string>{"setup updater"}));  // later services are not set up
}

TEST(Builder, ARuntimeThatCannotStartFailsTheBuild) {
    fw::Builder builder([](const fw::Context&) -> fw::Result<std::unique_ptr<fw::Runtime>> {
        return fw::error("cannot open display");
    });
    auto app = builder.build(fw::Context{});
    ASSERT_FALSE(app.ok());
    EXPECT_EQ(app.error(), "cannot open display");
}

TEST(App, RunsSetupThenReadyAndDeliversExitAfterServices) {
    std::vector<std::string> log;
    FakeRuntime* runtime = nullptr;
    fw::Builder builder(test_support::fake_runtime(runtime));
    builder.service(std::make_unique<RecordingService>("window-state", log))
        .setup([&](const fw::AppHandle& app) -> fw::Result<void> {
            log.push_back("setup step");
            FW_TRY(fw::WindowBuilder(app, "main", fw::WindowUrl::external("https://a.example/")).build());
            return fw::ok();
        });
    auto app = builder.build(fw::Context{});
    ASSERT_TRUE(app.ok());
    runtime->during_loop = [&](fw::RuntimeHost& host) {
        host.window_created("main");
        EXPECT_TRUE(host.exit_requested());
    };
    app->run_until_exit([&](const fw::AppHandle&, const fw::RunEvent& event) {
        switch (event.kind) {
            case fw::RunEventKind::Ready: log.push_back("ready"); break;
            case fw::RunEventKind::ExitRequested: log.push_back("exit requested"); break;
            case fw::RunEventKind::Exit: log.push_back("exit"); break;
            default: break;
        }
    });
    EXPECT_EQ(log, (std::vector<std::string>{"setup window-state", "setup step", "ready",
                                             "window-state created main", "exit requested",
                                             "window-state exit", "exit"}));
}

TEST(App, CreatesOnlyWindowsWhoseEntryAsksForIt) {
    FakeRuntime* runtime = nullptr;
    fw::Context context;
    fw::WindowConfig main;
    main.label = "main";
    main.create = false;
    fw::WindowConfig other;
    other.label = "other";
    context.config.windows = {main, other};
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(std::move(context));
    ASSERT_TRUE(app.ok());
    app->run_until_exit(nullptr);
    EXPECT_EQ(runtime->created, (std::vector<std::string>{"other"}));
}

TEST(App, WindowEventsReachServicesAndListenersWithTheWindowLabel) {
    std::vector<std::string> seen;
    FakeRuntime* runtime = nullptr;
    fw::Builder builder(test_support::fake_runtime(runtime));
    builder.on_window_event([&](const fw::Window& window, const fw::WindowEvent& event) {
        if (event.kind == fw::WindowEventKind::CloseRequested) seen.push_back(window.label());
    });
    auto app = builder.build(fw::Context{});
    ASSERT_TRUE(app.ok());
    runtime->during_loop = [](fw::RuntimeHost& host) {
        host.window_event("signin-0", {fw::WindowEventKind::CloseRequested});
        host.window_event("main", {fw::WindowEventKind::Resized});
        host.window_event("main", {fw::WindowEventKind::CloseRequested});
    };
    app->run_until_exit(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"signin-0", "main"}));
}

TEST(App, CommandsReachTheHandlerAndUnknownOrFrameworkOnesAreRefused) {
    FakeRuntime* runtime = nullptr;
    fw::Builder builder(test_support::fake_runtime(runtime));
    builder.command_handler([](const fw::AppHandle&, const std::string& command,
                               const fw::Json& args) -> std::optional<fw::Json> {
        if (command != "vara_update_status") return std::nullopt;
        return fw::Json{{"args", args}};
    });
    auto app = builder.build(fw::Context{});
    ASSERT_TRUE(app.ok());
    app->run_until_exit(nullptr);
    fw::RuntimeHost& host = *runtime->host;

    auto known = host.invoke("main", "https://app.example/", false, "vara_update_status", {{"x", 1}});
    ASSERT_TRUE(known.ok());
    EXPECT_EQ(known->dump(), R"({"args":{"x":1}})");

    struct Case {
        std::string command;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {"VARA_UPDATE_STATUS", "Command VARA_UPDATE_STATUS not found"},
             {"vara_update_status ", "Command vara_update_status  not found"},
             {"plugin:opener|open_url", "Command plugin:opener|open_url not allowed by ACL"},
         }) {
        auto r = host.invoke("main", "https://app.example/", false, c.command, fw::Json::object());
        ASSERT_FALSE(r.ok()) << c.command;
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(AppHandle, ManagedStateKeepsTheFirstObjectOfEachType) {
    FakeRuntime* runtime = nullptr;
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(fw::Context{});
    ASSERT_TRUE(app.ok());
    const fw::AppHandle handle = app->handle();
    EXPECT_EQ(handle.try_state<int>(), nullptr);
    EXPECT_TRUE(handle.manage(std::make_shared<int>(1)));
    EXPECT_FALSE(handle.manage(std::make_shared<int>(2)));
    EXPECT_TRUE(handle.manage(std::make_shared<std::string>("other type")));
    EXPECT_EQ(*handle.try_state<int>(), 1);
}

TEST(AppHandle, RunOnMainThreadRunsAtOnceOnTheMainThreadAndQueuesFromOthers) {
    FakeRuntime* runtime = nullptr;
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(fw::Context{});
    ASSERT_TRUE(app.ok());
    const fw::AppHandle handle = app->handle();

    int ran = 0;
    ASSERT_TRUE(handle.run_on_main_thread([&] { ++ran; }).ok());
    EXPECT_EQ(ran, 1);

    std::thread([&] { ASSERT_TRUE(handle.run_on_main_thread([&] { ++ran; }).ok()); }).join();
    EXPECT_EQ(ran, 1);
    runtime->run_queued();
    EXPECT_EQ(ran, 2);

    runtime->quit();
    std::thread([&] { EXPECT_FALSE(handle.run_on_main_thread([&] { ++ran; }).ok()); }).join();
}

TEST(AppHandle, WindowsAreLookedUpByLabelEachTime) {
    FakeRuntime* runtime = nullptr;
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(fw::Context{});
    ASSERT_TRUE(app.ok());
    const fw::AppHandle handle = app->handle();
    ASSERT_TRUE(fw::WindowBuilder(handle, "main", fw::WindowUrl::external("https://a.example/")).build().ok());

    auto duplicate = fw::WindowBuilder(handle, "main", fw::WindowUrl{}).build();
    ASSERT_FALSE(duplicate.ok());
    EXPECT_EQ(duplicate.error(), "a window with the label `main` already exists");

    auto window = handle.get_window("main");
    ASSERT_TRUE(window.has_value());
    EXPECT_FALSE(handle.get_window("Main").has_value());
    runtime->destroy("main");
    EXPECT_FALSE(window->navigate("https://a.example/x").ok());
    EXPECT_FALSE(handle.get_window("main").has_value());
}

TEST(WindowBuilder, ASizeSetAfterTheRequestedFeaturesWins) {
    FakeRuntime* runtime = nullptr;
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(fw::Context{});
    ASSERT_TRUE(app.ok());
    fw::WindowBuilder popup(app->handle(), "signin-0", fw::WindowUrl::external("about:blank"));
    popup.window_features(fw::WindowFeatures{});
    EXPECT_TRUE(popup.description().size_from_features);
    popup.inner_size(520, 680);
    EXPECT_FALSE(popup.description().size_from_features);
    EXPECT_EQ(popup.description().config.width, 520);
    EXPECT_EQ(popup.description().config.height, 680);
}

TEST(ConfigAndDataFolders, ComeFromTheirXdgVariableElseHome) {
    struct Folder {
        decltype(&fw::resolve_app_config_dir) resolve;
        std::string variable, under_home, error;
    };
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;  // "<home>" stands for the folder under HOME
    };
    for (const Folder& folder : std::vector<Folder>{
             {fw::resolve_app_config_dir, "XDG_CONFIG_HOME", "/home/u/.config",
              "no configuration folder: neither XDG_CONFIG_HOME nor HOME names an absolute path"},
             {fw::resolve_app_data_dir, "XDG_DATA_HOME", "/home/u/.local/share",
              "no data folder: neither XDG_DATA_HOME nor HOME names an absolute path"},
         }) {
        for (const Case& c : std::vector<Case>{
                 {"/x/dir", "/home/u", "/x/dir/com.velmora.desktop"},
                 {nullptr, "/home/u", "<home>/com.velmora.desktop"},
                 {"", "/home/u", "<home>/com.velmora.desktop"},
                 {"relative/dir", "/home/u", "<home>/com.velmora.desktop"},
                 {nullptr, nullptr, std::nullopt},
                 {nullptr, "", std::nullopt},
             }) {
            auto dir = folder.resolve("com.velmora.desktop", [&](const char* name) -> const char* {
                if (name == folder.variable) return c.xdg;
                return std::string_view(name) == "HOME" ? c.home : nullptr;
            });
            if (c.expected) {
                ASSERT_TRUE(dir.ok()) << dir.error();
                std::string expected = *c.expected;
                if (expected.starts_with("<home>")) expected.replace(0, 6, folder.under_home);
                EXPECT_EQ(dir->string(), expected);
            } else {
                ASSERT_FALSE(dir.ok());
                EXPECT_EQ(dir.error(), folder.error);
            }
        }
    }
}

}  // namespace
