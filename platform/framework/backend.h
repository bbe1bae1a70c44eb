#pragma once

// What a windowing backend implements for the framework: its windows (BackendWindow) and the rest
// of the system that is not a window's (Runtime). The framework and the backends include this; the
// shell uses app.h. Every operation runs on the main thread (the thread that calls Runtime::run),
// except those that say otherwise.

#include <cstdint>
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
#include "window.h"
#include "window_facts.h"

namespace fw {

// What the backend reports to the framework. Called on the main thread.
class RuntimeHost {
  public:
    virtual ~RuntimeHost() = default;
    // The event loop has started: the framework creates windows and runs the setup step.
    virtual void loop_started() = 0;
    // Destroyed is a window's last event: find_window no longer finds it, and it goes right after.
    virtual void window_event(BackendWindow& window, const WindowEvent& event) = 0;
    // A window was built; services restore state and start following it.
    virtual void window_created(BackendWindow& window) = 0;
    virtual void menu_event(const std::string& id) = 0;
    // The last window has closed, or Quit was chosen. The framework answers whether the loop may
    // end; with ExitReason::SessionEnded the backend ends it whatever the answer.
    virtual bool exit_requested(ExitReason reason) = 0;
    // A page called the bridge. `reply` takes the answer or the rejection text, now or later.
    virtual void invoke(const Caller& caller, const std::string& command, const Json& args,
                        Reply reply) = 0;
};

// One toplevel window with one web view. The runtime owns it from create_window until the window
// has gone (its Destroyed event); nobody keeps a pointer to it across a turn of the loop.
class BackendWindow {
  public:
    virtual ~BackendWindow() = default;

    virtual const std::string& label() const = 0;

    // ---- the page ----

    // The address of the page shown now, as the engine has it; empty before the first commit.
    virtual std::string url() const = 0;
    virtual void navigate(const std::string& url) = 0;
    // Runs the script in the top document; its result is not awaited.
    virtual void eval(const std::string& script) = 0;
    // Calls the function that document `page` of this window passed as callback `callback` in an
    // earlier bridge call. Fails when that document has gone (the window navigated since).
    virtual Result<void> call_back(std::uint64_t page, std::uint64_t callback,
                                   const Json& payload) = 0;
    // Opens or closes the engine's inspector; fails where the build has none.
    virtual Result<void> toggle_devtools() = 0;
    // Goes back in the history to the nearest earlier page whose address satisfies `wanted`; false
    // when there is none, and the window stays where it is. Fails where the engine does not show
    // its history.
    virtual Result<bool> go_back_to(const std::function<bool(const std::string& url)>& wanted) = 0;

    // ---- the window ----

    // Asks the window to close, as its title-bar button does: CloseRequested is reported, then the
    // window goes within the event loop.
    virtual void close() = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual WindowGeometry geometry() const = 0;
    virtual WindowFacts facts() const = 0;
    // The index in Runtime::monitors() of the monitor that holds most of the window; none while it
    // is not on screen.
    virtual std::optional<std::size_t> monitor() const = 0;
    virtual void set_position(std::int32_t x, std::int32_t y) = 0;
    // The client area below the menu bar, in physical pixels.
    virtual void set_inner_size(std::uint32_t width, std::uint32_t height) = 0;
    virtual void set_maximized(bool on) = 0;
    virtual void toggle_maximized() = 0;
    virtual void set_fullscreen(bool on) = 0;
    virtual void set_decorated(bool on) = 0;
    // Shows the window, and focuses it when its configuration says so. While the application sets
    // up (before loop_started returns), the window is shown once it has finished.
    virtual void show_and_focus() = 0;
    // show_and_focus on behalf of a launch that the desktop gave `activation_token` (an XDG
    // activation token or a startup notification id; empty when there is none), so that the
    // desktop's focus-stealing prevention lets it come to the front.
    virtual void activate(const std::string& activation_token) = 0;
    // Lets the user move the window with the pointer whose button is down; fails when no button is.
    virtual Result<void> start_dragging() = 0;
    // Shows the notice in a bar over the page; one under the same id replaces it.
    virtual Result<void> show_notice(Notice notice) = 0;
    // Takes away the bar that shows the notice `id`, if one does; its handlers do not run.
    virtual void dismiss_notice(const std::string& id) = 0;

    // ---- menus ----

    // The window's own page menu, after the application's menus (Runtime::set_menu) and in place
    // of the application's page menu (Runtime::set_page_menu). None removes it.
    virtual void set_page_menu(std::optional<PageMenu> menu, PageMenuActivated activated) = 0;
    // Shows the menu at `at` (logical pixels within the client area), else at the pointer.
    virtual Result<void> popup_page_menu(const PageMenu& menu, std::optional<Position> at,
                                         PageMenuActivated activated) = 0;
};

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

// Something the event loop can wait on: a file descriptor on POSIX systems, a waitable HANDLE
// (an event object, a pipe's overlapped event) on Windows.
using Waitable = std::intptr_t;

class Runtime {
  public:
    virtual ~Runtime() = default;

    // ---- the event loop ----

    // Runs the event loop on the calling thread, which becomes the main thread, until quit() or the
    // end of the session; reports to `host`. Returns why it ended.
    virtual ExitReason run(RuntimeHost& host) = 0;
    // Ends the event loop; any thread.
    virtual void quit() = 0;
    // Any thread.
    virtual bool is_main_thread() const = 0;
    // Queues a task to the event loop from any thread; fails once the loop has ended. Tasks still
    // queued when the runtime goes are dropped.
    virtual Result<void> dispatch(std::function<void()> task) = 0;
    // Calls `on_ready` on the main thread whenever `waitable` is readable (signalled), while the
    // event loop runs.
    virtual Result<void> watch_readable(Waitable waitable, std::function<void()> on_ready) = 0;
    // Calls `on_back` on the main thread each time the system reports the network available after
    // a change, while the event loop runs. Fails where the system has no network monitor.
    virtual Result<void> watch_network(std::function<void()> on_back) = 0;

    // ---- the windows by label ----

    // Builds the window hidden, reports window_created, then starts loading its page and shows it
    // unless it waits for the engine (a page opened by a script). Fails on a label in use.
    virtual Result<BackendWindow*> create_window(WindowDescription description) = 0;
    // The window labelled `label`; null when there is none.
    virtual BackendWindow* find_window(std::string_view label) const = 0;
    // Any thread.
    virtual std::vector<std::string> window_labels() const = 0;

    // ---- the application ----

    // The application's menu bar, in every window. The menus are copied.
    virtual void set_menu(const Menu& menu) = 0;
    // The page's menu for the application, after set_menu's menus in every window that has no page
    // menu of its own. None removes it.
    virtual void set_page_menu(std::optional<PageMenu> menu, PageMenuActivated activated) = 0;
    // In the display's order.
    virtual std::vector<MonitorFacts> monitors() const = 0;
    // In screen coordinates; fails where the display server does not tell it.
    virtual Result<Position> cursor_position() const = 0;
    // Fails with a clear text when the desktop runs no tray.
    virtual Result<std::unique_ptr<TrayIcon>> create_tray_icon(const std::string& id) = 0;
    // Shows the badge beside the application's icon: on the desktop's dock or launcher and on its
    // tray icons. Where the desktop has no way to show it, nothing happens.
    virtual void set_badge(const AppBadge& badge) = 0;
};

using RuntimeFactory = std::function<Result<std::unique_ptr<Runtime>>(const Context& context)>;

}  // namespace fw
