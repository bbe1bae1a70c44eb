#pragma once

// Internal to the GTK backend: one window of the runtime, with its web view. It is written in one
// file per concern; each group of members below names its file.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/backend.h"
#include "gobject_ptr.h"
#include "menus/page_menus.h"
#include "page/page_tools.h"
#include "window/work_area.h"

namespace fw::gtk {

class GtkRuntime;

// A toplevel window that shows one web view: it owns both, the window's state and its handlers, and
// follows their signals until it goes. The runtime's label map owns it; the window tells the
// runtime when GTK destroys it, and the runtime lets go of it then.
class WebWindow final : public BackendWindow {
  public:
    // Builds the window hidden, with its view, scripts and bars, and the menu bar of `menu` and
    // `page_bar` (see build_menu_bar); start() shows it.
    WebWindow(GtkRuntime& runtime, WindowDescription description, const std::optional<Menu>& menu,
              const PageMenuBars::Bar* page_bar);
    // Disconnects its signals, leaves the bridge and destroys the window unless GTK is doing so.
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    const std::string& label() const override { return m_config.label; }
    WebKitWebView* view() const { return m_view.get(); }

    // ---- what the runtime asks of it (web_window.cpp) ----

    // Loads the first page and shows the window, unless it waits for the engine to show it.
    void start();
    // Destroys the window now; no close request comes first.
    void destroy();
    std::string url() const override;
    void navigate(const std::string& url) override;
    void eval(const std::string& script) override;
    void close() override;
    void set_maximized(bool on) override;
    void set_fullscreen(bool on) override;
    void set_decorated(bool on) override;
    // Shows the window, and focuses it when its configuration says so; while the application sets
    // up, once it has finished.
    void show_and_focus() override;
    void activate(const std::string& activation_token) override;
    Result<void> show_notice(Notice notice) override;
    void dismiss_notice(const std::string& id) override;
    void set_title(const std::string& title) override;
    Result<bool> go_back_to(const std::function<bool(const std::string&)>& wanted) override;
    WindowFacts facts() const override;
    std::optional<std::size_t> monitor() const override;
    void toggle_maximized() override;
    Result<void> start_dragging() override;
    Result<void> toggle_devtools() override;
    // runtime_bridge.cpp
    Result<void> call_back(std::uint64_t page, std::uint64_t callback,
                           const Json& payload) override;

    // The view to hand the engine for a new-window request of `opener`: only one built related to
    // it that the engine has not shown yet; null otherwise.
    WebKitWebView* view_for_request_of(WebKitWebView* opener) const;

    // The content manager that this window's pages really run with (see m_page_content).
    WebKitUserContentManager* page_content() const { return m_page_content.get(); }
    bool holds_bridge() const { return m_bridge_holder; }
    // Receives the bridge messages of page_content from now on.
    void hold_bridge();

    // ---- size and place (window_geometry.cpp) ----

    WindowGeometry geometry() const override;
    void set_position(std::int32_t x, std::int32_t y) override;
    void set_inner_size(std::uint32_t width, std::uint32_t height) override;

    // ---- menu bar, menus and the about box (window_menus.cpp) ----

    // The application's submenus, then the page's bar, when either has anything.
    void build_menu_bar(const std::optional<Menu>& menu, const PageMenuBars::Bar* page_bar);
    void set_page_menu(std::optional<PageMenu> menu, PageMenuActivated activated) override;
    Result<void> popup_page_menu(const PageMenu& menu, std::optional<Position> at,
                                 PageMenuActivated activated) override;
    // A predefined item that acts on this window.
    void run_menu_command(PredefinedItem kind);
    void show_about(const AboutMetadata& about);

  private:
    // ---- signals (web_window.cpp) ----

    void connect();
    void disconnect();
    void report(WindowEventKind kind);
    void on_delete();
    void on_destroy();
    void on_configure();
    void on_size_allocate(const GdkRectangle& allocation);
    void on_window_state(const GdkEventWindowState& event);
    void on_ready_to_show();
    void on_load_changed(WebKitLoadEvent event);
    void on_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply);

    static gboolean delete_event_cb(GtkWidget*, GdkEvent*, gpointer self);
    static void destroy_cb(GtkWidget*, gpointer self);
    static gboolean configure_event_cb(GtkWidget*, GdkEvent*, gpointer self);
    static void size_allocate_cb(GtkWidget*, GdkRectangle* allocation, gpointer self);
    static gboolean map_event_cb(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean window_state_event_cb(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean focus_in_cb(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean focus_out_cb(GtkWidget*, GdkEvent*, gpointer self);
    static void scale_factor_cb(GObject*, GParamSpec*, gpointer self);
    static void ready_to_show_cb(WebKitWebView*, gpointer self);
    static void load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void view_close_cb(WebKitWebView*, gpointer self);
    static gboolean bridge_message_cb(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self);

    // ---- size and place (window_geometry.cpp) ----

    int menu_bar_height() const;
    void apply_size(int width, int height);
    void fit_mapped_window();
    void apply_size_hints();

    // ---- menu items (window_menus.cpp) ----

    GtkWidget* menu_item(const MenuItem& item);
    PredefinedWidget predefined_widget();

    // ---- the engine's questions (window_decisions.cpp) ----

    gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    GtkWidget* create(WebKitWebView* view, WebKitNavigationAction* action);
    gboolean permission_request(WebKitWebView* view, WebKitPermissionRequest* request);

    static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* create_cb(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static gboolean permission_request_cb(WebKitWebView* view, WebKitPermissionRequest* request,
                                          gpointer self);

    GtkRuntime& m_runtime;
    WindowConfig m_config;
    NavigationHandler m_on_navigation;
    NewWindowHandler m_on_new_window;
    PermissionHandler m_on_permission;
    CommitHandler m_on_committed;
    // The description's external_links.open, for the navigations that the handler sends out.
    std::function<void(const std::string& url)> m_open_externally;

    GtkWindow* m_window = nullptr;  // owned by GTK as a toplevel
    bool m_destroying = false;      // GTK is destroying m_window
    GtkBox* m_box = nullptr;
    GtkWidget* m_menubar = nullptr;
    GObjectPtr<GtkAccelGroup> m_accel_group;
    GObjectPtr<WebKitWebView> m_view;
    GObjectPtr<WebKitUserContentManager> m_content;
    // The engine gives pages opened by a script the content manager of their opener's pages, not
    // the one their view was built with. This is the manager whose scripts and bridge messages
    // really reach this window's pages; scripts this window added to a shared one leave with the
    // window.
    GObjectPtr<WebKitUserContentManager> m_page_content;
    std::vector<WebKitUserScript*> m_shared_scripts;
    bool m_bridge_holder = false;       // receives the bridge messages of m_page_content
    WebKitWebView* m_opener = nullptr;  // only compared, never dereferenced

    bool m_awaiting_ready_to_show = false;
    bool m_size_from_features = false;

    // The web view's wanted area in logical pixels; follows the real allocation once shown.
    int m_content_width = 0, m_content_height = 0;
    int m_last_x = 0, m_last_y = 0;
    bool m_position_known = false;
    bool m_maximized = false, m_minimized = false, m_fullscreen = false;

    std::unique_ptr<PageTools> m_tools;
    // What the window adds around its content, as the maximum size hints last counted it; nothing
    // until the window has been shown.
    std::optional<Extent> m_hinted_decorations;
};

}  // namespace fw::gtk
