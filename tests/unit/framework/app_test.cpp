#include "framework/app.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "framework/cache_dir.h"
#include "support/fake_runtime.h"

namespace {

using test_support::FakeRuntime;

// A service that records what it hears, and can refuse its settings section.
class RecordingService final : public fw::Service {
  public:
    // The log is kept by reference, so the vector must outlive the service. The tests declare it
    // before the builder and the app, which are therefore destroyed first.
    RecordingService(std::string name, std::vector<std::string>& log,
                     std::optional<std::string> refusal = {})
        : m_name(std::move(name)), m_log(log), m_refusal(std::move(refusal)) {}
    std::string_view name() const override { return m_name; }
    // The section is null when the configuration has no entry under this service's name. The line
    // is logged before the refusal is looked at, so a setup that fails still shows in the log.
    fw::Result<void> setup(const fw::AppHandle&, const fw::Json* section) override {
        m_log.push_back("setup " + m_name + (section ? " " + section->dump() : ""));
        if (m_refusal) return fw::error(*m_refusal);
        return fw::ok();
    }
    void on_window_created(const fw::Window& window) override {
        m_log.push_back(m_name + " created " + window.label());
    }
    // Only Exit is recorded; other run events would add lines that the expected logs do not list.
    void on_run_event(const fw::AppHandle&, const fw::RunEvent& event) override {
        if (event.kind == fw::RunEventKind::Exit) m_log.push_back(m_name + " exit");
    }

  private:
    std::string m_name;
    std::vector<std::string>& m_log;
    // When set, setup returns this text as its error.
    std::optional<std::string> m_refusal;
};

// The sections are an object keyed by service name, as setup expects to find them.
fw::Context context_with_sections(fw::Json sections) {
    fw::Context context;
    context.config.identifier = "com.example.test";
    context.config.plugins = std::move(sections);
    return context;
}

// Only the updater has a section here, so the http service gets a null pointer and logs its name
// with no JSON after it.
TEST(Builder, SetsUpServicesInOrderWithTheirOwnSections) {
    std::vector<std::string> log;
    FakeRuntime* runtime = nullptr;
    fw::Builder builder(test_support::fake_runtime(runtime));
    builder.service(std::make_unique<RecordingService>("updater", log))
        .service(std::make_unique<RecordingService>("http", log));
    // The nested braces make an object of objects: plugins becomes {"updater":{"a":1}}, and the
    // updater is handed the inner {"a":1}.
    auto app = builder.build(context_with_sections({{"updater", {{"a", 1}}}}));
    ASSERT_TRUE(app.ok()) << app.error();
    EXPECT_EQ(log, (std::vector<std::string>{"setup updater {\"a\":1}", "setup http"}));
}

// The service returns only its own message; the framework has to put "plugins.updater: " in front
// so that the reader of the error can find the section.
TEST(Builder, AFailingServiceNamesItsSection) {
    std::vector<std::string> log;
    FakeRuntime* runtime = nullptr;
    fw::Builder builder(test_support::fake_runtime(runtime));
    builder.service(std::make_unique<RecordingService>("updater", log, "missing field `pubkey`"))
        .service(std::make_unique<RecordingService>("http", log));
    // With an empty object the updater still gets set up, with a null section, which is why its
    // log line carries no JSON.
    auto app = builder.build(context_with_sections(fw::Json::object()));
    ASSERT_FALSE(app.ok());
    EXPECT_EQ(app.error(), "plugins.updater: missing field `pubkey`");
    EXPECT_EQ(log, (std::vector<std::string>{"setup updater"}));  // later services are not set up
}

// The runtime factory's own error must come back from build unchanged, with no prefix.
TEST(Builder, ARuntimeThatCannotStartFailsTheBuild) {
    fw::Builder builder([](const fw::Context&) -> fw::Result<std::unique_ptr<fw::Runtime>> {
        return fw::error("cannot open display");
    });
    auto app = builder.build(fw::Context{});
    ASSERT_FALSE(app.ok());
    EXPECT_EQ(app.error(), "cannot open display");
}

// Fixes the whole order of a run: services are set up before the setup step, both come before
// Ready, and at the end the services hear Exit before the run listener does.
TEST(App, RunsSetupThenReadyAndDeliversExitAfterServices) {
    std::vector<std::string> log;
    FakeRuntime* runtime = nullptr;
    fw::Builder builder(test_support::fake_runtime(runtime));
    builder.service(std::make_unique<RecordingService>("window-state", log))
        .setup([&](const fw::AppHandle& app) -> fw::Result<void> {
            log.push_back("setup step");
            // FW_TRY hands a failed window creation back as the setup step's own error.
            FW_TRY(fw::WindowBuilder(app, "main", fw::WindowUrl::external("https://a.example/"))
                       .build());
            return fw::ok();
        });
    auto app = builder.build(fw::Context{});
    ASSERT_TRUE(app.ok());
    // This can be set only now, since build is what fills in the runtime pointer. It runs inside
    // run_until_exit, in place of a real event loop.
    runtime->during_loop = [&](fw::RuntimeHost& host) {
        // The creation is reported by hand, from inside the loop, so it is logged after "ready"
        // although the setup step made the window earlier. The at call throws if that step did not
        // make it.
        host.window_created(runtime->windows.at("main"));
        // The listener below only logs the request, so the exit is expected to go ahead and the
        // answer to be true.
        EXPECT_TRUE(host.exit_requested(fw::ExitReason::Requested));
    };
    app->run_until_exit([&](const fw::AppHandle&, const fw::RunEvent& event) {
        switch (event.kind) {
            case fw::RunEventKind::Ready:
                log.push_back("ready");
                break;
            case fw::RunEventKind::ExitRequested:
                log.push_back("exit requested");
                break;
            case fw::RunEventKind::Exit:
                log.push_back("exit");
                break;
            default:
                break;
        }
    });
    // The service's line "window-state exit" stands before the listener's "exit": code that runs
    // in the listener at Exit can count on the services having finished theirs.
    EXPECT_EQ(log, (std::vector<std::string>{"setup window-state", "setup step", "ready",
                                             "window-state created main", "exit requested",
                                             "window-state exit", "exit"}));
}

// Both windows are in the configuration and differ in the create flag; the one that keeps the
// default is made.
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
    // A null listener is accepted for a run whose events nobody needs.
    app->run_until_exit(nullptr);
    EXPECT_EQ(runtime->created, (std::vector<std::string>{"other"}));
}

