#pragma once

// Internal to the GTK backend: the runtime and what it keeps for each window. The class is written in
// one file per concern; each group of members below names its file.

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
#include "network_watch.h"
#include "framework/runtime.h"
#include "gobject_ptr.h"
#include "page_bridge.h"
#include "page_menus.h"
#include "page_tools.h"
#include "render_mode.h"
#include "session_signals.h"
#include "web_sandbox.h"
#include "work_area.h"
#include "zoom_levels.h"

namespace fw::gtk {

// The engine's side of a new-window request: the view that asked, which the new view is built
// related to so that it shares the session and keeps window.opener.
struct NewWindowRequest {
    GObjectPtr<WebKitWebView> opener;
};

class GtkRuntime;

// Everything the backend keeps for one window. Owned by the runtime's label map; GTK signals carry a
// pointer to it and are disconnected before it goes away.
struct WindowData {
    GtkRuntime* runtime = nullptr;
    std::string label;
    GtkWindow* window = nullptr;  // owned by GTK as a toplevel
    GtkBox* box = nullptr;
    GtkWidget* menubar = nullptr;
    GObjectPtr<GtkAccelGroup> accel_group;
    GObjectPtr<WebKitWebView> view;
    GObjectPtr<WebKitUserContentManager> content;
    // The engine gives pages opened by a script the content manager of their opener's pages, not the
    // one their view was built with. This is the manager whose scripts and bridge messages really
    // reach this window's pages; scripts this window added to a shared one leave with the window.
    GObjectPtr<WebKitUserContentManager> page_content;
    std::vector<WebKitUserScript*> shared_scripts;
    bool bridge_holder = false;  // receives the bridge messages of page_content
    WebKitWebView* opener = nullptr;  // only compared, never dereferenced

    WindowConfig config;
    NavigationHandler on_navigation;
    NewWindowHandler on_new_window;
    PermissionHandler on_permission;

    bool awaiting_ready_to_show = false;
    bool size_from_features = false;

    // The web view's wanted area in logical pixels; follows the real allocation once shown.
    int content_width = 0, content_height = 0;
    int last_x = 0, last_y = 0;
    bool position_known = false;
    bool maximized = false, minimized = false, fullscreen = false;

    std::unique_ptr<PageTools> tools;
    // What the window adds around its content, as the maximum size hints last counted it; nothing
    // until the window has been shown.
    std::optional<Extent> hinted_decorations;
};

struct MenuAction;

class GtkRuntime final : public Runtime {
public:
    GtkRuntime(const Context& context, AccelerationPolicy policy);
    ~GtkRuntime() override;

    // ---- windows (runtime_windows.cpp, runtime_geometry.cpp) ----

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

    // ---- menu and page (runtime_menus.cpp, runtime_bridge.cpp) ----

    Result<void> set_menu(const Menu& menu) override;
    Result<void> call_back(const Caller& page, std::uint64_t callback, const Json& payload) override;

    // ---- loop ----

    bool is_main_thread() const override;
    Result<void> dispatch(std::function<void()> task) override;
    Result<void> watch_readable(int fd, std::function<void()> on_readable) override;
    Result<void> watch_network(std::function<void()> on_back) override;
    void run(RuntimeHost& host) override;
    void quit() override;
    ExitReason exit_reason() const override;
    Result<std::unique_ptr<TrayIcon>> create_tray_icon(const std::string& id) override;

    // ---- page menus (runtime_menus.cpp, page_menus.cpp) ----

    Result<void> set_page_app_menu(std::optional<PageMenu> menu, PageMenuActivated activated) override;
    Result<void> set_page_window_menu(std::string_view label, std::optional<PageMenu> menu,
                                      PageMenuActivated activated) override;
    Result<void> popup_page_menu(std::string_view label, const PageMenu& menu, std::optional<Position> at,
                                 PageMenuActivated activated) override;

    // ---- what pages may ask of windows (window_queries.cpp) ----

    Result<WindowFacts> window_facts(std::string_view label) const override;
    std::vector<MonitorFacts> monitor_facts() const override;
    Result<std::optional<std::size_t>> window_monitor(std::string_view label) const override;
    Result<Position> cursor_position() const override;
    Result<void> toggle_maximized(std::string_view label) override;
    Result<void> start_dragging(std::string_view label) override;
    Result<void> toggle_devtools(std::string_view label) override;

    const Assets& assets() const;

private:
    // ---- set-up and lookups (gtk_runtime.cpp) ----

