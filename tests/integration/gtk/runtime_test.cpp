// The GTK backend with a real web engine on a private display. Pages report to the test through the
// bridge; every wait is a bounded wait on a condition.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "gtk/gtk_runtime.h"
#include "test_pages.h"

namespace {

using namespace std::chrono_literals;
using fw::Json;

// Owns copies, because the runtime hands the caller, command and arguments to the host by
// reference.
struct Invocation {
    fw::Caller caller;
    std::string command;
    Json args;
};

// Stands in for the application: it records what the runtime reports and answers page calls by
// fixed rules. The members have no lock and are read by the steps from a timer on the loop, so
// calls must arrive on the loop's thread.
class TestHost : public fw::RuntimeHost {
  public:
    // Runs when the loop has started; the tests create their windows in it. Left empty, nothing
    // happens.
    std::function<void()> started;
    // The answer to an exit request. With false the loop goes on after one, and a test then ends
    // through the runtime's quit(), which does not ask.
    bool allow_exit = false;
    std::vector<std::string> lifecycle;  // close requests, destructions and exit requests in order
    std::vector<std::string> created;
    std::vector<std::string> menu_ids;
    std::vector<Invocation> invocations;
    std::vector<Json> reports;
    std::vector<fw::Reply> held;  // answers to "hold" calls, given when the test says

    void loop_started() override {
        if (started) started();
    }
    void window_event(fw::BackendWindow& window, const fw::WindowEvent& event) override {
        if (event.kind == fw::WindowEventKind::CloseRequested)
            lifecycle.push_back("close-requested:" + window.label());
        if (event.kind == fw::WindowEventKind::Destroyed)
            lifecycle.push_back("destroyed:" + window.label());
    }
    void window_created(fw::BackendWindow& window) override { created.push_back(window.label()); }
    void menu_event(const std::string& id) override { menu_ids.push_back(id); }
    bool exit_requested(fw::ExitReason) override {
        lifecycle.push_back("exit-requested");
        return allow_exit;
    }
    // Each call is recorded before it is answered, so unknown commands can be examined too.
    // "report" is how pages pass results to a test, and "echo" returns its arguments.
    void invoke(const fw::Caller& caller, const std::string& command, const Json& args,
                fw::Reply reply) override {
        invocations.push_back({caller, command, args});
        if (command == "report") {
            reports.push_back(args);
            return reply(Json(nullptr));
        }
        if (command == "echo") return reply(args);
        if (command == "listen") return reply(Json(nullptr));
        // Moving the reply away leaves the call unanswered until the test uses the stored one.
        if (command == "hold") return held.push_back(std::move(reply));
        // Any other command is refused with this text, which the bridge test expects to see in the
        // page.
        reply(fw::error("Command " + command + " not found"));
    }
    // The first call of `command` from a top frame, or from a frame inside one.
    std::optional<Invocation> call_of(const std::string& command, bool top_frame = true) const {
        for (const Invocation& call : invocations)
            if (call.command == command && call.caller.top_frame == top_frame) return call;
        return std::nullopt;
    }

    // The first report that holds `key`.
    std::optional<Json> report_with(const std::string& key) const {
        // The object check comes first because a page may report a value of any JSON type.
        for (const Json& r : reports)
            if (r.is_object() && r.contains(key)) return r;
        return std::nullopt;
    }
    // True when any report has this value under the key; unlike report_with, it looks past an
    // earlier report with another value.
    bool reported(const std::string& key, const Json& value) const {
        for (const Json& r : reports)
            if (r.is_object() && r.contains(key) && r[key] == value) return true;
        return false;
    }
};

// One stage of a run: "ready" is polled until it is true, then "then" acts once. The empty default
// lets a step merely wait.
struct Step {
    std::string name;
    std::function<bool()> ready;
    std::function<void()> then = [] {};
};

// Quit ends the loop after the last step. KeepRunning leaves that to the code under test, for
// tests about how the loop ends.
enum class WhenDone { Quit, KeepRunning };

// The product name and version come back in the about box, where a test compares them.
fw::Context test_context() {
    fw::Context context;
    context.config.identifier = "com.vara.gtk-backend-test";
    context.config.product_name = "Backend test";
    context.config.version = "1.2.3";
    context.assets = test_assets();
    return context;
}

// Describes a window that shows a page from the embedded test assets. Tests change single fields
// before they pass it on.
fw::WindowDescription page_window(std::string label, std::string page) {
    fw::WindowDescription description;
    description.config.label = std::move(label);
    description.config.url = fw::WindowUrl::app(std::move(page));
    description.config.width = 400;
    description.config.height = 300;
    return description;
}

// Gives each test its own runtime and host. A test fills host.started, calls run_steps once to run
// the loop, and then checks what the host recorded.
class GtkRuntimeTest : public testing::Test {
  protected:
    void SetUp() override {
        auto made = make_gtk_runtime(test_context());
        ASSERT_TRUE(made.ok()) << made.error();
        // The runtime is taken only after the check above, since value() has nothing to give when
        // creation failed.
        rt = std::move(made).value();
    }

