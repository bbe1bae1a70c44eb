#pragma once

// Internal to the GTK backend: the runtime, which keeps the event loop, the windows by label and
// what they share; each window is a WebWindow (window/web_window.h).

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

#include "browser/browser_duties.h"
#include "fd_watch.h"
#include "framework/backend.h"
#include "gobject_ptr.h"
#include "launcher_entry.h"
#include "menus/page_menus.h"
#include "menus/tray_icon.h"
#include "network_watch.h"
#include "page/page_recovery.h"
#include "page/zoom_levels.h"
#include "page_bridge.h"
#include "render_mode.h"
#include "session_signals.h"
#include "web_sandbox.h"
#include "window/web_window.h"

namespace fw::gtk {

class GtkRuntime final : public Runtime {
  public:
    // `icon` is the context's default window icon, decoded.
    GtkRuntime(const Context& context, AccelerationPolicy policy, GObjectPtr<GdkPixbuf> icon);
    ~GtkRuntime() override;

    // ---- the event loop (gtk_runtime.cpp) ----

    ExitReason run(RuntimeHost& host) override;
    void quit() override;
    bool is_main_thread() const override;
    Result<void> dispatch(std::function<void()> task) override;
    Result<void> watch_readable(Waitable fd, std::function<void()> on_readable) override;
    Result<void> watch_network(std::function<void()> on_back) override;

    // ---- the windows by label (gtk_runtime.cpp) ----

    Result<BackendWindow*> create_window(WindowDescription description) override;
    BackendWindow* find_window(std::string_view label) const override;
    std::vector<std::string> window_labels() const override;

    // ---- the application (gtk_runtime.cpp) ----

    void set_menu(const Menu& menu) override;
    void set_page_menu(std::optional<PageMenu> menu, PageMenuActivated activated) override;
    std::vector<MonitorFacts> monitors() const override;
    Result<Position> cursor_position() const override;
    Result<std::unique_ptr<TrayIcon>> create_tray_icon(const std::string& id) override;
    // runtime_badge.cpp
    void set_badge(const AppBadge& badge) override;

    // ---- what its windows ask of it ----

    WebKitWebContext* web_context() const { return m_web_context.get(); }
    AccelerationPolicy acceleration_policy() const { return m_policy; }
    const Branding& branding() const { return m_branding; }
    ZoomLevels* zoom_levels() const { return m_zoom_levels.get(); }
    PageBridge& bridge() { return *m_bridge; }
    BrowserDuties& browser_duties() { return *m_browser_duties; }

    WebWindow* lookup(std::string_view label) const;
    // The window's own page menu (WebWindow::set_page_menu); none removes it.
    void set_window_page_menu(WebWindow& window, std::optional<PageMenu> menu,
                              PageMenuActivated activated);
    void report(WebWindow& window, WindowEventKind kind);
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