    Result<void> require_main_thread(const char* operation) const;
    Result<WindowData*> find(const char* operation, std::string_view label) const;
    WindowData* find_by_view(WebKitWebView* view) const;
    WindowData* lookup(std::string_view label) const;
    void request_exit();
    void end_session();
    static gboolean loop_started_cb(gpointer self);

    // ---- windows and their signals (runtime_windows.cpp) ----

    static std::string start_url(const WindowUrl& url);
    void apply_settings(WebKitSettings* settings, const WindowConfig& config) const;
    void apply_window_config(WindowData& data);
    void connect(WindowData& data);
    static void disconnect(WindowData& data);
    void report(const WindowData& data, WindowEventKind kind);
    static gboolean delete_event_cb(GtkWidget*, GdkEvent*, gpointer d);
    static void destroy_cb(GtkWidget*, gpointer d);
    static gboolean configure_event_cb(GtkWidget*, GdkEvent*, gpointer d);
    static void size_allocate_cb(GtkWidget*, GdkRectangle* allocation, gpointer d);
    static gboolean map_event_cb(GtkWidget*, GdkEvent*, gpointer d);
    static gboolean window_state_event_cb(GtkWidget*, GdkEventWindowState* event, gpointer d);
    static gboolean focus_in_cb(GtkWidget*, GdkEvent*, gpointer d);
    static gboolean focus_out_cb(GtkWidget*, GdkEvent*, gpointer d);
    static void scale_factor_cb(GObject*, GParamSpec*, gpointer d);
    static void ready_to_show_cb(WebKitWebView* view, gpointer d);
    static void view_close_cb(WebKitWebView*, gpointer d);

    // ---- size and place (runtime_geometry.cpp) ----

    int menu_bar_height(const WindowData& data) const;
    void apply_size(WindowData& data, int width, int height);
    void fit_mapped_window(WindowData& data);
    void apply_size_hints(WindowData& data);
    void present(WindowData& data);

    // ---- menu bars and the about box (runtime_menus.cpp) ----

    void build_menu_bar(WindowData& data);
    GtkWidget* menu_item(WindowData& data, const MenuItem& item);
    PredefinedWidget predefined_widget(WindowData& data);
    void menu_action(const MenuAction& action);
    void show_about(WindowData& data, const AboutMetadata& about);
    static void menu_item_activate_cb(GtkMenuItem*, gpointer d);
    static void delete_menu_action_cb(gpointer d, GClosure*);

    // ---- page calls and our scheme (runtime_bridge.cpp) ----

    static gboolean bridge_message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer d);
    static void scheme_request_cb(WebKitURISchemeRequest* request, gpointer self);

    // ---- the engine's questions (runtime_decisions.cpp) ----

    static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer d);
    static GtkWidget* create_cb(WebKitWebView* view, WebKitNavigationAction* action, gpointer d);
    static gboolean permission_request_cb(WebKitWebView* view, WebKitPermissionRequest* request, gpointer d);

    Assets m_assets;
    AccelerationPolicy m_policy;
    std::thread::id m_main_thread;
    WebSandbox m_web_sandbox;  // tried before the context is made, applied before its first view
    GObjectPtr<WebKitWebContext> m_web_context;
    std::unique_ptr<BrowserDuties> m_browser_duties;  // goes before the context
    std::unique_ptr<PageBridge> m_bridge = std::make_unique<PageBridge>();
    std::map<std::string, std::unique_ptr<WindowData>, std::less<>> m_windows;  // main thread only
    mutable std::mutex m_labels_mutex;
    std::set<std::string, std::less<>> m_labels;  // the map's labels, for other threads
    std::optional<Menu> m_menu;
    AboutMetadata m_about_defaults;  // what the edition tells about itself
    RuntimeHost* m_host = nullptr;
    guint m_loop_started_source = 0;
    bool m_quit_requested = false;
    std::mutex m_loop_mutex;
    bool m_loop_ended = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Branding m_branding;
    std::unique_ptr<ZoomLevels> m_zoom_levels;
    std::optional<std::vector<std::string>> m_presents_after_setup;  // engaged while setting up
    ExitReason m_exit_reason = ExitReason::Requested;
    PageMenuBars m_page_menu_bars;
    std::unique_ptr<SessionSignals> m_session_signals;  // last: it goes first
    std::vector<std::unique_ptr<FdWatch>> m_fd_watches;
    std::vector<std::unique_ptr<NetworkWatch>> m_network_watches;
};

}  // namespace fw::gtk