TEST(App, WindowEventsReachServicesAndListenersWithTheWindowLabel) {
    std::vector<std::string> seen;
    FakeRuntime* runtime = nullptr;
    fw::Builder builder(test_support::fake_runtime(runtime));
    // Only close requests are kept, so of the three events sent below the Resized one leaves no
    // label behind.
    builder.on_window_event([&](const fw::Window& window, const fw::WindowEvent& event) {
        if (event.kind == fw::WindowEventKind::CloseRequested) seen.push_back(window.label());
    });
    auto app = builder.build(fw::Context{});
    ASSERT_TRUE(app.ok());
    // The two close requests come from different windows, so the labels seen prove that an event
    // carries its own window and not just the main one.
    runtime->during_loop = [&](fw::RuntimeHost& host) {
        host.window_event(runtime->window("signin-0"), {fw::WindowEventKind::CloseRequested});
        host.window_event(runtime->window("main"), {fw::WindowEventKind::Resized});
        host.window_event(runtime->window("main"), {fw::WindowEventKind::CloseRequested});
    };
    app->run_until_exit(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"signin-0", "main"}));
}

// Calls the bridge as the backend does and keeps the answers it got, in order.
struct Answers {
    // The tests check the size as well as the content, because a call must be answered exactly
    // once.
    std::vector<fw::Result<fw::Json>> got;
    // The reply captures this object's address, so the object must stay where it is, and stay
    // alive, until the last answer has come.
    fw::Reply reply() {
        return [this](fw::Result<fw::Json> answer) { got.push_back(std::move(answer)); };
    }
};

// Has the same window and webview as local_main and is a top frame too. A call refused for this
// caller but allowed for the other is therefore decided by the page, not by the window.
fw::Caller hosted_main() {
    return fw::Caller{"main", "main", true, false, "https://app.example/", 1};
}
// The last value identifies the page; it differs from the hosted page's, and the event test uses
// it to declare this page gone.
fw::Caller local_main() {
    return fw::Caller{"main", "main", true, true, "vara://localhost/index.html", 2};
}

