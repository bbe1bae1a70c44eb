// The runtime's set-up, event loop and window lookups, and the entry points that hand a call on to the
// part of the backend that does it.

#include "gtk_runtime.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <webkit2/webkit2.h>

#include <cassert>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "boundary.h"
#include "cookie_storage.h"
#include "gtk_runtime_impl.h"
#include "notice_bar.h"
#include "pixbuf.h"
#include "program_class.h"
#include "script_dialog.h"
#include "tray_icon.h"
#include "user_languages.h"
#include "window_queries.h"

namespace fw::gtk {
namespace {

std::string quoted_label(std::string_view label) { return "no window labelled \"" + std::string(label) + "\""; }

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

}  // namespace

GtkRuntime::GtkRuntime(const Context& context, AccelerationPolicy policy)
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
    // The hosts of the configured pages are looked up while the rest of the first window is set up.
    // A window behind a proxy leaves the look-up to the proxy.
    for (const WindowConfig& window : context.config.windows)
        if (window.url.kind == WindowUrl::Kind::External && !window.proxy_url)
            if (const std::string host = page_host(window.url.value.c_str()); !host.empty())
                webkit_web_context_prefetch_dns(m_web_context.get(), host.c_str());
    apply_user_languages(m_web_context.get());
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
    m_browser_duties = std::make_unique<BrowserDuties>(m_web_context.get(), context.config, icon.get());
}

