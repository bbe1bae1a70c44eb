/*
 * Runs an application on the GTK main loop through a list of steps and lets tests call page
 * services on it. A timer polls the current step's condition every 20 ms and runs its action once
 * the condition holds. The loop ends after the last step or when 60 s have passed. Service calls
 * use the handle that run stores, so they belong inside the steps.
 */
#include "harness.h"

#include <gtk/gtk.h>

#include "gtk/gtk_runtime.h"

namespace services_test {

using namespace std::chrono_literals;

fw::WindowConfig window_config(std::string label) {
    fw::WindowConfig config;
    config.label = std::move(label);
    config.url = fw::WindowUrl::external("about:blank");
    config.width = 400;
    config.height = 300;
    return config;
}

testing::AssertionResult ServiceHarness::run(std::vector<fw::WindowConfig> windows,
                                             std::vector<Step> steps) {
    fw::Context context;
    context.config.identifier = "com.vara.page-services-test";
    context.config.product_name = "Page services test";
    context.config.windows = std::move(windows);
    fw::Builder builder(make_gtk_runtime);
    fw::Result<fw::App> built = builder.build(std::move(context));
    if (!built) return testing::AssertionFailure() << built.error();
    app = built->handle();

    // Lives on this stack frame while the timer holds a pointer to it, which works because
    // run_until_exit blocks until the loop has ended.
    struct State {
        fw::AppHandle app;
        std::vector<Step> steps;
        std::size_t index = 0;
        std::chrono::steady_clock::time_point deadline;
        bool timed_out = false;
        bool source_ended = false;
    } state{*app, std::move(steps), 0, std::chrono::steady_clock::now() + 60s};
    const guint source = g_timeout_add(
        20,
        [](gpointer p) -> gboolean {
            auto* s = static_cast<State*>(p);
            // Several steps can pass in one tick. The index moves on before the action runs, and
            // the deadline is looked at afterwards, so a last step that passes late still counts
            // as done.
            while (s->index < s->steps.size() && s->steps[s->index].ready())
                s->steps[s->index++].then();
            const bool late = std::chrono::steady_clock::now() > s->deadline;
            if (s->index == s->steps.size() || late) {
                s->timed_out = late && s->index < s->steps.size();
                s->source_ended = true;
                s->app.exit();
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        &state);
    built->run_until_exit([](const fw::AppHandle&, const fw::RunEvent&) {});
    // If the application exited by another way, the timer is still attached and points at state.
    // If it ended itself, its id is no longer valid to remove.
    if (!state.source_ended) g_source_remove(source);
    if (state.index < state.steps.size()) {
        return testing::AssertionFailure()
               << (state.timed_out ? "timed out waiting for: " : "loop ended before: ")
               << state.steps[state.index].name;
    }
    return testing::AssertionSuccess();
}

fw::Result<fw::Json> ServiceHarness::call(fw::PageService& service, const std::string& operation,
                                          fw::Json args, const std::string& caller) {
    fw::PageCall page_call;
    page_call.caller = fw::Caller{caller, caller, true, true, "vara://localhost/index.html"};
    page_call.operation = operation;
    page_call.args = std::move(args);
    std::optional<fw::Result<fw::Json>> answer;
    service.call(*app, page_call,
                 [&](fw::Result<fw::Json> result) { answer.emplace(std::move(result)); });
    // The callback writes to a local, so only an answer given during service.call counts.
    if (!answer) return fw::error("the service did not answer at once");
    return std::move(*answer);
}

}  // namespace services_test