    // Runs the event loop through the steps: each waits for its condition, then acts. Fails naming
    // the step whose condition did not come true in time.
    testing::AssertionResult run_steps(std::vector<Step> steps,
                                       WhenDone when_done = WhenDone::Quit) {
        // Lives on the stack of run_steps while the timer holds a raw pointer to it, so the timer
        // must not outlive this call. The deadline of 30 seconds is shared by all steps together.
        struct State {
            fw::Runtime* rt;
            std::vector<Step> steps;
            std::size_t index = 0;
            std::chrono::steady_clock::time_point deadline;
            WhenDone when_done;
            bool timed_out = false;
            guint source = 0;
        } state{rt.get(), std::move(steps), 0, std::chrono::steady_clock::now() + 30s, when_done};
        // Captures nothing, so it converts to the plain function pointer that GLib wants; its
        // state comes in through the pointer argument.
        auto poll = [](gpointer p) -> gboolean {
            auto* s = static_cast<State*>(p);
            // Several steps may pass in one tick. The index moves on before the action runs, so an
            // action is not repeated.
            while (s->index < s->steps.size() && s->steps[s->index].ready())
                s->steps[s->index++].then();
            if (s->index == s->steps.size() && s->when_done == WhenDone::Quit) {
                // Returning G_SOURCE_REMOVE destroys the timer, so its id is cleared here;
                // otherwise run_steps would remove an id that no longer exists.
                s->source = 0;
                s->rt->quit();
                return G_SOURCE_REMOVE;
            }
            // Also reached with KeepRunning when all steps are done but the loop does not end by
            // itself. Then it is not counted as a timeout, and the test has to notice from what
            // the host recorded.
            if (std::chrono::steady_clock::now() > s->deadline) {
                s->timed_out = s->index < s->steps.size();
                s->source = 0;
                s->rt->quit();
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        };
        // The state is polled every 10 ms on the loop itself, so conditions and actions run on the
        // main thread between other events.
        state.source = g_timeout_add(10, poll, &state);
        ended_with = rt->run(host);
        // The loop can end while the timer is still active, for example through a signal or the
        // last window closing. Without the removal a later tick would use the dead stack frame.
        if (state.source) g_source_remove(state.source);
        // A step left over is a failure in either case; the message tells a timeout from a loop
        // that ended too early and names the step.
        if (state.index < state.steps.size())
            return testing::AssertionFailure()
                   << (state.timed_out ? "timed out waiting for: " : "loop ended before: ")
                   << state.steps[state.index].name;
        return testing::AssertionSuccess();
    }

    // The window labelled `label`; null when there is none.
    fw::BackendWindow* window(std::string_view label) const { return rt->find_window(label); }
    // Returns nullopt for a missing window, so conditions can poll for one that does not exist
    // yet.
    std::optional<fw::WindowGeometry> geometry(std::string_view label) const {
        const fw::BackendWindow* found = window(label);
        return found ? std::optional(found->geometry()) : std::nullopt;
    }

    // Declared before the host and therefore destroyed after it: replies the host still holds are
    // released while the runtime exists.
    std::unique_ptr<fw::Runtime> rt;
    TestHost host;
    fw::ExitReason ended_with = fw::ExitReason::Requested;  // why the last run ended
};

// Evaluates the expression once and binds the result, so a call with side effects runs a single
// time. The do-while makes it one statement that can follow a bare "if" or "for". A failing ASSERT
// returns from the enclosing function or lambda, which must return void.
#define ASSERT_OK(expr)                               \
    do {                                              \
        auto&& result_ = (expr);                      \
        ASSERT_TRUE(result_.ok()) << result_.error(); \
    } while (0)

// ---- navigation ----

// The page goes to blocked.html, then to allowed.html: the backend carries out the handler's
// decision for blocked.html, handing it to the window's opener when told to.
struct NavigationCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    std::string name;
    fw::NavigationDecision blocked;
    // Whether the window gets a function for opening links outside; one case checks the decision
    // without it.
    bool with_opener;
    std::vector<std::string> opened;
};

class GtkNavigationTest : public GtkRuntimeTest,
                          public testing::WithParamInterface<NavigationCase> {};

TEST_P(GtkNavigationTest, HandlerSeesTopLevelUrlsAndItsDecisionIsCarriedOut) {
    std::vector<std::string> seen, opened;
    host.started = [&] {
        auto description = page_window("main", "nav.html");
        description.on_navigation = [&](const std::string& url) {
            seen.push_back(url);
            // Only the blocked page gets the decision under test. The first page and the allowed
            // one must load, or the run would not finish.
            return url.find("blocked") == std::string::npos ? fw::NavigationDecision::Load
                                                            : GetParam().blocked;
        };
        if (GetParam().with_opener)
            description.external_links.open = [&](const std::string& url) {
                // Records the URL instead of opening it, so the test starts no other program.
                opened.push_back(url);
            };
        ASSERT_OK(rt->create_window(std::move(description)));
    };
    // The allowed page comes after the blocked one, so once it reports, the blocked page has had
    // its chance and the missing report below means something.
    ASSERT_TRUE(
        run_steps({{"the allowed page", [&] { return host.reported("page", "allowed"); }}}));
    // The handler is asked once per top-level address, including the window's first page, and in
    // the order of the navigations.
    EXPECT_EQ(seen, (std::vector<std::string>{"vara://localhost/nav.html",
                                              "vara://localhost/blocked.html",
                                              "vara://localhost/allowed.html"}));
    EXPECT_FALSE(host.reported("page", "blocked"));
    EXPECT_EQ(window("main")->url(), "vara://localhost/allowed.html");
    EXPECT_EQ(opened, GetParam().opened);
}

// The cancelled page never loads in any of the three. Only the second case hands over its URL; in
// the third the same decision with no opener amounts to a plain cancel.
INSTANTIATE_TEST_SUITE_P(
    Decisions, GtkNavigationTest,
    testing::Values(NavigationCase{"Cancel", fw::NavigationDecision::Cancel, true, {}},
                    NavigationCase{"CancelAndOpenExternally",
                                   fw::NavigationDecision::CancelAndOpenExternally,
                                   true,
                                   {"vara://localhost/blocked.html"}},
                    NavigationCase{"CancelAndOpenExternallyWithoutOpener",
                                   fw::NavigationDecision::CancelAndOpenExternally,
                                   false,
                                   {}}),
    [](const auto& info) { return info.param.name; });

// ---- new windows ----

struct PopupCase {
    // Chooses whether the size the page asked for replaces the one in the popup's configuration.
    bool size_from_features;
    std::uint32_t width, height;
};

class GtkPopupTest : public GtkRuntimeTest, public testing::WithParamInterface<PopupCase> {};

TEST_P(GtkPopupTest, CreatedPopupKeepsItsOpenerAndTakesTheRequestedPlace) {
    std::vector<std::string> requested;
    host.started = [&] {
        auto description = page_window("main", "opener.html");
        // Called while the page waits for window.open. The window is created inside the handler,
        // and the answer then refers to it by its label.
        description.on_new_window = [&](const std::string& url,
                                        const fw::WindowFeatures& features) {
            requested.push_back(url);
            // The page named here is not the one shown: the popup loads the URL given to
            // window.open, as the expected popup.html below proves.
            auto popup = page_window("popup", "index.html");
            popup.config.width = 520;
            popup.config.height = 680;
            // The features carry the requested position; nothing else in this description mentions
            // 100,120. They are passed on with the popup so that it is tied to the page that
            // asked.
            popup.features = features;
            popup.size_from_features = GetParam().size_from_features;
            popup.scripts.push_back(
                {"window.__popup_script = location.href;", fw::ScriptFrames::TopOnly});
            // If the window could not be created there is no label to answer with, so the request
            // is denied.
            if (!rt->create_window(std::move(popup)).ok()) return fw::NewWindowResponse::deny();
            return fw::NewWindowResponse::create("popup");
        };
        ASSERT_OK(rt->create_window(std::move(description)));
    };
    // Polled as a step, because a window may exist before it is shown and before it has its final
    // position and size.
    const auto placed = [&] {
        auto g = geometry("popup");
        return g && g->visible && g->x == 100 && g->y == 120 && g->width == GetParam().width &&
               g->height == GetParam().height;
    };
    // The result is kept rather than asserted at once, so that a failure can print where the popup
    // actually ended up.
    const auto result =
        run_steps({{"the popup's page", [&] { return host.report_with("opener").has_value(); }},
                   {"the popup's requested place", placed}});
    if (auto g = geometry("popup"))
        EXPECT_TRUE(result) << "popup at " << g->x << "," << g->y << " size " << g->width << "x"
                            << g->height;
    else
        EXPECT_TRUE(result) << "no popup";
    EXPECT_EQ(requested, std::vector<std::string>{"vara://localhost/popup.html"});
    EXPECT_TRUE(host.reported("opened", true));
    const auto popup = host.report_with("opener");
    ASSERT_TRUE(popup);
    // The popup could read its opener's address, so window.opener is really connected and the
    // popup is not just a separate window.
    EXPECT_EQ((*popup)["opener"], "vara://localhost/opener.html");
    // The popup's own init scripts run in its page.
    EXPECT_EQ((*popup)["popup_script"], "vara://localhost/popup.html");

    EXPECT_EQ(rt->window_labels(), (std::vector<std::string>{"main", "popup"}));
    EXPECT_EQ(host.created, (std::vector<std::string>{"main", "popup"}));
}

// The configuration says 520 by 680. With size_from_features false that stands; with true the 400
// by 300 from the page's request replaces it. The position comes from the request in both cases.
INSTANTIATE_TEST_SUITE_P(Sizes, GtkPopupTest,
                         testing::Values(PopupCase{false, 520, 680}, PopupCase{true, 400, 300}),
                         [](const auto& info) {
                             return info.param.size_from_features
                                        ? std::string("RequestedSize")
                                        : std::string("SizeSetAfterFeatures");
                         });

enum class NewWindowAnswer { Deny, NoHandler };

class GtkDeniedPopupTest : public GtkRuntimeTest,
                           public testing::WithParamInterface<NewWindowAnswer> {};

TEST_P(GtkDeniedPopupTest, DeniedRequestOpensNothing) {
    int asked = 0;
    host.started = [&] {
        auto description = page_window("main", "opener.html");
        // In the other case on_new_window stays empty, and a window without a handler must behave
        // as if the answer were deny.
        if (GetParam() == NewWindowAnswer::Deny)
            description.on_new_window = [&](const std::string&, const fw::WindowFeatures&) {
                ++asked;
                return fw::NewWindowResponse::deny();
            };
        ASSERT_OK(rt->create_window(std::move(description)));
    };
    ASSERT_TRUE(run_steps(
        {{"the opener's report", [&] { return host.report_with("opened").has_value(); }}}));
    // The opener reports whether window.open gave it a window, so the refusal is seen from the
    // page's side too.
    EXPECT_TRUE(host.reported("opened", false));
    EXPECT_EQ(asked, GetParam() == NewWindowAnswer::Deny ? 1 : 0);
    EXPECT_EQ(rt->window_labels(), std::vector<std::string>{"main"});
}

INSTANTIATE_TEST_SUITE_P(Answers, GtkDeniedPopupTest,
                         testing::Values(NewWindowAnswer::Deny, NewWindowAnswer::NoHandler),
                         [](const auto& info) {
                             return info.param == NewWindowAnswer::Deny ? std::string("Deny")
                                                                        : std::string("NoHandler");
                         });

// ---- permissions ----

struct PermissionCase {
    fw::PermissionAnswer answer;
    // What the page reports afterwards. A refusal also carries the name of the error that the
    // page's promise was rejected with.
    Json outcome;
};

class GtkPermissionTest : public GtkRuntimeTest,
                          public testing::WithParamInterface<PermissionCase> {};

TEST_P(GtkPermissionTest, UserMediaFollowsTheAnswer) {
    std::vector<fw::PermissionKind> kinds;
    std::vector<std::string> pages;
    host.started = [&] {
        auto description = page_window("main", "media.html");
        // Uses the engine's mock devices, so the result does not depend on a real camera or
        // microphone.
        description.config.mock_capture_devices = true;
        // One request for audio and video reaches the handler twice, first for the microphone and
        // then for the camera, and the page gets its media only when both allow it.
        description.on_permission = [&](const std::string& page_url, fw::PermissionKind kind) {
            pages.push_back(page_url);
            kinds.push_back(kind);
            return GetParam().answer;
        };
        ASSERT_OK(rt->create_window(std::move(description)));
    };
    ASSERT_TRUE(
        run_steps({{"the page's outcome", [&] { return host.report_with("media").has_value(); }}}));
    // nlohmann::json keeps object keys sorted, so the comparison does not depend on the order in
    // which the page wrote them.
    EXPECT_EQ(nlohmann::json(*host.report_with("media")), nlohmann::json(GetParam().outcome));
    EXPECT_EQ(kinds, (std::vector<fw::PermissionKind>{fw::PermissionKind::Microphone,
                                                      fw::PermissionKind::Camera}));
    EXPECT_EQ(pages, (std::vector<std::string>(2, "vara://localhost/media.html")));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, GtkPermissionTest,
    testing::Values(PermissionCase{fw::PermissionAnswer::Allow, Json{{"media", "granted"}}},
                    PermissionCase{fw::PermissionAnswer::Deny,
                                   Json{{"media", "refused"}, {"name", "NotAllowedError"}}}),
    [](const auto& info) {
        return info.param.answer == fw::PermissionAnswer::Allow ? "Allow" : "Deny";
    });

// ---- failing handlers ----

TEST_F(GtkRuntimeTest, HandlersThatFailGiveTheSafeAnswer) {
    // Three windows fail in one run, one for each kind of handler. The exceptions must not travel
    // into the C code of the engine that triggered the handlers.
    host.started = [&] {
        auto navigation = page_window("nav", "nav.html");
        navigation.on_navigation = [](const std::string& url) {
            // Throws for the blocked page alone; the first page must load, since it starts the
            // navigation.
            if (url.find("blocked") != std::string::npos)
                throw std::runtime_error("navigation handler failed");
            return fw::NavigationDecision::Load;
        };
        auto opener = page_window("opener", "opener.html");
        opener.on_new_window = [](const std::string&,
                                  const fw::WindowFeatures&) -> fw::NewWindowResponse {
            throw std::runtime_error("new-window handler failed");
        };
        auto media = page_window("media", "media.html");
        media.config.mock_capture_devices = true;
        media.on_permission = [](const std::string&, fw::PermissionKind) -> fw::PermissionAnswer {
            throw std::runtime_error("permission handler failed");
        };
        // Goes through pointers so that the three descriptions are moved rather than copied; they
        // are not used again after this.
        for (auto* description : {&navigation, &opener, &media})
            ASSERT_OK(rt->create_window(std::move(*description)));
    };
    // All three outcomes are awaited together, since the windows load independently and may finish
    // in any order.
    ASSERT_TRUE(run_steps({{"every page's outcome", [&] {
                                return host.reported("page", "allowed") &&
                                       host.report_with("opened").has_value() &&
                                       host.report_with("media").has_value();
                            }}}));
    EXPECT_FALSE(host.reported("page", "blocked"));  // cancelled
    EXPECT_TRUE(host.reported("opened", false));     // no window
    EXPECT_EQ(*host.report_with("media"),
              (Json{{"media", "refused"}, {"name", "NotAllowedError"}}));  // denied
    // Created as nav, opener, media but listed as media, nav, opener: the labels come back sorted,
    // not in order of creation.
    EXPECT_EQ(rt->window_labels(), (std::vector<std::string>{"media", "nav", "opener"}));
}

// ---- init scripts ----

struct ScriptCase {
    fw::ScriptFrames frames;
    // Whether the script is expected to have run in the child frame; the top frame gets it in both
    // cases.
    bool in_child;
};

class GtkInitScriptTest : public GtkRuntimeTest, public testing::WithParamInterface<ScriptCase> {};

TEST_P(GtkInitScriptTest, RunsInTheFramesAskedFor) {
    host.started = [&] {
        auto description = page_window("main", "frames.html");
        // The script only sets a flag. The page's frames report whether they see it, which also
        // shows that it ran before their own scripts.
        description.scripts.push_back({"window.__init = true;", GetParam().frames});
        ASSERT_OK(rt->create_window(std::move(description)));
    };
    // Waits for both frames, because a missing child report would let the loop below check
    // nothing.
    ASSERT_TRUE(run_steps({{"both frames", [&] {
                                return host.reported("frame", "top") &&
                                       host.reported("frame", "child");
                            }}}));
    EXPECT_TRUE(host.reported("init", true));  // the top frame
    for (const Json& r : host.reports)
        if (r.value("frame", "") == "child") {
            // The braces around this line keep the "if" hidden in the EXPECT macro from pairing
            // with the outer one.
            EXPECT_EQ(r["init"], GetParam().in_child);
        }
}

INSTANTIATE_TEST_SUITE_P(Frames, GtkInitScriptTest,
                         testing::Values(ScriptCase{fw::ScriptFrames::TopOnly, false},
                                         ScriptCase{fw::ScriptFrames::All, true}),
                         [](const auto& info) {
                             return info.param.frames == fw::ScriptFrames::All ? "All" : "TopOnly";
                         });

// ---- eval and bridge ----

TEST_F(GtkRuntimeTest, EvalRunsInThePage) {
    host.started = [&] { ASSERT_OK(rt->create_window(page_window("main", "index.html"))); };
    ASSERT_TRUE(run_steps({
        {"the page", [&] { return host.reported("page", "index"); },
         [&] {
             // Leaves only this lambda when it fails. The run then goes on until the next step
             // times out, and the failure is still recorded.
             ASSERT_TRUE(window("main"));
             // The code runs after the page has reported, so the page's own report function is
             // already defined.
             window("main")->eval("report({eval: 6 * 7, href: location.href})");
         }},
        {"the evaluated report", [&] { return host.report_with("eval").has_value(); }},
    }));
    EXPECT_EQ(nlohmann::json(*host.report_with("eval")),
              (nlohmann::json{{"eval", 42}, {"href", "vara://localhost/index.html"}}));
    // An unknown label gives null and no error, which is why the steps check the pointer first.
    EXPECT_EQ(window("nowhere"), nullptr);
}

TEST_F(GtkRuntimeTest, BridgeAnswersAndRejectsLocalPageCalls) {
    host.started = [&] { ASSERT_OK(rt->create_window(page_window("main", "bridge.html"))); };
    ASSERT_TRUE(run_steps({{"both answers", [&] {
                                return host.report_with("echo").has_value() &&
                                       host.report_with("fail").has_value();
                            }}}));
    // An object with a number and a string comes back unchanged, so arguments and answers keep
    // their types across the bridge.
    EXPECT_EQ((*host.report_with("echo"))["echo"], (Json{{"n", 1}, {"s", "x"}}));
    // An error from the host rejects the page's promise with exactly the host's text.
    EXPECT_EQ((*host.report_with("fail"))["fail"], "Command fail not found");
    // The native handler lives in a script world of its own, out of the page's reach.
    EXPECT_TRUE(host.reported("page_reaches_handler", "undefined"));
    const auto echo = host.call_of("echo");
    ASSERT_TRUE(echo);
    // The caller is filled in by the runtime and not taken from the arguments the page sent, so a
    // host can base decisions on it.
    EXPECT_EQ(echo->caller.window, "main");
    EXPECT_EQ(echo->caller.webview, "main");
    EXPECT_EQ(echo->caller.page_url, "vara://localhost/bridge.html");
    EXPECT_TRUE(echo->caller.local);
    EXPECT_TRUE(echo->caller.top_frame);
    // A page gets a number other than zero. It names the document for call_back, which has to tell
    // one page from the next in the same window.
    EXPECT_NE(echo->caller.page, 0u);
}

TEST_F(GtkRuntimeTest, BridgeTellsFramesAndNetworkPagesApart) {
    // A page that carries its whole content in its URL: it needs no server, yet it does not come
    // from the application's assets, so it counts as not local.
    const std::string hosted_page =
        "data:text/html,<script>window.__VARA__.invoke('report',{page:'hosted'});</script>";
    host.started = [&] {
        ASSERT_OK(rt->create_window(page_window("main", "frames.html")));
        auto hosted = page_window("hosted", "");
        hosted.config.url = fw::WindowUrl::external(hosted_page);
        ASSERT_OK(rt->create_window(std::move(hosted)));
    };
    ASSERT_TRUE(run_steps({{"all three pages", [&] {
                                return host.reported("frame", "top") &&
                                       host.reported("frame", "child") &&
                                       host.reported("page", "hosted");
                            }}}));
    struct Expected {
        std::string page;
        std::string window;
        bool top_frame, local;
    };
    // Being in the right window is not enough: the child frame shares "main" with a local page but
    // is neither a top frame nor local, and the hosted page is a top frame that is not local.
    for (const Expected& e : std::vector<Expected>{{"top", "main", true, true},
                                                   {"child", "main", false, false},
                                                   {"hosted", "hosted", true, false}}) {
        const auto call = std::find_if(
            host.invocations.begin(), host.invocations.end(), [&](const Invocation& c) {
                // The frames report under "frame" and the hosted page under "page", so the second
                // key is the fallback for the first.
                return c.args.value("frame", c.args.value("page", "")) == e.page;
            });
        ASSERT_NE(call, host.invocations.end()) << e.page;
        EXPECT_EQ(call->caller.window, e.window) << e.page;
        EXPECT_EQ(call->caller.top_frame, e.top_frame) << e.page;
        EXPECT_EQ(call->caller.local, e.local) << e.page;
    }
}

TEST_F(GtkRuntimeTest, CallBacksReachOnlyTheListeningPageWhileItIsShown) {
    host.started = [&] { ASSERT_OK(rt->create_window(page_window("main", "events.html"))); };
    std::optional<Invocation> listen;
    ASSERT_TRUE(run_steps({
        {"the listening page", [&] { return host.reported("page", "events"); },
         [&] {
             // Kept outside the steps, since the page number is needed again after the page has
             // gone.
             listen = host.call_of("listen");
             ASSERT_TRUE(listen);
             // Joined at once, so the lookup from the wrong thread is finished before the main
             // thread goes on using the window.
             std::thread([&] {
                 // Windows are reached on the main thread only.
                 EXPECT_EQ(rt->find_window("main"), nullptr);
             }).join();
             // A callback is addressed by two numbers: the page from the recorded caller and the
             // handler id that the page passed to "listen".
             ASSERT_OK(window("main")->call_back(listen->caller.page,
                                                 listen->args["handler"].get<std::uint64_t>(),
                                                 Json{{"state", "ready"}}));
         }},
        {"the callback", [&] { return host.report_with("event").has_value(); },
         [&] {
             ASSERT_TRUE(window("main"));
             // Replaces the document while the window stays, so afterwards the window is valid but
             // the page number is stale.
             window("main")->navigate("vara://localhost/index.html");
         }},
        {"the next page", [&] { return host.reported("page", "index"); }},
    }));
    EXPECT_EQ((*host.report_with("event"))["event"], (Json{{"state", "ready"}}));
    // The stale number is refused with an error instead of being delivered to the document now
    // shown, where the same handler id could belong to something else.
    EXPECT_EQ(window("main")->call_back(listen->caller.page, 1, Json()).error(),
              "the page has gone");
}

TEST_F(GtkRuntimeTest, AnAnswerForAPageThatHasGoneIsDropped) {
    host.started = [&] { ASSERT_OK(rt->create_window(page_window("main", "leaving.html"))); };
    ASSERT_TRUE(run_steps({
        {"the held call", [&] { return host.reported("page", "leaving") && host.held.size() == 1; },
         [&] {
             ASSERT_TRUE(window("main"));
             // The same address again, so the URL cannot tell the old document from the new one;
             // only the page's identity can.
             window("main")->navigate("vara://localhost/leaving.html");
         }},
        {"the next page's held call", [&] { return host.held.size() == 2; },
         [&] {
             // The old page's reply is used first. If it were delivered by mistake, the new page
             // would receive it ahead of its own answer.
             host.held[0](Json("for the page that left"));
             host.held[1](Json("for the page shown"));
         }},
        {"the shown page's answer", [&] { return host.report_with("late").has_value(); },
         [&] {
             ASSERT_TRUE(window("main"));
             // One more report after the answer gives a wrongly delivered reply the time to show
             // up before the loop ends.
             window("main")->eval("window.__VARA__.invoke('report',{done:true})");
         }},
        {"a later report", [&] { return host.reported("done", true); }},
    }));
    std::vector<Json> late;
    // Collects rejections as well as answers, since a dropped reply must cause neither in the page
    // that is shown.
    for (const Json& r : host.reports)
        if (r.contains("late") || r.contains("late_error")) late.push_back(r);
    EXPECT_EQ(late, (std::vector<Json>{{{"late", "for the page shown"}}}));
}

// Serves one hosted page on an ephemeral port of a loopback address while it lives. A page given in
// two parts comes with a second between them, as over a slow network.
class HostedPage {
  public:
    // The address can be chosen so that two servers have different hosts. Both parts of the page
    // are captured by value, because requests are answered on server threads.
    explicit HostedPage(std::string html, std::string rest = {}, std::string address = "127.0.0.1")
        : m_address(std::move(address)) {
        m_server.Get("/hosted.html", [html, rest](const httplib::Request&, httplib::Response& res) {
            // With its length known httplib sends each part as it is written, uncompressed.
            res.set_content_provider(
                html.size() + rest.size(), "text/html; charset=utf-8",
                [html, rest](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // The provider is called again with a growing offset until the full length is
                    // written: offset 0 sends the first part, the next call waits and sends the
                    // second. With an empty second part one call is enough and there is no wait.
                    if (offset == 0) return sink.write(html.data(), html.size());
                    std::this_thread::sleep_for(1s);
                    return sink.write(rest.data(), rest.size());
                });
        });
        // One request per connection: an idle kept-alive one would hold up the server's stop.
        m_server.set_keep_alive_max_count(1);
        // The socket listens once bound; connections wait until the thread accepts them.
        m_port = m_server.bind_to_any_port(m_address);
        // The thread uses this object through "this", so the object must stay where it is until
        // the destructor has joined it.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~HostedPage() {
        // Stopping comes first: listen_after_bind returns only then, and a join before it would
        // wait for ever. A std::thread destroyed without a join would end the program.
        m_server.stop();
        m_thread.join();
    }
    // Contains the port that was picked when binding, so it is known only once the object exists.
    std::string origin() const { return "http://" + m_address + ":" + std::to_string(m_port); }
    std::string url() const { return origin() + "/hosted.html"; }

