#include "gtk_runtime.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "accelerator.h"
#include "boundary.h"
#include "cookie_storage.h"
#include "fd_watch.h"
#include "gobject_ptr.h"
#include "menu_items.h"
#include "page_bridge.h"
#include "page_menus.h"
#include "scheme_failure.h"
#include "page_tools.h"
#include "page_services.h"
#include "permission_answer.h"
#include "pixbuf.h"
#include "program_class.h"
#include "render_mode.h"
#include "session_signals.h"
#include "tray_icon.h"
#include "work_area.h"
#include "window_bars.h"
#include "window_queries.h"

namespace fw::gtk {
namespace {

std::string quoted_label(std::string_view label) { return "no window labelled \"" + std::string(label) + "\""; }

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
    // What the window adds around its content, as the maximum size hints last counted it.
    Extent hinted_decorations;
};

struct MenuAction {
    GtkRuntime* runtime;
    std::string label;  // the window whose bar holds the item
    MenuItem item;
};

struct DispatchTask {
    std::function<void()> task;
    // Tasks still queued when their backend is gone are dropped: they may refer to it.
    std::weak_ptr<bool> alive;
};

gboolean dispatch_task_cb(gpointer data) {
    auto* queued = static_cast<DispatchTask*>(data);
    const auto alive = queued->alive.lock();
    if (alive && *alive) at_boundary("dispatched task", [&] { queued->task(); });
    return G_SOURCE_REMOVE;
}

void delete_dispatch_task_cb(gpointer data) { delete static_cast<DispatchTask*>(data); }

const char* editing_command(PredefinedItem kind) {
    switch (kind) {
        case PredefinedItem::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
        case PredefinedItem::Redo: return WEBKIT_EDITING_COMMAND_REDO;
        case PredefinedItem::Cut: return WEBKIT_EDITING_COMMAND_CUT;
        case PredefinedItem::Copy: return WEBKIT_EDITING_COMMAND_COPY;
        case PredefinedItem::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
        case PredefinedItem::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        default: return nullptr;
    }
}

PermissionKind permission_kind(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::ClipboardRead;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
    // Pointer lock, device information, media keys and website data have no kind of their own.
    return PermissionKind::Other;
}

class GtkRuntime final : public Runtime {
public:
    GtkRuntime(const Context& context, AccelerationPolicy policy)
        : m_assets(context.assets), m_policy(policy), m_main_thread(std::this_thread::get_id()) {
        m_about_defaults = AboutMetadata{context.config.product_name, context.config.version,
                                         context.package_info.authors, context.package_info.description,
                                         {}, {}, {}};
        GObjectPtr<WebKitWebsiteDataManager> data_manager;
        if (!context.config.identifier.empty()) {
            const std::string data_dir =
                (std::filesystem::path(g_get_user_data_dir()) / context.config.identifier / "webkit").string();
            const std::string cache_dir =
                (std::filesystem::path(g_get_user_cache_dir()) / context.config.identifier / "webkit").string();
            data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
                WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(), "base-cache-directory",
                cache_dir.c_str(), nullptr)));
            keep_cookies(data_manager.get(), data_dir);
        }
        m_web_context = GObjectPtr<WebKitWebContext>::adopt(
            data_manager ? webkit_web_context_new_with_website_data_manager(data_manager.get())
                         : webkit_web_context_new());
        webkit_web_context_register_uri_scheme(m_web_context.get(), std::string(APP_SCHEME).c_str(),
                                               scheme_request_cb, this, nullptr);
        // Pages served from the embedded assets are a secure context, like https pages.
        webkit_security_manager_register_uri_scheme_as_secure(
            webkit_web_context_get_security_manager(m_web_context.get()), std::string(APP_SCHEME).c_str());
        GObjectPtr<GdkPixbuf> icon;
        if (context.default_window_icon)
            if ((icon = pixbuf_from_icon(*context.default_window_icon))) gtk_window_set_default_icon(icon.get());
        m_branding = make_branding(context.config.product_name, icon.get());
        if (!context.config.identifier.empty())
            m_zoom_levels = std::make_unique<ZoomLevels>(std::filesystem::path(g_get_user_data_dir()) /
                                                         context.config.identifier / "zoom-levels.json");
        // Watched from the start, so that a signal during start-up ends the run as soon as it begins.
        m_session_signals = std::make_unique<SessionSignals>(
            [this](int) { at_boundary("session end", [&] { end_session(); }); });
        m_page_services = std::make_unique<PageServices>(m_web_context.get(), context.config, icon.get());
    }

    ~GtkRuntime() override {
        *m_alive = false;
        if (m_loop_started_source) g_source_remove(m_loop_started_source);
        auto windows = std::move(m_windows);
        m_windows.clear();
        for (auto& [label, data] : windows) {
            disconnect(*data);
            m_bridge->detach(data->view.get());
            for (WebKitUserScript* script : data->shared_scripts) webkit_user_script_unref(script);
            gtk_widget_destroy(GTK_WIDGET(data->window));
        }
    }

    // ---- windows ----

    Result<void> create_window(WindowDescription description) override {
        FW_TRY(require_main_thread("create_window"));
        const WindowConfig& config = description.config;
        if (config.label.empty()) return error("a window needs a label");
        if (m_windows.contains(config.label))
            return error("a window labelled \"" + config.label + "\" already exists");

        auto data = std::make_unique<WindowData>();
        data->runtime = this;
        data->label = config.label;
        data->config = config;
        data->on_navigation = std::move(description.on_navigation);
        data->on_new_window = std::move(description.on_new_window);
        data->on_permission = std::move(description.on_permission);
        data->content_width = std::max(1, int(std::lround(config.width)));
        data->content_height = std::max(1, int(std::lround(config.height)));

        std::shared_ptr<NewWindowRequest> request;
        if (description.features && description.features->engine_request())
            request = std::static_pointer_cast<NewWindowRequest>(description.features->engine_request());

        // Each window's view gets a content manager of its own. The pages of a window opened by a
        // script still run with its opener's (see WindowData::page_content).
        data->content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        WindowData* opener_data = request ? find_by_view(request->opener.get()) : nullptr;
        data->page_content = opener_data ? opener_data->page_content : data->content;
        for (const InitScript& script : description.scripts) {
            WebKitUserScript* user_script = webkit_user_script_new(
                script.source.c_str(),
                script.frames == ScriptFrames::All ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                                   : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(data->page_content.get(), user_script);
            if (data->page_content.get() != data->content.get())
                data->shared_scripts.push_back(webkit_user_script_ref(user_script));
            webkit_user_script_unref(user_script);
        }
        data->bridge_holder = data->page_content.get() == data->content.get();
        if (data->bridge_holder) PageBridge::install(data->content.get());

        auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
        apply_settings(settings.get(), config);

        WebKitWebView* view = nullptr;
        if (request && request->opener) {
            view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", request->opener.get(),
                                                "user-content-manager", data->content.get(), "settings",
                                                settings.get(), nullptr));
            data->opener = request->opener.get();
            data->awaiting_ready_to_show = true;
            data->size_from_features = description.size_from_features;
        } else {
            view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context.get(),
                                                "user-content-manager", data->content.get(), "settings",
                                                settings.get(), "is-ephemeral", gboolean(config.incognito),
                                                nullptr));
        }
        data->view = GObjectPtr<WebKitWebView>::ref(view);
        m_bridge->attach(view, data->label);

        if (config.proxy_url) {
            WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(config.proxy_url->c_str(), nullptr);
            webkit_website_data_manager_set_network_proxy_settings(webkit_web_view_get_website_data_manager(view),
                                                                   WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
            webkit_network_proxy_settings_free(proxy);
        }

        // The web view paints this colour until the page does; white when none is configured.
        const Rgba background = config.background_color.value_or(Rgba{255, 255, 255, 255});
        const GdkRGBA rgba{background.r / 255.0, background.g / 255.0, background.b / 255.0, background.a / 255.0};
        webkit_web_view_set_background_color(view, &rgba);

        data->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        // A window opened by a page belongs to the window of that page: every window system then
        // places it over its opener and keeps it there.
        if (opener_data) gtk_window_set_transient_for(data->window, opener_data->window);
        data->box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
        gtk_box_pack_end(data->box, GTK_WIDGET(view), TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(data->window), GTK_WIDGET(data->box));
        apply_window_config(*data);

        WindowData* raw = data.get();
        m_windows.emplace(raw->label, std::move(data));
        {
            std::lock_guard lock(m_labels_mutex);
            m_labels.insert(raw->label);
        }
        connect(*raw);
        raw->tools = std::make_unique<PageTools>(PageToolsSetup{
            view, raw->window, description.page_failure, std::move(description.external_links),
            config.devtools.value_or(false) ? DeveloperTools::On : DeveloperTools::Off, m_branding,
            m_zoom_levels.get()});
        add_bar_columns(view);
        m_page_services->attach(view);
        build_menu_bar(*raw);
        apply_size(*raw, raw->content_width, raw->content_height);

        // Services restore a saved geometry before the window is first shown, so that it maps where
        // and as it belongs instead of jumping there.
        if (m_host) m_host->window_created(raw->label);
        if (!raw->awaiting_ready_to_show) {
            webkit_web_view_load_uri(view, start_url(config.url).c_str());
            gtk_widget_show_all(GTK_WIDGET(raw->box));
            if (config.visible) present(*raw);
        }
        return ok();
    }

    std::vector<std::string> window_labels() const override {
        std::lock_guard lock(m_labels_mutex);
        return {m_labels.begin(), m_labels.end()};
    }

    bool has_window(std::string_view label) const override {
        std::lock_guard lock(m_labels_mutex);
        return m_labels.find(label) != m_labels.end();
    }

    Result<std::string> url(std::string_view label) const override {
        WindowData* data = FW_TRY(find("url", label));
        const char* uri = webkit_web_view_get_uri(data->view.get());
        return std::string(uri ? uri : "");
    }

    Result<void> navigate(std::string_view label, const std::string& url) override {
        WindowData* data = FW_TRY(find("navigate", label));
        webkit_web_view_load_uri(data->view.get(), url.c_str());
        return ok();
    }

    Result<void> eval(std::string_view label, const std::string& script) override {
        WindowData* data = FW_TRY(find("eval", label));
        webkit_web_view_evaluate_javascript(data->view.get(), script.c_str(), gssize(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return ok();
    }

    Result<void> close(std::string_view label) override {
        WindowData* data = FW_TRY(find("close", label));
        // The same request as the title-bar button; GTK delivers it from the event loop.
        gtk_window_close(data->window);
        return ok();
    }

    Result<WindowGeometry> geometry(std::string_view label) const override {
        WindowData* data = FW_TRY(find("geometry", label));
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(data->window));
        int x = 0, y = 0;
        gtk_window_get_position(data->window, &x, &y);
        WindowGeometry g;
        g.width = std::uint32_t(data->content_width * scale);
        g.height = std::uint32_t(data->content_height * scale);
        g.x = x * scale;
        g.y = y * scale;
        g.maximized = gtk_window_is_maximized(data->window);
        g.minimized = data->minimized;
        g.fullscreen = data->fullscreen;
        g.decorated = gtk_window_get_decorated(data->window);
        g.visible = gtk_widget_get_visible(GTK_WIDGET(data->window));
        return g;
    }

    Result<void> set_position(std::string_view label, std::int32_t x, std::int32_t y) override {
        WindowData* data = FW_TRY(find("set_position", label));
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(data->window));
        gtk_window_move(data->window, x / scale, y / scale);
        return ok();
    }

    Result<void> set_inner_size(std::string_view label, std::uint32_t w, std::uint32_t h) override {
        WindowData* data = FW_TRY(find("set_inner_size", label));
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(data->window));
        apply_size(*data, std::max(1, int(w) / scale), std::max(1, int(h) / scale));
        return ok();
    }

    Result<void> set_maximized(std::string_view label, bool on) override {
        WindowData* data = FW_TRY(find("set_maximized", label));
        on ? gtk_window_maximize(data->window) : gtk_window_unmaximize(data->window);
        return ok();
    }

    Result<void> set_fullscreen(std::string_view label, bool on) override {
        WindowData* data = FW_TRY(find("set_fullscreen", label));
        on ? gtk_window_fullscreen(data->window) : gtk_window_unfullscreen(data->window);
        return ok();
    }

    Result<void> set_decorated(std::string_view label, bool on) override {
        WindowData* data = FW_TRY(find("set_decorated", label));
        gtk_window_set_decorated(data->window, on);
        return ok();
    }

    Result<void> show_and_focus(std::string_view label) override {
        WindowData* data = FW_TRY(find("show_and_focus", label));
        present(*data);
        return ok();
    }

    std::vector<MonitorRect> monitors() const override {
        std::vector<MonitorRect> out;
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return out;
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle r;
            gdk_monitor_get_geometry(monitor, &r);
            const int scale = gdk_monitor_get_scale_factor(monitor);
            out.push_back({r.x * scale, r.y * scale, std::uint32_t(r.width * scale), std::uint32_t(r.height * scale)});
        }
        return out;
    }

    // ---- menu and page ----

    Result<void> set_menu(const Menu& menu) override {
        FW_TRY(require_main_thread("set_menu"));
        m_menu = menu;
        for (auto& [label, data] : m_windows) build_menu_bar(*data);
        return ok();
    }

    Result<void> call_back(const Caller& page, std::uint64_t callback, const Json& payload) override {
        FW_TRY(require_main_thread("call_back"));
        return m_bridge->call_back(page, callback, payload);
    }

    // ---- loop ----

    bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }

    Result<void> dispatch(std::function<void()> task) override {
        std::lock_guard lock(m_loop_mutex);
        if (m_loop_ended) return error("the event loop has ended");
        g_idle_add_full(G_PRIORITY_DEFAULT, dispatch_task_cb, new DispatchTask{std::move(task), m_alive},
                        delete_dispatch_task_cb);
        return ok();
    }

    Result<void> watch_readable(int fd, std::function<void()> on_readable) override {
        FW_TRY(require_main_thread("watch_readable"));
        m_fd_watches.push_back(std::make_unique<FdWatch>(fd, std::move(on_readable)));
        return ok();
    }

    void run(RuntimeHost& host) override {
        assert(is_main_thread());
        m_host = &host;
        m_loop_started_source = g_idle_add(loop_started_cb, this);
        if (!m_quit_requested) gtk_main();
        m_host = nullptr;
        std::lock_guard lock(m_loop_mutex);
        m_loop_ended = true;
    }

    void quit() override {
        if (!is_main_thread()) {
            (void)dispatch([this] { quit(); });
            return;
        }
        if (gtk_main_level() > 0)
            gtk_main_quit();
        else
            m_quit_requested = true;
    }

    ExitReason exit_reason() const override { return m_exit_reason; }

    Result<std::unique_ptr<TrayIcon>> create_tray_icon(const std::string& id) override {
        FW_TRY(require_main_thread("create_tray_icon"));
        return make_tray_icon(id);
    }

    // ---- page menus (page_menus.cpp) ----

    Result<void> set_page_app_menu(std::optional<PageMenu> menu, PageMenuActivated activated) override {
        FW_TRY(require_main_thread("set_page_app_menu"));
        m_page_menu_bars.set_app(menu ? std::optional(PageMenuBars::Bar{std::move(*menu), std::move(activated)})
                                      : std::nullopt);
        for (auto& [label, data] : m_windows) build_menu_bar(*data);
        return ok();
    }

    Result<void> set_page_window_menu(std::string_view label, std::optional<PageMenu> menu,
                                      PageMenuActivated activated) override {
        WindowData* data = FW_TRY(find("set_page_window_menu", label));
        m_page_menu_bars.set_window(data->label, menu ? std::optional(PageMenuBars::Bar{std::move(*menu),
                                                                                        std::move(activated)})
                                                      : std::nullopt);
        build_menu_bar(*data);
        return ok();
    }

    Result<void> popup_page_menu(std::string_view label, const PageMenu& menu, std::optional<Position> at,
                                 PageMenuActivated activated) override {
        WindowData* data = FW_TRY(find("popup_page_menu", label));
        return popup_page_menu_over(data->window, menu, at, predefined_widget(*data), activated);
    }

    // ---- what pages may ask of windows (window_queries.cpp) ----

    Result<WindowFacts> window_facts(std::string_view label) const override {
        WindowData* data = FW_TRY(find("window_facts", label));
        return read_window_facts(data->window, data->view.get(), data->config);
    }

    std::vector<MonitorFacts> monitor_facts() const override { return read_monitors(); }

    Result<std::optional<std::size_t>> window_monitor(std::string_view label) const override {
        WindowData* data = FW_TRY(find("window_monitor", label));
        return monitor_of_window(data->window);
    }

    Result<Position> cursor_position() const override { return read_cursor_position(); }

    Result<void> toggle_maximized(std::string_view label) override {
        WindowData* data = FW_TRY(find("toggle_maximized", label));
        toggle_window_maximized(data->window);
        return ok();
    }

    Result<void> start_dragging(std::string_view label) override {
        WindowData* data = FW_TRY(find("start_dragging", label));
        return begin_move_drag(data->window);
    }

    Result<void> toggle_devtools(std::string_view label) override {
        WindowData* data = FW_TRY(find("toggle_devtools", label));
        return toggle_inspector(data->view.get());
    }

    const Assets& assets() const { return m_assets; }