GtkRuntime::~GtkRuntime() {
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

std::vector<std::string> GtkRuntime::window_labels() const {
    std::lock_guard lock(m_labels_mutex);
    return {m_labels.begin(), m_labels.end()};
}

bool GtkRuntime::has_window(std::string_view label) const {
    std::lock_guard lock(m_labels_mutex);
    return m_labels.find(label) != m_labels.end();
}

Result<std::string> GtkRuntime::url(std::string_view label) const {
    WindowData* data = FW_TRY(find("url", label));
    const char* uri = webkit_web_view_get_uri(data->view.get());
    return std::string(uri ? uri : "");
}

Result<void> GtkRuntime::navigate(std::string_view label, const std::string& url) {
    WindowData* data = FW_TRY(find("navigate", label));
    webkit_web_view_load_uri(data->view.get(), url.c_str());
    return ok();
}

Result<void> GtkRuntime::eval(std::string_view label, const std::string& script) {
    WindowData* data = FW_TRY(find("eval", label));
    webkit_web_view_evaluate_javascript(data->view.get(), script.c_str(), gssize(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return ok();
}

Result<void> GtkRuntime::close(std::string_view label) {
    WindowData* data = FW_TRY(find("close", label));
    // The same request as the title-bar button; GTK delivers it from the event loop.
    gtk_window_close(data->window);
    return ok();
}

Result<void> GtkRuntime::set_maximized(std::string_view label, bool on) {
    WindowData* data = FW_TRY(find("set_maximized", label));
    on ? gtk_window_maximize(data->window) : gtk_window_unmaximize(data->window);
    return ok();
}

Result<void> GtkRuntime::set_fullscreen(std::string_view label, bool on) {
    WindowData* data = FW_TRY(find("set_fullscreen", label));
    on ? gtk_window_fullscreen(data->window) : gtk_window_unfullscreen(data->window);
    return ok();
}

Result<void> GtkRuntime::set_decorated(std::string_view label, bool on) {
    WindowData* data = FW_TRY(find("set_decorated", label));
    gtk_window_set_decorated(data->window, on);
    return ok();
}

Result<void> GtkRuntime::show_and_focus(std::string_view label) {
    WindowData* data = FW_TRY(find("show_and_focus", label));
    present(*data);
    return ok();
}

Result<void> GtkRuntime::show_notice(std::string_view label, Notice notice) {
    WindowData* data = FW_TRY(find("show_notice", label));
    return show_notice_bar(data->view.get(), std::move(notice));
}

Result<void> GtkRuntime::activate(std::string_view label, const std::string& activation_token) {
    WindowData* data = FW_TRY(find("activate", label));
    if (activation_token.empty()) {
        present(*data);
        return ok();
    }
    // The display presents the window with the launch's token: its time stamp (X11) or the
    // compositor's activation (Wayland) is what lets the window come to the front.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(data->window));
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_startup_notification_id(display, activation_token.c_str());
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display))
        gdk_wayland_display_set_startup_notification_id(display, activation_token.c_str());
#endif
    present(*data);
    // The launcher's startup notification ends with the window shown.
    gdk_display_notify_startup_complete(display, activation_token.c_str());
    return ok();
}

bool GtkRuntime::is_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

Result<void> GtkRuntime::dispatch(std::function<void()> task) {
    std::lock_guard lock(m_loop_mutex);
    if (m_loop_ended) return error("the event loop has ended");
    g_idle_add_full(G_PRIORITY_DEFAULT, dispatch_task_cb, new DispatchTask{std::move(task), m_alive},
                    delete_dispatch_task_cb);
    return ok();
}

Result<void> GtkRuntime::watch_readable(int fd, std::function<void()> on_readable) {
    FW_TRY(require_main_thread("watch_readable"));
    m_fd_watches.push_back(std::make_unique<FdWatch>(fd, std::move(on_readable)));
    return ok();
}

Result<void> GtkRuntime::watch_network(std::function<void()> on_back) {
    FW_TRY(require_main_thread("watch_network"));
    m_network_watches.push_back(std::make_unique<NetworkWatch>(std::move(on_back)));
    return ok();
}

void GtkRuntime::run(RuntimeHost& host) {
    assert(is_main_thread());
    m_host = &host;
    m_loop_started_source = g_idle_add(loop_started_cb, this);
    if (!m_quit_requested) gtk_main();
    m_host = nullptr;
    std::lock_guard lock(m_loop_mutex);
    m_loop_ended = true;
}

void GtkRuntime::quit() {
    if (!is_main_thread()) {
        (void)dispatch([this] { quit(); });
        return;
    }
    if (gtk_main_level() > 0)
        gtk_main_quit();
    else
        m_quit_requested = true;
}

ExitReason GtkRuntime::exit_reason() const { return m_exit_reason; }

Result<std::unique_ptr<Runtime::TrayIcon>> GtkRuntime::create_tray_icon(const std::string& id) {
    FW_TRY(require_main_thread("create_tray_icon"));
    return make_tray_icon(id);
}

Result<WindowFacts> GtkRuntime::window_facts(std::string_view label) const {
    WindowData* data = FW_TRY(find("window_facts", label));
    return read_window_facts(data->window, data->view.get(), data->config);
}

std::vector<MonitorFacts> GtkRuntime::monitor_facts() const { return read_monitors(); }

Result<std::optional<std::size_t>> GtkRuntime::window_monitor(std::string_view label) const {
    WindowData* data = FW_TRY(find("window_monitor", label));
    return monitor_of_window(data->window);
}

Result<Position> GtkRuntime::cursor_position() const { return read_cursor_position(); }

Result<void> GtkRuntime::toggle_maximized(std::string_view label) {
    WindowData* data = FW_TRY(find("toggle_maximized", label));
    toggle_window_maximized(data->window);
    return ok();
}

Result<void> GtkRuntime::start_dragging(std::string_view label) {
    WindowData* data = FW_TRY(find("start_dragging", label));
    return begin_move_drag(data->window);
}

Result<void> GtkRuntime::toggle_devtools(std::string_view label) {
    WindowData* data = FW_TRY(find("toggle_devtools", label));
    return toggle_inspector(data->view.get());
}

const Assets& GtkRuntime::assets() const { return m_assets; }

Result<void> GtkRuntime::require_main_thread(const char* operation) const {
    if (!is_main_thread()) return error(std::string(operation) + " must run on the main thread");
    return ok();
}

Result<WindowData*> GtkRuntime::find(const char* operation, std::string_view label) const {
    FW_TRY(require_main_thread(operation));
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return error(quoted_label(label));
    return it->second.get();
}

WindowData* GtkRuntime::find_by_view(WebKitWebView* view) const {
    for (const auto& [label, data] : m_windows)
        if (data->view.get() == view) return data.get();
    return nullptr;
}

WindowData* GtkRuntime::lookup(std::string_view label) const {
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

// The exit path: the framework decides whether the loop may end, unless the session is ending.
void GtkRuntime::request_exit() {
    if (m_host && (m_host->exit_requested() || m_exit_reason == ExitReason::SessionEnded)) quit();
}

// The desktop session is ending: every window hears its close request and goes, as when the user
// closes them all, and the exit request that follows ends the loop.
void GtkRuntime::end_session() {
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

gboolean GtkRuntime::loop_started_cb(gpointer self) {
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

}  // namespace fw::gtk

fw::Result<std::unique_ptr<fw::Runtime>> make_gtk_runtime(const fw::Context& context) {
    using namespace fw::gtk;
    const auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string_view>(value) : std::nullopt;
    };
    const AccelerationPolicy policy = choose_acceleration_policy(
        has_render_node() ? RenderNode::Present : RenderNode::Absent, env("WEBKIT_DISABLE_COMPOSITING_MODE"));
    for (const EnvironmentVariable& variable : start_up_environment(policy, env))
        g_setenv(variable.name, variable.value, TRUE);
    if (!gtk_init_check(nullptr, nullptr)) return fw::error("cannot open the display");
    set_program_class(context.config.identifier);
    return std::unique_ptr<fw::Runtime>(std::make_unique<GtkRuntime>(context, policy));
}