  private:
    std::string m_address;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// Also once the opener has gone: the popup's pages run with the opener's content manager, and the
// popup takes over its bridge messages.
TEST_F(GtkRuntimeTest, PagesOpenedByAWindowCallWithTheirOwnWindow) {
    HostedPage hosted(
        "<!doctype html><script>window.__VARA__.invoke('report',{page:'hosted-popup'});</script>");
    host.started = [&] {
        auto description = page_window("main", "index.html");
        // The URL is ignored: the engine loads it into the popup itself, and the step below checks
        // that the popup's address is the hosted one.
        description.on_new_window = [&](const std::string&, const fw::WindowFeatures& features) {
            auto popup = page_window("popup", "index.html");
            popup.features = features;
            if (!rt->create_window(std::move(popup)).ok()) return fw::NewWindowResponse::deny();
            return fw::NewWindowResponse::create("popup");
        };
        ASSERT_OK(rt->create_window(std::move(description)));
    };
    ASSERT_TRUE(run_steps({
        {"the opener's page", [&] { return host.reported("page", "index"); },
         [&] {
             ASSERT_TRUE(window("main"));
             // Opens the popup from script in the page, so it goes through the same new-window
             // handler as a page's own call.
             window("main")->eval("window.open('" + hosted.url() + "')");
         }},
        {"the popup's call", [&] { return host.reported("page", "hosted-popup"); },
         [&] {
             ASSERT_TRUE(window("main"));
             // The opener calls again after the popup has called, to show that the popup's
             // messages did not take over the opener's.
             window("main")->eval("window.__VARA__.invoke('report',{page:'opener-again'})");
         }},
        {"the opener's call", [&] { return host.reported("page", "opener-again"); },
         [&] {
             EXPECT_EQ(window("popup")->url(), hosted.url());
             ASSERT_TRUE(window("main"));
             // Closing only asks; the window disappears later in the loop, so the next step waits
             // for it.
             window("main")->close();
         }},
        {"the opener gone", [&] { return !window("main"); },
         [&] {
             ASSERT_TRUE(window("popup"));
             // With the opener destroyed, this call works only if the popup receives its bridge
             // messages without it.
             window("popup")->eval("window.__VARA__.invoke('report',{page:'popup-alone'})");
         }},
        {"the popup's call on its own", [&] { return host.reported("page", "popup-alone"); }},
    }));
    std::vector<std::pair<std::string, bool>> callers;
    for (const Invocation& call : host.invocations)
        callers.emplace_back(call.caller.window, call.caller.local);
    // The calls in order: opener, popup, opener, popup alone. The popup is not local because its
    // page comes over HTTP, even though a local page opened it.
    EXPECT_EQ(callers, (std::vector<std::pair<std::string, bool>>{
                           {"main", true}, {"popup", false}, {"main", true}, {"popup", false}}));
    // Closing the opener neither closes nor destroys the popup, which would add entries here.
    EXPECT_EQ(host.lifecycle, (std::vector<std::string>{"close-requested:main", "destroyed:main"}));
}

TEST_F(GtkRuntimeTest, APageWhoseScriptComesLateStillReachesTheHost) {
    // The document commits with its first part, long enough for the engine to look at (512 bytes);
    // its root element, and the bridge with it, come a second later.
    HostedPage hosted("<!doctype html><!-- " + std::string(1024, '.') + " -->",
                      "<script>window.__VARA__.invoke('report',{page:'late'});</script>");
    host.started = [&] {
        // This local variable hides the fixture's window() inside the lambda.
        auto window = page_window("hosted", "");
        window.config.url = fw::WindowUrl::external(hosted.url());
        ASSERT_OK(rt->create_window(std::move(window)));
    };
    ASSERT_TRUE(
        run_steps({{"the late script's call", [&] { return host.reported("page", "late"); }}}));
}

// Permissions are decided by the top document that committed: a page that has started to leave for
// the application's host is still judged as itself, and a frame is judged by its top document. The
// application lives on 127.0.0.1, the foreign host on 127.0.0.2.
TEST_F(GtkRuntimeTest, PermissionsFollowTheCommittedTopDocument) {
    // One page with two roles: on top it only reports that it is there; inside a frame it asks for
    // the devices and posts "granted" or the error's name to its parent.
    HostedPage foreign(
        "<!doctype html><script>"
        "if(window.top===window)window.__VARA__.invoke('report',{page:'foreign'});"
        "else navigator.mediaDevices.getUserMedia({audio:true,video:true})"
        ".then(()=>parent.postMessage('granted','*'),e=>parent.postMessage(e.name,'*'));</script>",
        {}, "127.0.0.2");
    // The page asks for the devices itself and, once granted, adds a frame with the foreign page,
    // delegating camera and microphone to it. The frame's message comes back as "frame_media", so
    // both results reach the host through the top page.
    HostedPage app(
        "<!doctype html><script>const report=m=>window.__VARA__.invoke('report',m);"
        "addEventListener('message',e=>report({frame_media:e.data}));"
        "navigator.mediaDevices.getUserMedia({audio:true,video:true}).then(()=>{report({media:'"
        "granted'});"
        "document.body.insertAdjacentHTML('beforeend',\"<iframe allow='camera;microphone' src='" +
        foreign.url() + "'></iframe>\")},e=>report({media:'refused',name:e.name}));</script>");
    // Pairs the address the handler was given with the one the window showed at that moment; the
    // test is about the two being different.
    struct Asked {
        std::string page_url, window_url;
        bool operator==(const Asked&) const = default;
    };
    std::vector<Asked> asked;
    host.started = [&] {
        auto description = page_window("main", "");
        description.config.url = fw::WindowUrl::external(foreign.url());
        description.config.mock_capture_devices = true;
        // The rule of a hosted application: its own pages get camera and microphone, others
        // nothing.
        description.on_permission = [&](const std::string& page_url, fw::PermissionKind kind) {
            const fw::BackendWindow* main = window("main");
            asked.push_back({page_url, main ? main->url() : ""});
            // The slash after the origin matters: without it, an origin on port 4000 would also
            // match an address on port 40001.
            if (!page_url.starts_with(app.origin() + "/")) return fw::PermissionAnswer::Deny;
            const bool media =
                kind == fw::PermissionKind::Microphone || kind == fw::PermissionKind::Camera;
            return media ? fw::PermissionAnswer::Allow : fw::PermissionAnswer::Default;
        };
        ASSERT_OK(rt->create_window(std::move(description)));
    };
    // The foreign page's request reaches the window while a navigation to the application starts:
    // the hook runs inside the engine's signal, before the window's handler answers it.
    struct Race {
        // Handed to the signal hook as a plain pointer, so it has to live until run_steps returns.
        fw::Runtime* rt;
        std::string target;
    } race{rt.get(), app.url()};
    // Emission hooks run for the signal on any web view. Returning FALSE removes the hook after
    // its first call, so the application's own requests later do not start another navigation.
    auto start_navigation = [](GSignalInvocationHint*, guint, const GValue*,
                               gpointer data) -> gboolean {
        auto* r = static_cast<Race*>(data);
        if (fw::BackendWindow* main = r->rt->find_window("main")) main->navigate(r->target);
        return FALSE;  // once
    };
    ASSERT_TRUE(run_steps({
        {"the foreign page", [&] { return host.reported("page", "foreign"); },
         [&] {
             // Installed only after the foreign page has reported, so that the next permission
             // request is the one evaluated just below.
             g_signal_add_emission_hook(g_signal_lookup("permission-request", WEBKIT_TYPE_WEB_VIEW),
                                        0, start_navigation, &race, nullptr);
             ASSERT_TRUE(window("main"));
             window("main")->eval("navigator.mediaDevices.getUserMedia({audio:true,video:true})");
         }},
        {"the application's page and its frame",
         [&] {
             // Waits for the frame's result too, since the frame is added only after the page's
             // own request has been granted.
             return host.report_with("media").has_value() &&
                    host.report_with("frame_media").has_value();
         }},
    }));
    EXPECT_EQ(*host.report_with("media"), (Json{{"media", "granted"}}));
    EXPECT_EQ(*host.report_with("frame_media"), (Json{{"frame_media", "granted"}}));
    // Microphone and camera are asked apart; the foreign page was judged as itself although the
    // window's address already was the application's.
    const Asked leaving{foreign.url(), app.url()}, own{app.url(), app.url()};
    // Six questions: two for the foreign page, two for the application's page and two for the
    // frame. In the first pair the window already shows the application's address but the page is
    // still the foreign one. The frame's pair carries the top page's address although its content
    // comes from the foreign host.
    EXPECT_EQ(asked, (std::vector<Asked>{leaving, leaving, own, own, own, own}));
}

// ---- event loop ----

TEST_F(GtkRuntimeTest, DispatchFromAnotherThreadRunsOnTheMainThread) {
    std::atomic<bool> ran{false};
    // Both start with the value that fails the test, so a task or thread that never ran cannot
    // pass. The same goes for the initial error in "queued".
    bool ran_on_main = false, worker_is_main = true;
    fw::Result<void> queued = fw::error("not called");
    std::thread worker;
    host.started = [&] {
        // Started from loop_started, so the loop is already running when the other thread queues
        // its task.
        worker = std::thread([&] {
            worker_is_main = rt->is_main_thread();
            queued = rt->dispatch([&] {
                ran_on_main = rt->is_main_thread();
                ran = true;
            });
        });
    };
    const auto result = run_steps({{"the task", [&] { return ran.load(); }}});
    // Joined before any ASSERT can return: destroying a joinable thread ends the program. The join
    // also makes it valid to read "queued", which the thread writes after the task may already
    // have run.
    if (worker.joinable()) worker.join();
    ASSERT_TRUE(result);
    EXPECT_TRUE(queued.ok()) << queued.error();
    EXPECT_TRUE(ran_on_main);
    EXPECT_FALSE(worker_is_main);
    EXPECT_TRUE(rt->is_main_thread());
    // After the run a task would never be carried out, so dispatch refuses it instead of accepting
    // it silently.
    EXPECT_EQ(rt->dispatch([] {}).error(), "the event loop has ended");
}

TEST_F(GtkRuntimeTest, TasksStillQueuedWhenTheBackendGoesAreDropped) {
    bool ran = false;
    // Queued before any loop has run; it is accepted and waits.
    ASSERT_TRUE(rt->dispatch([&] { ran = true; }).ok());
    rt.reset();
    // Empties the default main context without blocking. A source left behind by the destroyed
    // runtime would run here and set the flag.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(ran);
}

TEST_F(GtkRuntimeTest, CloseRequestGoesThroughTheLoopAndTheLastWindowEndsIt) {
    // The exit request has to be granted here, because no step calls quit() and the loop should
    // end on its own.
    host.allow_exit = true;
    bool present_after_close = false;
    host.started = [&] { ASSERT_OK(rt->create_window(page_window("main", "index.html"))); };
    ASSERT_TRUE(run_steps({{"the page", [&] { return host.reported("page", "index"); },
                            [&] {
                                ASSERT_TRUE(window("main"));
                                window("main")->close();
                                // Looked up right after close() in the same callback: the window
                                // must still be there, since the request is handled by a later
                                // turn of the loop. Code that calls close() may therefore go on
                                // using the window until it returns to the loop.
                                present_after_close = window("main") != nullptr;
                            }}},
                          WhenDone::KeepRunning));
    EXPECT_TRUE(present_after_close);
    // The window is asked, then destroyed, and only the loss of the last one leads to the exit
    // request.
    EXPECT_EQ(host.lifecycle, (std::vector<std::string>{"close-requested:main", "destroyed:main",
                                                        "exit-requested"}));
    EXPECT_EQ(window("main"), nullptr);
    EXPECT_EQ(ended_with, fw::ExitReason::Requested);
}

// The signals that end a desktop session take every window through its close request and end the
// loop through the exit request, even one that is not granted, and say why the loop ended.
class GtkSessionEndTest : public GtkRuntimeTest, public testing::WithParamInterface<int> {};

TEST_P(GtkSessionEndTest, SignalClosesEveryWindowAndEndsTheLoop) {
    host.allow_exit = false;
    host.started = [&] {
        ASSERT_OK(rt->create_window(page_window("main", "index.html")));
        ASSERT_OK(rt->create_window(page_window("popup", "index.html")));
    };
    // Both windows show the same page, so the reports are counted; a single check could pass with
    // one window still loading.
    const auto pages = [&] {
        return std::count_if(host.reports.begin(), host.reports.end(),
                             [](const Json& r) { return r.value("page", "") == "index"; }) == 2;
    };
    // The signal is raised from inside the loop, once both pages are up. The second step can never
    // be ready, so run_steps fails on purpose, and its message tells an ended loop from one that
    // ran into the deadline.
    const auto result = run_steps({{"both pages", pages, [&] { raise(GetParam()); }},
                                   {"nothing: the signal ends the loop", [] { return false; }}},
                                  WhenDone::KeepRunning);
    EXPECT_FALSE(result);
    EXPECT_EQ(std::string(result.message()),
              "loop ended before: nothing: the signal ends the loop");
    // Every window gets its close request before the first is destroyed. The exit request is
    // recorded last, and the loop ends although the host answers false.
    EXPECT_EQ(host.lifecycle,
              (std::vector<std::string>{"close-requested:main", "close-requested:popup",
                                        "destroyed:main", "destroyed:popup", "exit-requested"}));
    EXPECT_TRUE(rt->window_labels().empty());
    EXPECT_EQ(ended_with, fw::ExitReason::SessionEnded);
}

// sigabbrev_np is a glibc function that returns the signal's name without the prefix, such as
// "TERM", which is usable as a test name.
INSTANTIATE_TEST_SUITE_P(Signals, GtkSessionEndTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// ---- geometry ----

GtkWindow* toplevel_titled(const std::string& title) {
    GtkWindow* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next) {
        const char* t_title = gtk_window_get_title(GTK_WINDOW(t->data));
        // A window may have no title, and comparing a std::string with a null pointer is
        // undefined, so the check comes first.
        if (t_title && title == t_title) found = GTK_WINDOW(t->data);
    }
    // Frees only the list; the windows in it belong to GTK.
    g_list_free(toplevels);
    return found;
}

// The size a shown window gives its content on screen (its one child holds the web view), as
// against the size the backend was asked for.
std::optional<std::pair<int, int>> shown_content_size(const std::string& title) {
    GtkWindow* window = toplevel_titled(title);
    // Before it is mapped a window has no meaningful allocation, so it counts as having no size
    // yet.
    if (!window || !gtk_widget_get_mapped(GTK_WIDGET(window))) return std::nullopt;
    GtkAllocation allocation{};
    gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(window)), &allocation);
    return std::pair{allocation.width, allocation.height};
}

