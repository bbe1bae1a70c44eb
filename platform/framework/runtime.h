#pragma once

// The interface between the framework and its windowing backend. Only the framework and the
// backends include this; the shell uses app.h.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_badge.h"
#include "config.h"
#include "events.h"
#include "json.h"
#include "menu.h"
#include "page_call.h"
#include "page_menu.h"
#include "result.h"
#include "unsupported.h"
#include "window.h"
#include "window_facts.h"

namespace fw {

// What the backend reports to the framework. Called on the main thread.
class RuntimeHost {
public:
    virtual ~RuntimeHost() = default;
    // The event loop has started: the framework creates windows and runs the setup step.
    virtual void loop_started() = 0;
    virtual void window_event(const std::string& label, const WindowEvent& event) = 0;
    // A window was built; services restore state and start following it.
    virtual void window_created(const std::string& label) = 0;
    virtual void menu_event(const std::string& id) = 0;
    // The last window has closed. The framework answers whether the loop may end.
    virtual bool exit_requested() = 0;
    // A page called the bridge. `reply` takes the answer or the rejection text, now or later.
    virtual void invoke(const Caller& caller, const std::string& command, const Json& args, Reply reply) = 0;
};

class Runtime {
public:
    virtual ~Runtime() = default;

    virtual Result<void> create_window(WindowDescription description) = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    virtual bool has_window(std::string_view label) const = 0;

    virtual Result<std::string> url(std::string_view label) const = 0;
    virtual Result<void> navigate(std::string_view label, const std::string& url) = 0;
    virtual Result<void> eval(std::string_view label, const std::string& script) = 0;
    virtual Result<void> close(std::string_view label) = 0;

    virtual Result<WindowGeometry> geometry(std::string_view label) const = 0;
    virtual Result<void> set_position(std::string_view label, std::int32_t x, std::int32_t y) = 0;
    virtual Result<void> set_inner_size(std::string_view label, std::uint32_t w, std::uint32_t h) = 0;
    virtual Result<void> set_maximized(std::string_view label, bool on) = 0;
    virtual Result<void> set_fullscreen(std::string_view label, bool on) = 0;
    virtual Result<void> set_decorated(std::string_view label, bool on) = 0;
    virtual Result<void> show_and_focus(std::string_view label) = 0;
    // show_and_focus on behalf of a launch that the desktop gave `activation_token` (may be empty).
    virtual Result<void> activate(std::string_view label, const std::string& /*activation_token*/) {
        return show_and_focus(label);
    }
    virtual std::vector<MonitorRect> monitors() const = 0;
    virtual Result<void> show_notice(std::string_view /*label*/, Notice /*notice*/) { return not_supported(); }
    virtual Result<void> dismiss_notice(std::string_view /*label*/, const std::string& /*id*/) {
        return not_supported();
    }
    virtual Result<void> set_title(std::string_view /*label*/, const std::string& /*title*/) {
        return not_supported();
    }
    virtual Result<bool> go_back_to(std::string_view /*label*/,
                                    const std::function<bool(const std::string&)>& /*wanted*/) {
        return not_supported();
    }
    // Shows the badge beside the application's icon: on the desktop's dock or launcher and on its
    // tray icons. Where the desktop has no way to show it, nothing happens.
    virtual Result<void> set_badge(const AppBadge& /*badge*/) { return not_supported(); }

    virtual Result<void> set_menu(const Menu& menu) = 0;
    // Calls the function that the page passed as callback `callback` in an earlier call, when the
    // page that made the call is still shown; fails when it has gone.
    virtual Result<void> call_back(const Caller& page, std::uint64_t callback, const Json& payload) = 0;

    virtual bool is_main_thread() const = 0;
    // Queues a task to the event loop from any thread; fails once the loop has ended.
    virtual Result<void> dispatch(std::function<void()> task) = 0;
    // Calls `on_readable` on the main thread whenever `fd` has input, while the event loop runs.
    virtual Result<void> watch_readable(int fd, std::function<void()> on_readable) = 0;
    // Calls `on_back` on the main thread each time the system reports the network available after a
    // change, while the event loop runs. Main thread only.
    virtual Result<void> watch_network(std::function<void()> /*on_back*/) { return not_supported(); }

    // Runs the event loop on the calling thread until quit(); reports to `host`.
    virtual void run(RuntimeHost& host) = 0;
    virtual void quit() = 0;
    // Why the last run() ended.
    virtual ExitReason exit_reason() const { return ExitReason::Requested; }

    // ---- what pages may ask of the window system; a backend without it answers "not supported" ----

    virtual Result<WindowFacts> window_facts(std::string_view /*label*/) const { return not_supported(); }
    // In the display's order.
    virtual std::vector<MonitorFacts> monitor_facts() const { return {}; }
    // The index in monitor_facts() of the monitor that holds most of the window; none when off-screen.
    virtual Result<std::optional<std::size_t>> window_monitor(std::string_view /*label*/) const {
        return not_supported();
    }
    virtual Result<Position> cursor_position() const { return not_supported(); }
    virtual Result<void> toggle_maximized(std::string_view /*label*/) { return not_supported(); }
    // Lets the user move the window with the pointer whose button is down.
    virtual Result<void> start_dragging(std::string_view /*label*/) { return not_supported(); }
    virtual Result<void> toggle_devtools(std::string_view /*label*/) { return not_supported(); }

    // Page menus. A window's own menu wins over the application's; both come after the application
    // menu that set_menu() installed, which stays as it is. None removes the menu.
    virtual Result<void> set_page_app_menu(std::optional<PageMenu> /*menu*/, PageMenuActivated /*activated*/) {
        return not_supported();
    }
    virtual Result<void> set_page_window_menu(std::string_view /*label*/, std::optional<PageMenu> /*menu*/,
                                              PageMenuActivated /*activated*/) {
        return not_supported();
    }
    // Shows the menu at `at` (logical pixels within the window's client area), else at the pointer.
    virtual Result<void> popup_page_menu(std::string_view /*label*/, const PageMenu& /*menu*/,
                                         std::optional<Position> /*at*/, PageMenuActivated /*activated*/) {
        return not_supported();
    }

    // An icon of the application in the desktop's tray. Gone with the object.
    class TrayIcon {
    public:
        virtual ~TrayIcon() = default;
        // The tray shows images from files: the icon is written into `folder` first. None clears it.
        virtual Result<void> set_icon(const std::optional<Icon>& icon, const std::string& folder) = 0;
        virtual Result<void> set_menu(std::optional<PageMenu> menu, PageMenuActivated activated) = 0;
        virtual Result<void> set_tooltip(const std::optional<std::string>& text) = 0;
        virtual Result<void> set_title(const std::optional<std::string>& text) = 0;
        virtual Result<void> set_visible(bool visible) = 0;
    };
    // Fails with a clear text when the desktop runs no tray.
    virtual Result<std::unique_ptr<TrayIcon>> create_tray_icon(const std::string& /*id*/) { return not_supported(); }
};

using RuntimeFactory = std::function<Result<std::unique_ptr<Runtime>>(const Context& context)>;

}  // namespace fw
