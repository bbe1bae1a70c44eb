#pragma once

// A windowless stand-in for the GTK backend that implements the same backend interface
// (framework/backend.h): it keeps the windows it was asked to build, records what was done to them
// and runs queued tasks when told to. For tests of the framework and of the shell's handlers.

#include <deque>
#include <map>
#include <set>
#include <thread>

#include "framework/backend.h"
#include "framework/unsupported.h"

namespace test_support {

class FakeRuntime;

// A window of the fake runtime: records what was done to it.
class FakeWindow : public fw::BackendWindow {
  public:
    FakeRuntime* runtime = nullptr;
    fw::WindowDescription description;
    std::vector<std::string> navigations;
    std::vector<std::string> scripts_run;
    std::string current_url;
    bool close_requested = false;
    fw::WindowGeometry geometry_now;
    std::vector<std::string>
        geometry_calls;               // "position 10,20", "size 800x600", "maximized 1", ...
    std::vector<fw::Notice> notices;  // in the order shown
    std::vector<std::string> dismissed_notices;  // ids, in call order
    std::string title;
    std::optional<fw::PageMenu> page_menu;

    const std::string& label() const override { return description.config.label; }
    std::string url() const override { return current_url; }
    void navigate(const std::string& url) override {
        navigations.push_back(url);
        current_url = url;
    }
    void eval(const std::string& script) override { scripts_run.push_back(script); }
    inline fw::Result<void> call_back(std::uint64_t page, std::uint64_t callback,
                                      const fw::Json& payload) override;
    fw::Result<void> toggle_devtools() override { return fw::not_supported(); }
    fw::Result<bool> go_back_to(const std::function<bool(const std::string&)>&) override {
        return fw::not_supported();
    }
    void close() override { close_requested = true; }
    void set_title(const std::string& text) override { title = text; }
    fw::WindowGeometry geometry() const override { return geometry_now; }
    fw::WindowFacts facts() const override { return {}; }
    std::optional<std::size_t> monitor() const override { return std::nullopt; }
    void set_position(std::int32_t x, std::int32_t y) override {
        geometry_calls.push_back("position " + std::to_string(x) + "," + std::to_string(y));
    }
    void set_inner_size(std::uint32_t w, std::uint32_t h) override {
        geometry_calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    void set_maximized(bool on) override {
        geometry_calls.push_back("maximized " + std::to_string(on));
    }
    void toggle_maximized() override { geometry_calls.push_back("toggle maximized"); }
    void set_fullscreen(bool on) override {
        geometry_calls.push_back("fullscreen " + std::to_string(on));
    }
    void set_decorated(bool on) override {
        geometry_calls.push_back("decorated " + std::to_string(on));
    }
    inline void show_and_focus() override;
    inline void activate(const std::string& activation_token) override;
    fw::Result<void> start_dragging() override { return fw::not_supported(); }
    fw::Result<void> show_notice(fw::Notice notice) override {
        notices.push_back(std::move(notice));
        return fw::ok();
    }
    void dismiss_notice(const std::string& id) override { dismissed_notices.push_back(id); }
    void set_page_menu(std::optional<fw::PageMenu> menu, fw::PageMenuActivated) override {
        page_menu = std::move(menu);
    }
    fw::Result<void> popup_page_menu(const fw::PageMenu&, std::optional<fw::Position>,
                                     fw::PageMenuActivated) override {
        return fw::not_supported();
    }
};

class FakeRuntime : public fw::Runtime {
  public:
    std::map<std::string, FakeWindow, std::less<>> windows;
    std::vector<std::string> created;  // labels in build order
    std::deque<std::function<void()>> queued;
    // Payloads handed to page callbacks: the page's window label, the callback id, the payload.
    std::vector<std::tuple<std::string, std::uint64_t, fw::Json>> called_back;
    // Pages (window label, page id) that have gone: callbacks to them fail.
    std::set<std::pair<std::string, std::uint64_t>> gone_pages;
    std::thread::id main_thread = std::this_thread::get_id();
    bool loop_ended = false;
    std::optional<std::string> fail_next_create;
    std::optional<fw::Menu> menu;
    std::vector<std::string> brought_forward;    // labels, in call order
    std::vector<std::string> activation_tokens;  // one per activate(), in call order