TEST_F(GtkRuntimeTest, InnerSizeFollowsRequestsWithinMinimumAndMaximum) {
    host.started = [&] {
        auto description = page_window("main", "plain.html");
        // The title is how the GTK helpers find this window; the label is known to the backend
        // only.
        description.config.title = "sizes";
        description.config.width = 640;
        description.config.height = 480;
        description.config.min_width = 600;
        description.config.min_height = 400;
        description.config.max_width = 700;
        description.config.max_height = 500;
        ASSERT_OK(rt->create_window(std::move(description)));
    };
    const auto size_is = [&](std::uint32_t w, std::uint32_t h) {
        // The values are captured by copy because the returned condition runs long after the
        // parameters are gone. It wants the size the backend reports and the size GTK allocated to
        // agree.
        return [this, w, h] {
            auto g = geometry("main");
            return g && g->visible && g->width == w && g->height == h &&
                   shown_content_size("sizes") == std::pair{int(w), int(h)};
        };
    };
    const auto result = run_steps({
        {"640x480 at start", size_is(640, 480),
         [&] {
             ASSERT_TRUE(window("main"));
             // Below the minimum in both directions, so 300 by 200 becomes 600 by 400.
             window("main")->set_inner_size(300, 200);
         }},
        {"the minimum 600x400", size_is(600, 400),
         [&] {
             ASSERT_TRUE(window("main"));
             // Above the maximum in both directions, so 1000 by 900 becomes 700 by 500.
             window("main")->set_inner_size(1000, 900);
         }},
        {"the maximum 700x500", size_is(700, 500),
         [&] {
             ASSERT_TRUE(window("main"));
             // Inside both limits, so it is taken as it is. This also shows that the clamped
             // requests before it left no lasting limit.
             window("main")->set_inner_size(650, 450);
         }},
        {"650x450", size_is(650, 450)},
    });
    auto g = geometry("main");
    ASSERT_TRUE(g);
    EXPECT_TRUE(result) << "last size " << g->width << "x" << g->height;
    EXPECT_FALSE(geometry("gone"));
}