TEST(App, CommandsReachTheHandlerAndUnknownOrFrameworkOnesAreRefused) {
    FakeRuntime* runtime = nullptr;
    fw::Builder builder(test_support::fake_runtime(runtime));
    // An empty optional means the command is not known here, and the framework turns that into its
    // "not found" error. An fw::error means the command is known and refuses, and its text goes to
    // the page as it is.
    builder.command_handler([](const fw::AppHandle&, const fw::Caller& caller,
                               const std::string& command,
                               const fw::Json& args) -> std::optional<fw::Result<fw::Json>> {
        if (command == "refusing") return fw::error("refused for " + caller.page_url);
        if (command != "vara_update_status") return std::nullopt;
        return fw::Json{{"args", args}};
    });
    auto app = builder.build(fw::Context{});
    ASSERT_TRUE(app.ok());
    app->run_until_exit(nullptr);
    fw::RuntimeHost& host = *runtime->host;

    // The arguments come back wrapped in the answer, which shows that they reached the handler
    // unaltered.
    Answers known;
    host.invoke(hosted_main(), "vara_update_status", {{"x", 1}}, known.reply());
    ASSERT_EQ(known.got.size(), 1u);
    ASSERT_TRUE(known.got[0].ok());
    EXPECT_EQ(known.got[0]->dump(), R"({"args":{"x":1}})");

    struct Case {
        std::string command;
        std::string error;
    };
    // Names are matched exactly, with no folding of case and no trimming: the second case ends in
    // a space, hence the two spaces before "not found". The plugin: name is stopped before the
    // handler, which would have returned an empty optional and so produced "not found" instead of
    // the ACL message.
    for (const Case& c : std::vector<Case>{
             {"VARA_UPDATE_STATUS", "Command VARA_UPDATE_STATUS not found"},
             {"vara_update_status ", "Command vara_update_status  not found"},
             {"plugin:opener|open_url", "Command plugin:opener|open_url not allowed by ACL"},
             // A command's own refusal reaches the page as it is, and the command sees its caller.
             {"refusing", "refused for https://app.example/"},
         }) {
        Answers refused;
        host.invoke(hosted_main(), c.command, fw::Json::object(), refused.reply());
        ASSERT_EQ(refused.got.size(), 1u) << c.command;
        ASSERT_FALSE(refused.got[0].ok()) << c.command;
        EXPECT_EQ(refused.got[0].error(), c.error);
    }
}

// A page service that answers with what it was handed, or later, or twice, or throws.
class EchoService final : public fw::PageService {
  public:
    std::string_view name() const override { return "opener"; }
    void call(const fw::AppHandle&, const fw::PageCall& call, fw::Reply reply) override {
        // The exception must not escape from invoke; a case below expects it back as the error
        // "plugin:opener|open_url failed: boom".
        if (call.args.contains("throw")) throw std::runtime_error("boom");
        if (call.args.contains("later")) {
            // The worker is joined before call returns, so the reply has certainly been made by
            // then. A test that still finds no answer knows that it was queued, not merely late.
            std::thread([reply] { reply(fw::Json("from a worker")); }).join();
            return;
        }
        // Each scope adds its own allow list as one element, so the answer shows both how many
        // scopes came with the grant and what they hold.
        fw::Json scopes = fw::Json::array();
        for (const fw::Scope& scope : call.scopes) scopes.push_back(scope.allow);
        reply(fw::Json{{"operation", call.operation}, {"args", call.args}, {"scopes", scopes}});
        // Breaks the rule of one answer per call on purpose; the page must get only the first.
        reply(fw::Json("a second answer"));
    }
};

