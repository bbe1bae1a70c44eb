#pragma once

// Internal to the GTK backend: the runtime, which keeps the event loop, the windows by label and
// what they share, and hands each call for a window on to that window (web_window.h).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "browser_duties.h"
#include "fd_watch.h"
#include "framework/runtime.h"
#include "gobject_ptr.h"
#include "launcher_entry.h"
#include "network_watch.h"
#include "page_bridge.h"
#include "page_menus.h"
#include "page_recovery.h"
#include "render_mode.h"
#include "session_signals.h"
#include "tray_icon.h"
#include "web_sandbox.h"
#include "web_window.h"
#include "zoom_levels.h"

namespace fw::gtk {

class GtkRuntime final : public Runtime {
  public:
    // `icon` is the context's default window icon, decoded.
    GtkRuntime(const Context& context, AccelerationPolicy policy, GObjectPtr<GdkPixbuf> icon);
    ~GtkRuntime() override;

    // ---- windows (gtk_runtime.cpp) ----

    Result<void> create_window(WindowDescription description) override;
    std::vector<std::string> window_labels() const override;
    bool has_window(std::string_view label) const override;
    Result<std::string> url(std::string_view label) const override;
    Result<void> navigate(std::string_view label, const std::string& url) override;
    Result<void> eval(std::string_view label, const std::string& script) override;
    Result<void> close(std::string_view label) override;
    Result<WindowGeometry> geometry(std::string_view label) const override;
    Result<void> set_position(std::string_view label, std::int32_t x, std::int32_t y) override;
    Result<void> set_inner_size(std::string_view label, std::uint32_t w, std::uint32_t h) override;
    Result<void> set_maximized(std::string_view label, bool on) override;
    Result<void> set_fullscreen(std::string_view label, bool on) override;
    Result<void> set_decorated(std::string_view label, bool on) override;
    Result<void> show_and_focus(std::string_view label) override;
    Result<void> show_notice(std::string_view label, Notice notice) override;
    Result<void> activate(std::string_view label, const std::string& activation_token) override;
    std::vector<MonitorRect> monitors() const override;

    // ---- the badge, and the windows' titles, notices and history (runtime_badge.cpp) ----

    Result<void> dismiss_notice(std::string_view label, const std::string& id) override;
    Result<void> set_title(std::string_view label, const std::string& title) override;
    Result<bool> go_back_to(std::string_view label,
                            const std::function<bool(const std::string&)>& wanted) override;
    Result<void> set_badge(const AppBadge& badge) override;

    // ---- menus (gtk_runtime.cpp) and page calls (runtime_bridge.cpp) ----

    Result<void> set_menu(const Menu& menu) override;
    Result<void> set_page_app_menu(std::optional<PageMenu> menu,
                                   PageMenuActivated activated) override;
    Result<void> set_page_window_menu(std::string_view label, std::optional<PageMenu> menu,
                                      PageMenuActivated activated) override;
    Result<void> popup_page_menu(std::string_view label, const PageMenu& menu,
                                 std::optional<Position> at, PageMenuActivated activated) override;
    Result<void> call_back(const Caller& page, std::uint64_t callback,
                           const Json& payload) override;

    // ---- loop (gtk_runtime.cpp) ----

    bool is_main_thread() const override;
    Result<void> dispatch(std::function<void()> task) override;
    Result<void> watch_readable(int fd, std::function<void()> on_readable) override;
    Result<void> watch_network(std::function<void()> on_back) override;
    void run(RuntimeHost& host) override;
    void quit() override;
    ExitReason exit_reason() const override;
    Result<std::unique_ptr<TrayIcon>> create_tray_icon(const std::string& id) override;

    // ---- what pages may ask of windows (gtk_runtime.cpp, window_queries.cpp) ----

    Result<WindowFacts> window_facts(std::string_view label) const override;
    std::vector<MonitorFacts> monitor_facts() const override;
    Result<std::optional<std::size_t>> window_monitor(std::string_view label) const override;
    Result<Position> cursor_position() const override;
    Result<void> toggle_maximized(std::string_view label) override;
    Result<void> start_dragging(std::string_view label) override;
    Result<void> toggle_devtools(std::string_view label) override;

    // ---- what its windows ask of it ----

    WebKitWebContext* web_context() const { return m_web_context.get(); }
    AccelerationPolicy acceleration_policy() const { return m_policy; }
    const Branding& branding() const { return m_branding; }
    ZoomLevels* zoom_levels() const { return m_zoom_levels.get(); }
    PageBridge& bridge() { return *m_bridge; }
    BrowserDuties& browser_duties() { return *m_browser_duties; }

    WebWindow* lookup(std::string_view label) const;
    WebWindow* find_by_view(WebKitWebView* view) const;
    void report(const std::string& label, WindowEventKind kind);
    // While the application sets up, keeps the window's present for when it has finished and says
    // so.
    bool defer_present_until_set_up(const std::string& label);
    // GTK destroys the window labelled `label`: the runtime lets go of it.
    void window_destroyed(std::string label);
    // A page call that reached `holder`'s content manager (runtime_bridge.cpp).
    void receive_page_call(const WebWindow& holder, JSCValue* value,
                           WebKitScriptMessageReply* reply);
    void menu_item_activated(const std::string& label, const MenuItem& item);

  private:
    Result<void> require_main_thread(const char* operation) const;
    Result<WebWindow*> find(const char* operation, std::string_view label) const;
    void rebuild_menu_bar(WebWindow& window);
    void request_exit();
    void end_session();
    static gboolean loop_started_cb(gpointer self);
    // Builds the menu bars and shows the windows that waited for the application's set-up.
    static gboolean set_up_cb(gpointer self);
    static void scheme_request_cb(WebKitURISchemeRequest* request, gpointer self);

    Assets m_assets;
    AccelerationPolicy m_policy;
    std::thread::id m_main_thread;
    WebSandbox m_web_sandbox;  // tried before the context is made, applied before its first view
    GObjectPtr<WebKitWebContext> m_web_context;
    std::unique_ptr<BrowserDuties> m_browser_duties;  // goes before the context
    std::unique_ptr<PageBridge> m_bridge = std::make_unique<PageBridge>();
    std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> m_windows;  // main thread only
    mutable std::mutex m_labels_mutex;
    std::set<std::string, std::less<>> m_labels;  // the map's labels, for other threads
    std::optional<Menu> m_menu;
    AboutMetadata m_about_defaults;  // what the edition tells about itself
    RuntimeHost* m_host = nullptr;
    guint m_start_up_source = 0;  // the start-up's next step, while one is queued
    bool m_quit_requested = false;
    std::mutex m_loop_mutex;
    bool m_loop_ended = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Branding m_branding;
    std::unique_ptr<ZoomLevels> m_zoom_levels;
    std::optional<std::vector<std::string>> m_presents_after_setup;  // engaged while setting up
    bool m_menu_bars_after_setup = false;  // the set-up changed a menu: the bars wait for its end
    ExitReason m_exit_reason = ExitReason::Requested;
    PageMenuBars m_page_menu_bars;
    std::unique_ptr<LauncherEntry> m_launcher;  // null for an application without identifier
    std::shared_ptr<TrayLabels> m_tray_labels = std::make_shared<TrayLabels>();
    std::unique_ptr<SessionSignals> m_session_signals;  // last: it goes first
    std::vector<std::unique_ptr<FdWatch>> m_fd_watches;
    std::vector<std::unique_ptr<NetworkWatch>> m_network_watches;
};

}  // namespace fw::gtk