// ---- menu ----

void collect_widgets(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    out.push_back(widget);
    if (GTK_IS_MENU_ITEM(widget))
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
            collect_widgets(submenu, out);
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c; c = c->next) collect_widgets(GTK_WIDGET(c->data), out);
        // gtk_container_get_children returns a new list whose widgets stay with the container, so
        // only the list is freed.
        g_list_free(children);
    }
}

// Empty when no window has the title, so the searches built on it find nothing instead of failing.
std::vector<GtkWidget*> widgets_of(const std::string& title) {
    std::vector<GtkWidget*> out;
    if (GtkWindow* window = toplevel_titled(title)) collect_widgets(GTK_WIDGET(window), out);
    return out;
}

GtkMenuItem* menu_item_labelled(const std::string& title, const std::string& text) {
    for (GtkWidget* w : widgets_of(title))
        if (GTK_IS_MENU_ITEM(w) && gtk_menu_item_get_label(GTK_MENU_ITEM(w)) &&
            text == gtk_menu_item_get_label(GTK_MENU_ITEM(w)))
            return GTK_MENU_ITEM(w);
    return nullptr;
}

// Counts the bars so that a replaced menu which left its old bar behind is noticed.
int menu_bars_of(const std::string& title) {
    int n = 0;
    for (GtkWidget* w : widgets_of(title)) n += GTK_IS_MENU_BAR(w) ? 1 : 0;
    return n;
}

