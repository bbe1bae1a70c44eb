#pragma once

// A windowless stand-in for the GTK backend: it keeps the windows it was asked to build, records
// what was done to them and runs queued tasks when told to. For tests of the framework and of the
// shell's handlers.

#include <deque>
#include <map>
#include <set>
#include <thread>

#include "framework/runtime.h"

namespace test_support {

struct FakeWindow {
    fw::WindowDescription description;
    std::vector<std::string> navigations;
    std::vector<std::string> scripts_run;
    std::string current_url;
    bool close_requested = false;
    fw::WindowGeometry geometry;
    std::vector<std::string> geometry_calls;  // "position 10,20", "size 800x600", "maximized 1", ...
    std::vector<fw::Notice> notices;  // in the order shown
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

    fw::Result<void> create_window(fw::WindowDescription description) override {
        if (fail_next_create) {
            std::string text = *fail_next_create;
            fail_next_create.reset();
            return fw::error(text);
        }
        const std::string label = description.config.label;
        created.push_back(label);
        FakeWindow window;
        if (description.config.url.kind == fw::WindowUrl::Kind::External) window.current_url = description.config.url.value;
        window.description = std::move(description);
        windows.emplace(label, std::move(window));
        return fw::ok();
    }
    std::vector<std::string> window_labels() const override {
        std::vector<std::string> out;
        for (const auto& [label, w] : windows) out.push_back(label);
        return out;
    }
    bool has_window(std::string_view label) const override { return windows.find(label) != windows.end(); }

    fw::Result<std::string> url(std::string_view label) const override {
        auto it = windows.find(label);
        if (it == windows.end()) return fw::error("window not found");
        return it->second.current_url;
    }
    fw::Result<void> navigate(std::string_view label, const std::string& url) override {
        FW_TRY(find(label));
        auto& w = windows.find(label)->second;
        w.navigations.push_back(url);
        w.current_url = url;
        return fw::ok();
    }
    fw::Result<void> eval(std::string_view label, const std::string& script) override {
        FW_TRY(find(label));
        windows.find(label)->second.scripts_run.push_back(script);
        return fw::ok();
    }
    fw::Result<void> close(std::string_view label) override {
        FW_TRY(find(label));
        windows.find(label)->second.close_requested = true;
        return fw::ok();
    }
    fw::Result<fw::WindowGeometry> geometry(std::string_view label) const override {
        auto it = windows.find(label);
        if (it == windows.end()) return fw::error("window not found");
        return it->second.geometry;
    }
    fw::Result<void> set_position(std::string_view label, std::int32_t x, std::int32_t y) override {
        return record(label, "position " + std::to_string(x) + "," + std::to_string(y));
    }
    fw::Result<void> set_inner_size(std::string_view label, std::uint32_t w, std::uint32_t h) override {
        return record(label, "size " + std::to_string(w) + "x" + std::to_string(h));
    }
    fw::Result<void> set_maximized(std::string_view label, bool on) override {
        return record(label, "maximized " + std::to_string(on));
    }
    fw::Result<void> set_fullscreen(std::string_view label, bool on) override {
        return record(label, "fullscreen " + std::to_string(on));
    }
    fw::Result<void> set_decorated(std::string_view label, bool on) override {
        return record(label, "decorated " + std::to_string(on));
    }
    std::vector<std::string> brought_forward;  // labels, in call order
    fw::Result<void> show_and_focus(std::string_view label) override {
        FW_TRY(record(label, "show"));
        brought_forward.emplace_back(label);
        return fw::ok();
    }
    std::vector<std::string> activation_tokens;  // one per activate(), in call order
    fw::Result<void> activate(std::string_view label, const std::string& activation_token) override {
        activation_tokens.push_back(activation_token);
        return show_and_focus(label);
    }
    fw::Result<void> show_notice(std::string_view label, fw::Notice notice) override {
        FW_TRY(find(label));
        windows.find(label)->second.notices.push_back(std::move(notice));
        return fw::ok();
    }
    std::vector<fw::MonitorRect> monitors() const override { return {fw::MonitorRect{0, 0, 1920, 1080}}; }

    fw::Result<void> set_menu(const fw::Menu& m) override {
        menu = m;
        return fw::ok();
    }
    fw::Result<void> call_back(const fw::Caller& page, std::uint64_t callback, const fw::Json& payload) override {
        FW_TRY(find(page.window));
        if (gone_pages.contains({page.window, page.page})) return fw::error("the page has gone");
        called_back.emplace_back(page.window, callback, payload);
        return fw::ok();
    }

    bool is_main_thread() const override { return std::this_thread::get_id() == main_thread; }
    fw::Result<void> dispatch(std::function<void()> task) override {
        if (loop_ended) return fw::error("the event loop has ended");
        queued.push_back(std::move(task));
        return fw::ok();
    }
    std::vector<std::pair<int, std::function<void()>>> fd_watches;
    fw::Result<void> watch_readable(int fd, std::function<void()> on_readable) override {
        fd_watches.emplace_back(fd, std::move(on_readable));
        return fw::ok();
    }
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

    void run(fw::RuntimeHost& h) override {
        host = &h;
        h.loop_started();
        if (during_loop) during_loop(h);
        loop_ended = true;
    }
    void quit() override { loop_ended = true; }

    // Closes a window as the event loop would after a close request.
    void destroy(std::string_view label) { windows.erase(windows.find(label)); }

private:
    fw::Result<void> record(std::string_view label, std::string call) {
        auto it = windows.find(label);
        if (it == windows.end()) return fw::error("window not found");
        it->second.geometry_calls.push_back(std::move(call));
        return fw::ok();
    }
    fw::Result<void> find(std::string_view label) const {
        if (!has_window(label)) return fw::error("window not found");
        return fw::ok();
    }
};

// A runtime factory for fw::Builder that makes a FakeRuntime and tells the test where it is.
inline fw::RuntimeFactory fake_runtime(FakeRuntime*& out) {
    return [&out](const fw::Context&) -> fw::Result<std::unique_ptr<fw::Runtime>> {
        auto runtime = std::make_unique<FakeRuntime>();
        out = runtime.get();
        return std::unique_ptr<fw::Runtime>(std::move(runtime));
    };
}

}  // namespace test_support