// Follows page calls from the permission check to the service and back, including answers from
// another thread and calls that are refused on the way.
TEST(App, GrantedOperationsReachTheirServiceWithTheGrantsScopes) {
    FakeRuntime* runtime = nullptr;
    fw::Builder builder(test_support::fake_runtime(runtime));
    builder.page_service(std::make_unique<EchoService>());
    fw::Context context;
    context.permissions = fw::edition_permissions({"a.example"}, {"b.example"});
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app.ok());
    app->run_until_exit(nullptr);
    runtime->loop_ended = false;  // the calls below arrive while the loop runs
    fw::RuntimeHost& host = *runtime->host;

    Answers echoed;
    // The part before the bar names the service and the part after it the operation, so
    // EchoService gets open_url alone.
    host.invoke(local_main(), "plugin:opener|open_url", {{"url", "https://x.example/"}},
                echoed.reply());
    ASSERT_EQ(echoed.got.size(), 1u);  // the second answer is dropped
    ASSERT_TRUE(echoed.got[0].ok()) << echoed.got[0].error();
    EXPECT_EQ(*echoed.got[0],
              (fw::Json{{"operation", "open_url"},
                        {"args", {{"url", "https://x.example/"}}},
                        {"scopes", {{{{"url", "https://*"}}, {{"url", "mailto:*"}}}}}}));

    Answers later;
    host.invoke(local_main(), "plugin:opener|open_url", {{"later", true}}, later.reply());
    EXPECT_TRUE(later.got.empty());  // not on the worker thread
    // The worker's answer was put in the main thread's queue; running the queue here is what
    // delivers it.
    runtime->run_queued();
    ASSERT_EQ(later.got.size(), 1u);
    EXPECT_EQ(*later.got[0], fw::Json("from a worker"));

    struct Case {
        fw::Caller caller;
        std::string command;
        fw::Json args;
        std::string error;
    };
    // Differs from the allowed caller only in not being the top frame.
    fw::Caller frame = local_main();
    frame.top_frame = false;
    // Differs from the allowed caller only in its window and webview labels.
    fw::Caller popup = local_main();
    popup.window = popup.webview = "signin-0";
    // The first four cases fail the permission check, by page, frame, window and operation in
    // turn. The others pass it and fail later: no service of that name, arguments that are not an
    // object, and a service that throws. The inner_size message says so itself, telling a missing
    // service apart from a missing permission.
    for (const Case& c : std::vector<Case>{
             {hosted_main(), "plugin:opener|open_url", fw::Json::object(),
              "Command plugin:opener|open_url not allowed by ACL"},
             {frame, "plugin:opener|open_url", fw::Json::object(),
              "Command plugin:opener|open_url not allowed by ACL"},
             {popup, "plugin:opener|open_url", fw::Json::object(),
              "Command plugin:opener|open_url not allowed by ACL"},
             {local_main(), "plugin:opener|open_path", fw::Json::object(),
              "Command plugin:opener|open_path not allowed by ACL"},
             {local_main(), "plugin:window|inner_size", fw::Json::object(),
              "Command plugin:window|inner_size is allowed, but no service `window` is available "
              "in this build"},
             {local_main(), "plugin:opener|open_url", fw::Json::array(),
              "invalid arguments for plugin:opener|open_url: expected an object"},
             {local_main(),
              "plugin:opener|open_url",
              {{"throw", true}},
              "plugin:opener|open_url failed: boom"},
         }) {
        Answers refused;
        host.invoke(c.caller, c.command, c.args, refused.reply());
        ASSERT_EQ(refused.got.size(), 1u) << c.command;
        ASSERT_FALSE(refused.got[0].ok()) << c.command;
        EXPECT_EQ(refused.got[0].error(), c.error);
    }
}