fw::Menu view_menu(std::vector<fw::MenuItem> items) {
    return fw::Menu{{fw::Submenu{"View", std::move(items)}}};
}

TEST_F(GtkRuntimeTest, MenuItemsReachTheHostByActivationAndAccelerator) {
    const std::string title = "Menu test";
    host.started = [&] {
        auto description = page_window("main", "plain.html");
        description.config.title = title;
        description.config.width = 640;
        description.config.height = 480;
        ASSERT_OK(rt->create_window(std::move(description)));
        // The menu is set after the window exists, so it has to be added to a window that is
        // already there.
        rt->set_menu(view_menu({fw::CustomItem{"home", "Home", true, "CmdOrCtrl+Shift+H"},
                                fw::CustomItem{"reload", "Reload", true, "CmdOrCtrl+R"},
                                fw::CustomItem{"broken", "Broken", true, "CmdOrCtrl+Nonsense"},
                                fw::Predefined{fw::PredefinedItem::Separator, {}},
                                fw::Predefined{fw::PredefinedItem::Fullscreen, {}}}));
    };
    // Filled by the first step's condition and kept outside it, so the lambdas can refer to it
    // during the run.
    int window_height = 0;
    const auto result = run_steps({
        {"the web view keeps 640x480 under the bar",
         [&] {
             auto g = geometry("main");
             GtkWindow* window = toplevel_titled(title);
             // The backend's size means the web view alone, so it must still be 640 by 480 with a
             // bar above it.
             if (!g || !g->visible || !window || g->width != 640 || g->height != 480) return false;
             int w = 0;
             gtk_window_get_size(window, &w, &window_height);
             // The whole window has to be taller than the web view, which shows that the bar got
             // room of its own and did not take it from the page.
             return window_height > 480;
         },
         [&] { gtk_menu_item_activate(menu_item_labelled(title, "Home")); }},
        {"the activated item", [&] { return host.menu_ids == std::vector<std::string>{"home"}; },
         [&] {
             // Activates the accelerator through the window's accel groups, as a key press would,
             // but without needing keyboard focus on the test display.
             EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(toplevel_titled(title)), GDK_KEY_r,
                                                   GDK_CONTROL_MASK));
             // The item whose accelerator does not parse has none.
             EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(toplevel_titled(title)), GDK_KEY_n,
                                                    GDK_CONTROL_MASK));
         }},
        {"the accelerator",
         [&] {
             return host.menu_ids == std::vector<std::string>{"home", "reload"};
         },
         [&] {
             // Replaces the whole menu while the window is open; the old items and their bar have
             // to go.
             rt->set_menu(view_menu({fw::CustomItem{"other", "Other", true, ""}}));
         }},
        {"the replaced bar", [&] { return menu_item_labelled(title, "Other") != nullptr; }},
    });
    EXPECT_TRUE(result) << "menu ids: " << testing::PrintToString(host.menu_ids);
    // Checked after the loop, when the new bar is known to be in place: the old item is gone and
    // exactly one bar is left.
    EXPECT_EQ(menu_item_labelled(title, "Home"), nullptr);
    EXPECT_EQ(menu_bars_of(title), 1);
}