private:
    Result<void> require_main_thread(const char* operation) const {
        if (!is_main_thread()) return error(std::string(operation) + " must run on the main thread");
        return ok();
    }

    Result<WindowData*> find(const char* operation, std::string_view label) const {
        FW_TRY(require_main_thread(operation));
        auto it = m_windows.find(label);
        if (it == m_windows.end()) return error(quoted_label(label));
        return it->second.get();
    }

    WindowData* find_by_view(WebKitWebView* view) const {
        for (const auto& [label, data] : m_windows)
            if (data->view.get() == view) return data.get();
        return nullptr;
    }

    WindowData* lookup(std::string_view label) const {
        auto it = m_windows.find(label);
        return it == m_windows.end() ? nullptr : it->second.get();
    }

    static std::string start_url(const WindowUrl& url) {
        if (url.kind == WindowUrl::Kind::External) return url.value;
        std::string_view path = url.value;
        while (!path.empty() && path.front() == '/') path.remove_prefix(1);
        return std::string(APP_SCHEME) + "://localhost/" + std::string(path);
    }

    void apply_settings(WebKitSettings* settings, const WindowConfig& config) const {
        webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
        webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
        webkit_settings_set_enable_media_stream(settings, TRUE);
        webkit_settings_set_enable_mock_capture_devices(settings, config.mock_capture_devices);
        if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
        if (m_policy == AccelerationPolicy::Never)
            webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    void apply_window_config(WindowData& data) {
        const WindowConfig& config = data.config;
        GtkWindow* window = data.window;
        gtk_window_set_title(window, config.title.c_str());
        gtk_window_set_resizable(window, config.resizable);
        gtk_window_set_decorated(window, config.decorations);
        gtk_window_set_deletable(window, config.closable);
        gtk_window_set_focus_on_map(window, config.focus);
        gtk_window_set_accept_focus(window, config.focusable);
        gtk_window_set_keep_above(window, config.always_on_top);
        gtk_window_set_keep_below(window, config.always_on_bottom);
        gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
        if (config.visible_on_all_workspaces) gtk_window_stick(window);
        if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        if (config.x && config.y) gtk_window_move(window, int(std::lround(*config.x)), int(std::lround(*config.y)));
        if (config.maximized) gtk_window_maximize(window);
        if (config.fullscreen) gtk_window_fullscreen(window);
        if (config.theme)
            g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                         gboolean(*config.theme == Theme::Dark), nullptr);
        if (config.background_color) {
            const Rgba& c = *config.background_color;
            const std::string css = "window { background-color: rgba(" + std::to_string(c.r) + "," +
                                    std::to_string(c.g) + "," + std::to_string(c.b) + "," +
                                    std::to_string(c.a / 255.0) + "); }";
            auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
            if (gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr))
                gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                               GTK_STYLE_PROVIDER(provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
    }

    int menu_bar_height(const WindowData& data) const {
        if (!data.menubar) return 0;
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_height(data.menubar, &minimum, &natural);
        return natural;
    }

    // Sizes the window so that the web view's area is width x height (logical pixels), with the menu
    // bar, when there is one, above it. The size and the minimum shrink to what the monitor's work
    // area leaves room for.
    void apply_size(WindowData& data, int width, int height) {
        const WindowConfig& config = data.config;
        const int bar = menu_bar_height(data);
        const Extent minimum{int(std::lround(config.min_width.value_or(0))),
                             int(std::lround(config.min_height.value_or(0)))};
        const FittedSize fitted =
            fit_into_work_area({width, height}, minimum, available_content_area(data.window, bar));
        width = fitted.size.width;
        height = fitted.size.height;
        data.content_width = width;
        data.content_height = height;
        gtk_window_set_default_size(data.window, width, height + bar);
        gtk_window_resize(data.window, width, height + bar);
        // The minimum is the web view's own, so that it holds whatever the window draws around it (a
        // title bar of its own on Wayland). A window the user cannot resize takes its size from it.
        GtkWidget* view = GTK_WIDGET(data.view.get());
        if (!config.resizable)
            gtk_widget_set_size_request(view, width, height);
        else
            gtk_widget_set_size_request(view, fitted.minimum.width > 0 ? fitted.minimum.width : -1,
                                        fitted.minimum.height > 0 ? fitted.minimum.height : -1);
        apply_size_hints(data);
    }

    // Once mapped, the window manager's frame is known: a window that does not fit with it is fitted
    // again, and the window is kept inside the work area.
    void fit_mapped_window(WindowData& data) {
        if (data.maximized || data.fullscreen) return;
        const int bar = menu_bar_height(data);
        const Extent room = available_content_area(data.window, bar);
        if (data.content_width > room.width || data.content_height > room.height)
            apply_size(data, data.content_width, data.content_height);
        keep_in_work_area(data.window, {data.content_width, data.content_height + bar});
    }

    void apply_size_hints(WindowData& data) {
        const WindowConfig& config = data.config;
        if (!config.max_width && !config.max_height) return;
        const int bar = menu_bar_height(data);
        // The hints are the whole window's, so they count what it draws around the web view.
        const Extent around = allocated_decorations(data.window, GTK_WIDGET(data.box));
        data.hinted_decorations = around;
        GdkGeometry geometry{};
        geometry.max_width = config.max_width ? int(std::lround(*config.max_width)) + around.width : G_MAXSHORT;
        geometry.max_height =
            config.max_height ? int(std::lround(*config.max_height)) + bar + around.height : G_MAXSHORT;
        gtk_window_set_geometry_hints(data.window, nullptr, &geometry, GDK_HINT_MAX_SIZE);
    }

    void present(WindowData& data) {
        // Windows built while the application sets up are shown once it has finished, with their
        // menu bar in place: a window that a window manager maps maximized keeps the size it was
        // mapped with as its size to return to.
        if (m_presents_after_setup) {
            m_presents_after_setup->push_back(data.label);
            return;
        }
        gtk_widget_show_all(GTK_WIDGET(data.window));
        if (data.config.focus) gtk_window_present(data.window);
    }

    // ---- menu bar ----

    void build_menu_bar(WindowData& data) {
        const bool had_bar = data.menubar != nullptr;
        if (data.menubar) {
            gtk_widget_destroy(data.menubar);
            data.menubar = nullptr;
        }
        if (data.accel_group) {
            gtk_window_remove_accel_group(data.window, data.accel_group.get());
            data.accel_group = {};
        }
        static const std::vector<Submenu> NO_SUBMENUS;
        const PageMenuBars::Bar* page_bar = m_page_menu_bars.for_window(data.label);
        if ((m_menu && !m_menu->submenus.empty()) || page_bar) {
            data.accel_group = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
            gtk_window_add_accel_group(data.window, data.accel_group.get());
            GtkWidget* bar = gtk_menu_bar_new();
            for (const Submenu& submenu : m_menu ? m_menu->submenus : NO_SUBMENUS) {
                GtkWidget* top = gtk_menu_item_new_with_label(submenu.title.c_str());
                GtkWidget* menu = gtk_menu_new();
                gtk_menu_set_accel_group(GTK_MENU(menu), data.accel_group.get());
                for (const MenuItem& item : submenu.items)
                    if (GtkWidget* widget = menu_item(data, item)) gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
                gtk_widget_set_sensitive(top, submenu.enabled);
                gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
            }
            if (page_bar)
                append_page_items(GTK_MENU_SHELL(bar), page_bar->menu.items, data.accel_group.get(),
                                  predefined_widget(data), page_bar->activated);
            gtk_box_pack_start(data.box, bar, FALSE, FALSE, 0);
            gtk_box_reorder_child(data.box, bar, 0);
            gtk_widget_show_all(bar);
            data.menubar = bar;
        }
        // Keep the web view's area as it was: the window grows or shrinks by the bar.
        if (had_bar || data.menubar) apply_size(data, data.content_width, data.content_height);
    }

    GtkWidget* menu_item(WindowData& data, const MenuItem& item) {
        GtkWidget* widget = nullptr;
        if (const auto* custom = std::get_if<CustomItem>(&item)) {
            widget = gtk_menu_item_new_with_label(custom->text.c_str());
            gtk_widget_set_sensitive(widget, custom->enabled);
            if (const auto accel = gtk_accelerator_from_text(custom->accelerator)) {
                guint key = 0;
                GdkModifierType mods{};
                gtk_accelerator_parse(accel->c_str(), &key, &mods);
                if (key != 0)
                    gtk_widget_add_accelerator(widget, "activate", data.accel_group.get(), key, mods, GTK_ACCEL_VISIBLE);
            }
        } else {
            const auto& predefined = std::get<Predefined>(item);
            const std::optional<PredefinedLook> look = predefined_look(predefined.kind);
            if (!look) return nullptr;
            if (predefined.kind == PredefinedItem::Separator) return gtk_separator_menu_item_new();
            widget = gtk_menu_item_new_with_mnemonic(look->text);
            guint key = 0;
            GdkModifierType mods{};
            gtk_accelerator_parse(look->accelerator, &key, &mods);
            if (key != 0 && look->key == ItemKey::Bound)
                gtk_widget_add_accelerator(widget, "activate", data.accel_group.get(), key, mods, GTK_ACCEL_VISIBLE);
            if (key != 0 && look->key == ItemKey::Shown)
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), key, mods);
            // The key is only shown: the window's key handler runs the command, so it never runs twice.
            if (const auto command = page_command_for_item(predefined.kind)) {
                const KeyChord chord = page_command_key(*command);
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), chord.keyval,
                                          chord.modifiers);
            }
        }
        g_signal_connect_data(widget, "activate", G_CALLBACK(menu_item_activate_cb),
                              new MenuAction{this, data.label, item}, delete_menu_action_cb, GConnectFlags(0));
        return widget;
    }

    PredefinedWidget predefined_widget(WindowData& data) {
        return [this, &data](const Predefined& item) { return menu_item(data, item); };
    }

    void menu_action(const MenuAction& action) {
        if (const auto* custom = std::get_if<CustomItem>(&action.item)) {
            if (m_host) m_host->menu_event(custom->id);
            return;
        }
        const auto& predefined = std::get<Predefined>(action.item);
        if (predefined.kind == PredefinedItem::Quit) {
            request_exit();
            return;
        }
        WindowData* data = lookup(action.label);
        if (!data) return;
        if (const auto command = page_command_for_item(predefined.kind)) {
            data->tools->run(*command);
            return;
        }
        if (const char* command = editing_command(predefined.kind)) {
            webkit_web_view_execute_editing_command(data->view.get(), command);
            return;
        }
        switch (predefined.kind) {
            case PredefinedItem::CloseWindow: gtk_window_close(data->window); break;
            case PredefinedItem::Minimize: gtk_window_iconify(data->window); break;
            case PredefinedItem::Maximize:
                gtk_window_is_maximized(data->window) ? gtk_window_unmaximize(data->window)
                                                      : gtk_window_maximize(data->window);
                break;
            case PredefinedItem::Fullscreen:
                data->fullscreen ? gtk_window_unfullscreen(data->window) : gtk_window_fullscreen(data->window);
                break;
            case PredefinedItem::Hide: gtk_window_iconify(data->window); break;
            case PredefinedItem::About: show_about(*data, about_details(predefined.about, m_about_defaults)); break;
            case PredefinedItem::ForgetPermissions: m_page_services->forget_permissions(); break;
            default: break;
        }
    }

    void show_about(WindowData& data, const AboutMetadata& about) {
        GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
        if (!about.name.empty()) gtk_about_dialog_set_program_name(dialog, about.name.c_str());
        if (!about.version.empty()) gtk_about_dialog_set_version(dialog, about.version.c_str());
        if (!about.comments.empty()) gtk_about_dialog_set_comments(dialog, about.comments.c_str());
        if (!about.copyright.empty()) gtk_about_dialog_set_copyright(dialog, about.copyright.c_str());
        if (!about.license.empty()) gtk_about_dialog_set_license(dialog, about.license.c_str());
        if (!about.website.empty()) gtk_about_dialog_set_website(dialog, about.website.c_str());
        if (!about.authors.empty()) {
            const char* authors[] = {about.authors.c_str(), nullptr};
            gtk_about_dialog_set_authors(dialog, authors);
        }
        gtk_window_set_transient_for(GTK_WINDOW(dialog), data.window);
        g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        gtk_widget_show(GTK_WIDGET(dialog));
    }

    // The exit path: the framework decides whether the loop may end, unless the session is ending.
    void request_exit() {
        if (m_host && (m_host->exit_requested() || m_exit_reason == ExitReason::SessionEnded)) quit();
    }

    // The desktop session is ending: every window hears its close request and goes, as when the user
    // closes them all, and the exit request that follows ends the loop.
    void end_session() {
        if (m_exit_reason == ExitReason::SessionEnded) return;
        m_exit_reason = ExitReason::SessionEnded;
        std::vector<std::string> labels;
        for (const auto& [label, data] : m_windows) labels.push_back(label);
        for (const std::string& label : labels)
            if (WindowData* data = lookup(label)) report(*data, WindowEventKind::CloseRequested);
        for (const std::string& label : labels)
            if (WindowData* data = lookup(label)) gtk_widget_destroy(GTK_WIDGET(data->window));
        // The last window's destruction has asked for the exit; without windows nothing has.
        if (labels.empty()) request_exit();
    }

    // ---- signals ----

    void connect(WindowData& data) {
        gpointer d = &data;
        g_signal_connect(data.window, "delete-event", G_CALLBACK(delete_event_cb), d);
        g_signal_connect(data.window, "destroy", G_CALLBACK(destroy_cb), d);
        g_signal_connect(data.window, "configure-event", G_CALLBACK(configure_event_cb), d);
        g_signal_connect(data.window, "window-state-event", G_CALLBACK(window_state_event_cb), d);
        g_signal_connect(data.window, "map-event", G_CALLBACK(map_event_cb), d);
        g_signal_connect(data.window, "focus-in-event", G_CALLBACK(focus_in_cb), d);
        g_signal_connect(data.window, "focus-out-event", G_CALLBACK(focus_out_cb), d);
        g_signal_connect(data.window, "notify::scale-factor", G_CALLBACK(scale_factor_cb), d);
        WebKitWebView* view = data.view.get();
        g_signal_connect(view, "size-allocate", G_CALLBACK(size_allocate_cb), d);
        g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy_cb), d);
        g_signal_connect(view, "create", G_CALLBACK(create_cb), d);
        g_signal_connect(view, "ready-to-show", G_CALLBACK(ready_to_show_cb), d);
        g_signal_connect(view, "close", G_CALLBACK(view_close_cb), d);
        g_signal_connect(view, "permission-request", G_CALLBACK(permission_request_cb), d);
        if (data.bridge_holder)
            g_signal_connect(data.page_content.get(), "script-message-with-reply-received::vara",
                             G_CALLBACK(bridge_message_cb), d);
    }

    static void disconnect(WindowData& data) {
        g_signal_handlers_disconnect_by_data(data.window, &data);
        g_signal_handlers_disconnect_by_data(data.view.get(), &data);
        g_signal_handlers_disconnect_by_data(data.content.get(), &data);
        g_signal_handlers_disconnect_by_data(data.page_content.get(), &data);
    }

    void report(const WindowData& data, WindowEventKind kind) {
        if (m_host) m_host->window_event(data.label, WindowEvent{kind});
    }

    static gboolean loop_started_cb(gpointer self) {
        auto* runtime = static_cast<GtkRuntime*>(self);
        runtime->m_loop_started_source = 0;
        runtime->m_presents_after_setup.emplace();
        at_boundary("loop started", [&] {
            if (runtime->m_host) runtime->m_host->loop_started();
        });
        const std::vector<std::string> labels = std::move(*runtime->m_presents_after_setup);
        runtime->m_presents_after_setup.reset();
        for (const std::string& label : labels)
            if (WindowData* data = runtime->lookup(label)) runtime->present(*data);
        return G_SOURCE_REMOVE;
    }

    static gboolean delete_event_cb(GtkWidget*, GdkEvent*, gpointer d) {
        auto* data = static_cast<WindowData*>(d);
        at_boundary("delete-event", [&] { data->runtime->report(*data, WindowEventKind::CloseRequested); });
        return FALSE;  // never refused: the window is destroyed next
    }

    static void destroy_cb(GtkWidget*, gpointer d) {
        auto* data = static_cast<WindowData*>(d);
        GtkRuntime* runtime = data->runtime;
        at_boundary("destroy", [&] {
            auto it = runtime->m_windows.find(data->label);
            if (it == runtime->m_windows.end()) return;
            // Keep the record alive until this callback ends; no signal reaches it any more.
            std::unique_ptr<WindowData> owned = std::move(it->second);
            runtime->m_windows.erase(it);
            {
                std::lock_guard lock(runtime->m_labels_mutex);
                runtime->m_labels.erase(owned->label);
            }
            disconnect(*owned);
            runtime->m_bridge->detach(owned->view.get());
            for (WebKitUserScript* script : owned->shared_scripts) {
                webkit_user_content_manager_remove_script(owned->page_content.get(), script);
                webkit_user_script_unref(script);
            }
            owned->shared_scripts.clear();
            // Windows this one opened keep running with its content manager; one of them takes over
            // its bridge messages.
            for (auto& [label, other] : runtime->m_windows)
                if (owned->bridge_holder && other->page_content.get() == owned->page_content.get()) {
                    other->bridge_holder = true;
                    g_signal_connect(other->page_content.get(), "script-message-with-reply-received::vara",
                                     G_CALLBACK(bridge_message_cb), other.get());
                    break;
                }
            runtime->report(*owned, WindowEventKind::Destroyed);
            if (runtime->m_windows.empty()) runtime->request_exit();
        });
    }

    static gboolean configure_event_cb(GtkWidget*, GdkEvent*, gpointer d) {
        auto* data = static_cast<WindowData*>(d);
        at_boundary("configure-event", [&] {
            int x = 0, y = 0;
            gtk_window_get_position(data->window, &x, &y);
            if (data->position_known && x == data->last_x && y == data->last_y) return;
            // The first position is a move too: the one from where the window was asked to be to
            // where the window manager placed it.
            data->position_known = true;
            data->last_x = x;
            data->last_y = y;
            data->runtime->report(*data, WindowEventKind::Moved);
        });
        return FALSE;
    }

    static void size_allocate_cb(GtkWidget*, GdkRectangle* allocation, gpointer d) {
        auto* data = static_cast<WindowData*>(d);
        at_boundary("size-allocate", [&] {
            if (!gtk_widget_get_mapped(GTK_WIDGET(data->window))) return;
            if (allocation->width == data->content_width && allocation->height == data->content_height) return;
            data->content_width = allocation->width;
            data->content_height = allocation->height;
            if (allocated_decorations(data->window, GTK_WIDGET(data->box)) != data->hinted_decorations)
                data->runtime->apply_size_hints(*data);
            data->runtime->report(*data, WindowEventKind::Resized);
        });
    }

    static gboolean map_event_cb(GtkWidget*, GdkEvent*, gpointer d) {
        auto* data = static_cast<WindowData*>(d);
        at_boundary("map-event", [&] { data->runtime->fit_mapped_window(*data); });
        return FALSE;
    }

    static gboolean window_state_event_cb(GtkWidget*, GdkEventWindowState* event, gpointer d) {
        auto* data = static_cast<WindowData*>(d);
        data->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
        data->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
        data->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
        return FALSE;
    }

    static gboolean focus_in_cb(GtkWidget*, GdkEvent*, gpointer d) {
        auto* data = static_cast<WindowData*>(d);
        at_boundary("focus-in-event", [&] { data->runtime->report(*data, WindowEventKind::Focused); });
        return FALSE;
    }

    static gboolean focus_out_cb(GtkWidget*, GdkEvent*, gpointer d) {
        auto* data = static_cast<WindowData*>(d);
        at_boundary("focus-out-event", [&] { data->runtime->report(*data, WindowEventKind::Unfocused); });
        return FALSE;
    }

    static void scale_factor_cb(GObject*, GParamSpec*, gpointer d) {
        auto* data = static_cast<WindowData*>(d);
        at_boundary("scale-factor", [&] { data->runtime->report(*data, WindowEventKind::ScaleFactorChanged); });
    }

    static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer d) {
        auto* data = static_cast<WindowData*>(d);
        // New-window requests go on to "create"; responses keep the engine's handling. WebKitGTK does
        // not tell which frame a navigation action is for, so the handler sees those of sub-frames too.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !data->on_navigation) return FALSE;
        // A handler that fails cancels the navigation.
        const bool allowed = at_boundary("decide-policy", false, [&] {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            const NavigationHandler handler = data->on_navigation;
            return handler(uri ? uri : "");
        });
        if (allowed) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static GtkWidget* create_cb(WebKitWebView* view, WebKitNavigationAction* action, gpointer d) {
        auto* data = static_cast<WindowData*>(d);
        // A window without a new-window handler opens nothing.
        if (!data->on_new_window) return nullptr;
        GtkRuntime* runtime = data->runtime;
        return at_boundary("create", static_cast<GtkWidget*>(nullptr), [&]() -> GtkWidget* {
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            auto request = std::make_shared<NewWindowRequest>();
            request->opener = GObjectPtr<WebKitWebView>::ref(view);
            const NewWindowHandler handler = data->on_new_window;
            const NewWindowResponse response =
                handler(uri ? uri : "", WindowFeatures(std::static_pointer_cast<void>(request)));
            if (!response.is_create()) return nullptr;
            WindowData* target = runtime->lookup(response.window()->label());
            // Only a view built related to the requesting one may be handed back to the engine.
            if (!target || !target->awaiting_ready_to_show || target->opener != view) return nullptr;
            return GTK_WIDGET(target->view.get());
        });
    }

    static void ready_to_show_cb(WebKitWebView* view, gpointer d) {
        auto* data = static_cast<WindowData*>(d);
        at_boundary("ready-to-show", [&] {
            if (!data->awaiting_ready_to_show) return;
            data->awaiting_ready_to_show = false;
            GdkRectangle requested{};
            webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &requested);
            if (requested.x != 0 || requested.y != 0) gtk_window_move(data->window, requested.x, requested.y);
            if (data->size_from_features && requested.width > 0 && requested.height > 0)
                data->runtime->apply_size(*data, requested.width, requested.height);
            gtk_widget_show_all(GTK_WIDGET(data->box));
            if (data->config.visible) data->runtime->present(*data);
        });
    }

    static void view_close_cb(WebKitWebView*, gpointer d) {
        auto* data = static_cast<WindowData*>(d);
        gtk_window_close(data->window);
    }

    static gboolean permission_request_cb(WebKitWebView* view, WebKitPermissionRequest* request, gpointer d) {
        auto* data = static_cast<WindowData*>(d);
        // A handler that fails denies the request.
        using Handled = std::optional<gboolean>;
        const Handled handled = at_boundary("permission-request", Handled(), [&]() -> Handled {
            // Left to the engine: this backend's engine asks the user about notifications and location.
            if (!data->on_permission) return data->runtime->m_page_services->ask(view, request, permission_kind(request));
            const PermissionHandler handler = data->on_permission;
            // The backend knows no application; the framework puts its own handle to the window in.
            const Window window(nullptr, data->label);
            PermissionAnswer answer = PermissionAnswer::Default;
            if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
                auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
                const bool audio = webkit_user_media_permission_is_for_audio_device(media);
                const bool video = webkit_user_media_permission_is_for_video_device(media);
                if (!audio && !video) {
                    answer = handler(window, PermissionKind::Other);
                } else {
                    std::optional<PermissionAnswer> microphone, camera;
                    if (audio) microphone = handler(window, PermissionKind::Microphone);
                    if (video) camera = handler(window, PermissionKind::Camera);
                    answer = combine_media_answers(microphone, camera);
                }
            } else {
                answer = handler(window, permission_kind(request));
            }
            switch (answer) {
                case PermissionAnswer::Allow: webkit_permission_request_allow(request); return TRUE;
                case PermissionAnswer::Deny: webkit_permission_request_deny(request); return TRUE;
                case PermissionAnswer::Default:
                    return data->runtime->m_page_services->ask(view, request, permission_kind(request));
            }
            return std::nullopt;
        });
        if (handled) return *handled;
        webkit_permission_request_deny(request);
        return TRUE;
    }

    static gboolean bridge_message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer d) {
        auto* data = static_cast<WindowData*>(d);
        GtkRuntime* runtime = data->runtime;
        const bool handled = at_boundary("bridge", false, [&] {
            // A frame's call names its window only when no other window's pages share the manager.
            std::size_t sharing = 0;
            for (const auto& [label, other] : runtime->m_windows)
                if (other->page_content.get() == data->page_content.get()) ++sharing;
            const std::string frame_label = sharing == 1 ? data->label : std::string();
            runtime->m_bridge->receive(value, reply, frame_label,
                                       [runtime](const Caller& caller, const std::string& command, const Json& args,
                                                 Reply answer) {
                                           if (!runtime->m_host)
                                               return answer(error("the event loop is not running"));
                                           runtime->m_host->invoke(caller, command, args, std::move(answer));
                                       });
            return true;
        });
        if (!handled) webkit_script_message_reply_return_error_message(reply, "the bridge call failed");
        return TRUE;
    }

    static void menu_item_activate_cb(GtkMenuItem*, gpointer d) {
        auto* action = static_cast<MenuAction*>(d);
        at_boundary("menu item", [&] { action->runtime->menu_action(*action); });
    }

    static void delete_menu_action_cb(gpointer d, GClosure*) { delete static_cast<MenuAction*>(d); }

    static void scheme_request_cb(WebKitURISchemeRequest* request, gpointer self) {
        auto* runtime = static_cast<GtkRuntime*>(self);
        // A request that fails on the way is finished with an error, never left waiting.
        bool finished = false;
        at_boundary("scheme request", [&] {
            const char* path = webkit_uri_scheme_request_get_path(request);
            const std::string key = path && *path ? path : "/";
            const auto bytes = runtime->m_assets.get(key);
            if (!bytes) {
                static constexpr char NOT_FOUND[] = "Not Found";
                GInputStream* stream = g_memory_input_stream_new_from_data(NOT_FOUND, sizeof NOT_FOUND - 1, nullptr);
                WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof NOT_FOUND - 1);
                webkit_uri_scheme_response_set_status(response, 404, "Not Found");
                webkit_uri_scheme_response_set_content_type(response, "text/plain");
                webkit_uri_scheme_request_finish_with_response(request, response);
                finished = true;
                g_object_unref(response);
                g_object_unref(stream);
                return;
            }
            gboolean uncertain = FALSE;
            char* content_type = g_content_type_guess(key.c_str(), bytes->data(), bytes->size(), &uncertain);
            char* mime = g_content_type_get_mime_type(content_type);
            GBytes* body = g_bytes_new(bytes->data(), bytes->size());
            GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
            webkit_uri_scheme_request_finish(request, stream, gint64(bytes->size()), mime ? mime : "application/octet-stream");
            finished = true;
            g_object_unref(stream);
            g_bytes_unref(body);
            g_free(mime);
            g_free(content_type);
        });
        if (!finished) finish_scheme_request_with_error(request);
    }

    Assets m_assets;
    AccelerationPolicy m_policy;
    std::thread::id m_main_thread;
    GObjectPtr<WebKitWebContext> m_web_context;
    std::unique_ptr<PageServices> m_page_services;  // goes before the context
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
};

bool has_render_node() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

}  // namespace
}  // namespace fw::gtk

fw::Result<std::unique_ptr<fw::Runtime>> make_gtk_runtime(const fw::Context& context) {
    using namespace fw::gtk;
    const auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string_view>(value) : std::nullopt;
    };
    const AccelerationPolicy policy = choose_acceleration_policy(
        has_render_node() ? RenderNode::Present : RenderNode::Absent, env("WEBKIT_DISABLE_COMPOSITING_MODE"));
    // Read by GTK's scrolled windows and handed to the engine's web processes: set before either starts.
    if (!wants_overlay_scrollbars(policy, env("GTK_OVERLAY_SCROLLING"))) g_setenv("GTK_OVERLAY_SCROLLING", "0", TRUE);
    if (!gtk_init_check(nullptr, nullptr)) return fw::error("cannot open the display");
    set_program_class(context.config.identifier);
    return std::unique_ptr<fw::Runtime>(std::make_unique<GtkRuntime>(context, policy));
}