TEST(App, EventsReachListenersOfTheirWindowWhilePagesLive) {
    FakeRuntime* runtime = nullptr;
    fw::Context context;
    context.permissions = fw::edition_permissions({}, {});
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(std::move(context));
    ASSERT_TRUE(app.ok());
    ASSERT_TRUE(runtime->create_window(fw::WindowDescription{}).ok());  // labelled "main"
    app->run_until_exit(nullptr);
    fw::RuntimeHost& host = *runtime->host;

    // The answers live only for the length of this lambda, so it suits calls that are answered
    // before invoke returns. It uses EXPECT because ASSERT needs a function returning void, and so
    // it also has to return something sensible when no answer came.
    const auto call = [&](const fw::Caller& caller, const std::string& command, fw::Json args) {
        Answers answers;
        host.invoke(caller, command, std::move(args), answers.reply());
        EXPECT_EQ(answers.got.size(), 1u) << command;
        return answers.got.empty() ? fw::Result<fw::Json>(fw::error("no answer")) : answers.got[0];
    };
    // The page chooses the handler number, 7 here; the answer is the listener's id, which the page
    // needs later to unlisten.
    auto update =
        call(local_main(), "plugin:event|listen", {{"event", "vara-update"}, {"handler", 7}});
    auto other = call(local_main(), "plugin:event|listen", {{"event", "other"}, {"handler", 8}});
    ASSERT_TRUE(update.ok() && other.ok()) << update.error() << other.error();
    EXPECT_EQ(call(hosted_main(), "plugin:event|listen", {{"event", "vara-update"}, {"handler", 1}})
                  .error(),
              "Command plugin:event|listen not allowed by ACL");
    // These calls come from a page that may listen, so it is the arguments that are refused: a
    // missing name, a name with a space in it, and a negative handler number.
    for (const auto& [args, text] : std::vector<std::pair<fw::Json, std::string>>{
             {{{"handler", 1}}, "missing event name: `event` must be a string"},
             {{{"event", "a b"}, {"handler", 1}},
              "invalid event name `a b`: use letters, digits, \"-\", \"/\", \":\" and \"_\""},
             {{{"event", "x"}, {"handler", -1}},
              "missing `handler`: expected a non-negative integer"},
         })
        EXPECT_EQ(call(local_main(), "plugin:event|listen", args).error(), text);

    ASSERT_TRUE(app->handle().emit_to("main", "vara-update", {{"state", "ready"}}).ok());
    // No listener belongs to this window. The call still succeeds and must leave no trace among
    // the callbacks compared below.
    ASSERT_TRUE(app->handle().emit_to("signin-0", "vara-update", {{"state", "ready"}}).ok());
    ASSERT_TRUE(call(local_main(), "plugin:event|emit_to",
                     {{"target", "main"}, {"event", "other"}, {"payload", 3}})
                    .ok());
    // Each entry is the window, the handler number and the event object handed to it. Handler 7
    // hears only vara-update and handler 8 only other, though both belong to the same page.
    const std::vector<std::tuple<std::string, std::uint64_t, fw::Json>> expected{
        {"main", 7, {{"event", "vara-update"}, {"id", *update}, {"payload", {{"state", "ready"}}}}},
        {"main", 8, {{"event", "other"}, {"id", *other}, {"payload", 3}}},
    };
    EXPECT_EQ(runtime->called_back, expected);

    // Unlistened, and a page that has gone, hear nothing more.
    runtime->called_back.clear();
    ASSERT_TRUE(
        call(local_main(), "plugin:event|unlisten", {{"event", "other"}, {"eventId", *other}})
            .ok());
    ASSERT_TRUE(call(local_main(), "plugin:event|emit", {{"event", "other"}}).ok());
    // The next emit finds the page gone, which must also drop its listener.
    runtime->gone_pages.insert({"main", local_main().page});
    ASSERT_TRUE(app->handle().emit_to("main", "vara-update", nullptr).ok());
    // The page can be reached again from here on, so the silence after the second emit proves that
    // the listener was removed and not just skipped.
    runtime->gone_pages.clear();
    ASSERT_TRUE(app->handle().emit_to("main", "vara-update", nullptr).ok());
    EXPECT_TRUE(runtime->called_back.empty());
}

// The test's own thread, which built the app, counts as the main thread here.
TEST(AppHandle, RunOnMainThreadRunsAtOnceOnTheMainThreadAndQueuesFromOthers) {
    FakeRuntime* runtime = nullptr;
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(fw::Context{});
    ASSERT_TRUE(app.ok());
    const fw::AppHandle handle = app->handle();

    int ran = 0;
    ASSERT_TRUE(handle.run_on_main_thread([&] { ++ran; }).ok());
    EXPECT_EQ(ran, 1);

    // The thread has ended before the count is checked, so a count still at 1 means the task was
    // queued. It runs on this thread in run_queued and takes the count to 2.
    std::thread([&] { ASSERT_TRUE(handle.run_on_main_thread([&] { ++ran; }).ok()); }).join();
    EXPECT_EQ(ran, 1);
    runtime->run_queued();
    EXPECT_EQ(ran, 2);

    // After quit nothing would run a queued task, so the caller must be told by an error instead
    // of waiting for it.
    runtime->quit();
    std::thread([&] { EXPECT_FALSE(handle.run_on_main_thread([&] { ++ran; }).ok()); }).join();
}