GtkAboutDialog* about_dialog() {
    GtkAboutDialog* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next)
        if (GTK_IS_ABOUT_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data)))
            found = GTK_ABOUT_DIALOG(t->data);
    g_list_free(toplevels);
    return found;
}

TEST_F(GtkRuntimeTest, PredefinedItemsLeaveNoneThatDoesNothingOrHidesTheWindowForGood) {
    const std::string title = "Predefined items";
    using fw::PredefinedItem;
    host.started = [&] {
        auto description = page_window("main", "plain.html");
        description.config.title = title;
        ASSERT_OK(rt->create_window(std::move(description)));
        std::vector<fw::MenuItem> items;
        // Seven kinds are asked for and five are expected to appear: HideOthers and ShowAll have
        // no counterpart here.
        for (PredefinedItem kind :
             {PredefinedItem::About, PredefinedItem::Hide, PredefinedItem::HideOthers,
              PredefinedItem::ShowAll, PredefinedItem::Copy, PredefinedItem::Fullscreen,
              PredefinedItem::Quit})
            items.push_back(fw::Predefined{kind, {}});
        rt->set_menu(fw::Menu{{fw::Submenu{"App", items}}});
    };
    // Looks the window up at each use instead of keeping a pointer across steps.
    const auto window = [&] { return G_OBJECT(toplevel_titled(title)); };
    const auto result = run_steps({
        {"the window", [&] { return geometry("main") && geometry("main")->visible; },
         [&] {
             // Hiding other applications means nothing here: those items are left out.
             std::vector<std::string> labels;
             for (GtkWidget* w : widgets_of(title))
                 if (GTK_IS_MENU_ITEM(w) && !GTK_IS_MENU_BAR(gtk_widget_get_parent(w)))
                     labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(w)));
             EXPECT_EQ(labels, (std::vector<std::string>{"_About", "_Hide", "_Copy",
                                                         "Toggle _Full Screen", "_Quit"}));

             // Copy shows its key but leaves it to the page; F11 and Ctrl+Q are the window's.
             guint key = 0;
             GdkModifierType mods{};
             GtkWidget* copy = GTK_WIDGET(menu_item_labelled(title, "_Copy"));
             // Reads the key that the item displays. It is separate from the accel group that acts
             // on keys, which is why the item can show Ctrl+C while activating it below finds
             // nothing.
             gtk_accel_label_get_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(copy))), &key,
                                       &mods);
             EXPECT_EQ(key, guint(GDK_KEY_c));
             EXPECT_EQ(mods, GDK_CONTROL_MASK);
             EXPECT_FALSE(gtk_accel_groups_activate(window(), GDK_KEY_c, GDK_CONTROL_MASK));
             EXPECT_TRUE(gtk_accel_groups_activate(window(), GDK_KEY_F11, GdkModifierType(0)));
             // This asks the host to exit. The host refuses by default, so the loop goes on and
             // the remaining checks can run.
             EXPECT_TRUE(gtk_accel_groups_activate(window(), GDK_KEY_q, GDK_CONTROL_MASK));

             // Hide minimizes: the window stays on the desktop.
             gtk_menu_item_activate(menu_item_labelled(title, "_Hide"));
             // A hidden window would have no taskbar entry to bring it back, so after Hide it must
             // still count as visible.
             EXPECT_TRUE(geometry("main")->visible);
             gtk_menu_item_activate(menu_item_labelled(title, "_About"));
         }},
        {"the about box, with the edition's name and version",
         [&] { return about_dialog() != nullptr; },
         [&] {
             // These are the product name and version from test_context, so the dialog takes them
             // from the configuration.
             EXPECT_STREQ(gtk_about_dialog_get_program_name(about_dialog()), "Backend test");
             EXPECT_STREQ(gtk_about_dialog_get_version(about_dialog()), "1.2.3");
             gtk_widget_destroy(GTK_WIDGET(about_dialog()));
         }},
    });
    EXPECT_TRUE(result);
    // The single entry comes from Ctrl+Q. The quit() at the end of the steps adds none, and the
    // window received no close request.
    EXPECT_EQ(host.lifecycle, std::vector<std::string>{"exit-requested"});
}

}  // namespace