    fw::Result<fw::BackendWindow*> create_window(fw::WindowDescription description) override {
        if (fail_next_create) {
            std::string text = *fail_next_create;
            fail_next_create.reset();
            return fw::error(text);
        }
        const std::string label = description.config.label;
        created.push_back(label);
        FakeWindow window;
        window.runtime = this;
        if (description.config.url.kind == fw::WindowUrl::Kind::External)
            window.current_url = description.config.url.value;
        window.description = std::move(description);
        return &windows.emplace(label, std::move(window)).first->second;
    }
    fw::BackendWindow* find_window(std::string_view label) const override {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : const_cast<FakeWindow*>(&it->second);
    }
    std::vector<std::string> window_labels() const override {
        std::vector<std::string> out;
        for (const auto& [label, w] : windows) out.push_back(label);
        return out;
    }

    std::vector<fw::MonitorFacts> monitors() const override {
        fw::MonitorFacts monitor;
        monitor.size = {1920, 1080};
        monitor.work_size = {1920, 1080};
        monitor.primary = true;
        return {monitor};
    }
    fw::Result<fw::Position> cursor_position() const override { return fw::not_supported(); }

    void set_menu(const fw::Menu& m) override { menu = m; }
    std::optional<fw::PageMenu> page_menu;
    void set_page_menu(std::optional<fw::PageMenu> m, fw::PageMenuActivated) override {
        page_menu = std::move(m);
    }
    fw::Result<std::unique_ptr<fw::TrayIcon>> create_tray_icon(const std::string&) override {
        return fw::not_supported();
    }
    std::vector<fw::AppBadge> badges;  // in call order
    void set_badge(const fw::AppBadge& badge) override { badges.push_back(badge); }

    bool is_main_thread() const override { return std::this_thread::get_id() == main_thread; }
    fw::Result<void> dispatch(std::function<void()> task) override {
        if (loop_ended) return fw::error("the event loop has ended");
        queued.push_back(std::move(task));
        return fw::ok();
    }
    std::vector<std::pair<fw::Waitable, std::function<void()>>> fd_watches;
    fw::Result<void> watch_readable(fw::Waitable fd, std::function<void()> on_readable) override {
        fd_watches.emplace_back(fd, std::move(on_readable));
        return fw::ok();
    }
    fw::Result<void> watch_network(std::function<void()>) override { return fw::not_supported(); }
    // Runs queued tasks (tests call this on the main thread).
    void run_queued() {
        while (!queued.empty()) {
            auto task = std::move(queued.front());
            queued.pop_front();
            task();
        }
    }

    // What happens while the loop runs: by default setup only, then the loop ends.
    std::function<void(fw::RuntimeHost&)> during_loop;
    fw::RuntimeHost* host = nullptr;
    fw::ExitReason exit_reason = fw::ExitReason::Requested;

    fw::ExitReason run(fw::RuntimeHost& h) override {
        host = &h;
        h.loop_started();
        if (during_loop) during_loop(h);
        loop_ended = true;
        return exit_reason;
    }
    void quit() override { loop_ended = true; }

    // The window labelled `label`, built with nothing but its label when there is none yet.
    FakeWindow& window(const std::string& label) {
        if (!windows.contains(label)) {
            FakeWindow made;
            made.runtime = this;
            made.description.config.label = label;
            windows.emplace(label, std::move(made));
        }
        return windows.find(label)->second;
    }

    // Closes a window as the event loop would after a close request.
    void destroy(std::string_view label) { windows.erase(windows.find(label)); }
};

fw::Result<void> FakeWindow::call_back(std::uint64_t page, std::uint64_t callback,
                                       const fw::Json& payload) {
    if (runtime->gone_pages.contains({label(), page})) return fw::error("the page has gone");
    runtime->called_back.emplace_back(label(), callback, payload);
    return fw::ok();
}

void FakeWindow::show_and_focus() {
    geometry_calls.push_back("show");
    runtime->brought_forward.push_back(label());
}

void FakeWindow::activate(const std::string& activation_token) {
    runtime->activation_tokens.push_back(activation_token);
    show_and_focus();
}

// A runtime factory for fw::Builder that makes a FakeRuntime and tells the test where it is.
inline fw::RuntimeFactory fake_runtime(FakeRuntime*& out) {
    return [&out](const fw::Context&) -> fw::Result<std::unique_ptr<fw::Runtime>> {
        auto runtime = std::make_unique<FakeRuntime>();
        out = runtime.get();
        return std::unique_ptr<fw::Runtime>(std::move(runtime));
    };
}

}  // namespace test_support