TEST(AppHandle, WindowsAreLookedUpByLabelEachTime) {
    FakeRuntime* runtime = nullptr;
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(fw::Context{});
    ASSERT_TRUE(app.ok());
    const fw::AppHandle handle = app->handle();
    ASSERT_TRUE(fw::WindowBuilder(handle, "main", fw::WindowUrl::external("https://a.example/"))
                    .build()
                    .ok());

    // Labels are the key for finding windows, so a second window with a label in use is refused.
    auto duplicate = fw::WindowBuilder(handle, "main", fw::WindowUrl{}).build();
    ASSERT_FALSE(duplicate.ok());
    EXPECT_EQ(duplicate.error(), "a window with the label `main` already exists");

    auto window = handle.get_window("main");
    ASSERT_TRUE(window.has_value());
    // Labels are compared with regard to case.
    EXPECT_FALSE(handle.get_window("Main").has_value());
    // Once the window is destroyed the same handle finds nothing: the lookup reflects the windows
    // that exist now, not those of an earlier call.
    runtime->destroy("main");
    EXPECT_FALSE(handle.get_window("main").has_value());
}

TEST(WindowBuilder, ASizeSetAfterTheRequestedFeaturesWins) {
    FakeRuntime* runtime = nullptr;
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(fw::Context{});
    ASSERT_TRUE(app.ok());
    // The window is never built; the test only reads the description the builder has gathered so
    // far.
    fw::WindowBuilder popup(app->handle(), "signin-0", fw::WindowUrl::external("about:blank"));
    popup.window_features(fw::WindowFeatures{});
    EXPECT_TRUE(popup.description().size_from_features);
    // An explicit size clears the flag set by window_features, so the order of the two calls
    // matters and the later one wins.
    popup.inner_size(520, 680);
    EXPECT_FALSE(popup.description().size_from_features);
    EXPECT_EQ(popup.description().config.width, 520);
    EXPECT_EQ(popup.description().config.height, 680);
}

// Runs the same six environments against four folders, 24 checks in all, so that the four
// functions keep to one rule.
TEST(ConfigDataCacheAndStateFolders, ComeFromTheirXdgVariableElseHome) {
    struct Folder {
        // Takes its type from one of the functions; the other three must keep the same signature
        // to fit in the table.
        decltype(&fw::resolve_app_config_dir) resolve;
        std::string variable, under_home, error;
    };
    struct Case {
        // Null stands for a variable that is not set, and an empty text for one that is set to
        // nothing.
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;  // "<home>" stands for the folder under HOME
    };
    for (const Folder& folder : std::vector<Folder>{
             {fw::resolve_app_config_dir, "XDG_CONFIG_HOME", "/home/u/.config",
              "no configuration folder: neither XDG_CONFIG_HOME nor HOME names an absolute path"},
             {fw::resolve_app_data_dir, "XDG_DATA_HOME", "/home/u/.local/share",
              "no data folder: neither XDG_DATA_HOME nor HOME names an absolute path"},
             {fw::resolve_app_cache_dir, "XDG_CACHE_HOME", "/home/u/.cache",
              "no cache folder: neither XDG_CACHE_HOME nor HOME names an absolute path"},
             {fw::resolve_app_state_dir, "XDG_STATE_HOME", "/home/u/.local/state",
              "no state folder: neither XDG_STATE_HOME nor HOME names an absolute path"},
         }) {
        // An absolute XDG path wins over HOME. An unset, empty or relative one is passed over for
        // the folder under HOME, and when HOME is unset or empty too there is no folder to give.
        for (const Case& c : std::vector<Case>{
                 {"/x/dir", "/home/u", "/x/dir/com.velmora.desktop"},
                 {nullptr, "/home/u", "<home>/com.velmora.desktop"},
                 {"", "/home/u", "<home>/com.velmora.desktop"},
                 {"relative/dir", "/home/u", "<home>/com.velmora.desktop"},
                 {nullptr, nullptr, std::nullopt},
                 {nullptr, "", std::nullopt},
             }) {
            // The variables are looked up through this function, so the test never changes the
            // real environment. Names other than the two under test read as unset.
            auto dir = folder.resolve("com.velmora.desktop", [&](const char* name) -> const char* {
                if (name == folder.variable) return c.xdg;
                return std::string_view(name) == "HOME" ? c.home : nullptr;
            });
            if (c.expected) {
                ASSERT_TRUE(dir.ok()) << dir.error();
                std::string expected = *c.expected;
                // The 6 is the length of "<home>". For the cache folder,
                // "<home>/com.velmora.desktop" becomes "/home/u/.cache/com.velmora.desktop".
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
