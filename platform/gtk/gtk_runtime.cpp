// The runtime's set-up, event loop, windows by label and the application's menus.

#include "gtk_runtime.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cassert>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <utility>
#include <variant>

#include "boundary.h"
#include "cookie_storage.h"
#include "gtk_runtime_impl.h"
#include "menus/menu_items.h"
#include "menus/tray_icon.h"
#include "page/script_dialog.h"
#include "pixbuf.h"
#include "user_languages.h"
#include "window/window_queries.h"

namespace fw::gtk {
namespace {

// Pairs one queued call with a weak link to its backend. The idle source owns it from dispatch()
// until delete_dispatch_task_cb() frees it.
struct DispatchTask {
    std::function<void()> task;
    // Tasks still queued when their backend is gone are dropped: they may refer to it.
    std::weak_ptr<bool> alive;
};

gboolean dispatch_task_cb(gpointer data) {
    auto* queued = static_cast<DispatchTask*>(data);
    // Both checks count: the lock yields null once the runtime's flag is gone, while a false value
    // means the destructor has begun but the members still exist. In either case the task is
    // skipped.
    const auto alive = queued->alive.lock();
    if (alive && *alive) at_boundary("dispatched task", [&] { queued->task(); });
    return G_SOURCE_REMOVE;
}

// GLib calls this when the idle source is removed, whether or not the task ran, so the callback
// itself must not free the data.
void delete_dispatch_task_cb(gpointer data) { delete static_cast<DispatchTask*>(data); }

// Names the program after the edition's identifier once GTK is initialised (which would otherwise
// set a capitalised class) and before any window exists. On X11 both parts of every window's
// WM_CLASS are then the identifier, which the desktop entry repeats as StartupWMClass so that docks
// and task bars group the window with its launcher; on Wayland the program name is the app id,
// which matches the desktop entry's file name.
void set_program_class(const std::string& identifier) {
    if (identifier.empty()) return;
    g_set_prgname(identifier.c_str());
    gdk_set_program_class(identifier.c_str());
}

}  // namespace

GtkRuntime::GtkRuntime(const Context& context, AccelerationPolicy policy,
                       GObjectPtr<GdkPixbuf> icon)
    : m_assets(context.assets), m_policy(policy), m_main_thread(std::this_thread::get_id()) {
    m_about_defaults = AboutMetadata{context.config.product_name,
                                     context.config.version,
                                     context.package_info.authors,
                                     context.package_info.description,
                                     {},
                                     {},
                                     {}};
    GObjectPtr<WebKitWebsiteDataManager> data_manager;
    if (!context.config.identifier.empty()) {
        const std::string data_dir =
            (std::filesystem::path(g_get_user_data_dir()) / context.config.identifier / "webkit")
                .string();
        const std::string cache_dir =
            (std::filesystem::path(g_get_user_cache_dir()) / context.config.identifier / "webkit")
                .string();
        data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                         "base-cache-directory", cache_dir.c_str(), nullptr)));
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
        webkit_web_context_get_security_manager(m_web_context.get()),
        std::string(APP_SCHEME).c_str());
    if (icon) gtk_window_set_default_icon(icon.get());
    m_branding = Branding(context.config.product_name, icon.get());
    if (!context.config.identifier.empty())
        m_zoom_levels =
            std::make_unique<ZoomLevels>(std::filesystem::path(g_get_user_data_dir()) /
                                         context.config.identifier / "zoom-levels.json");
    // Watched from the start, so that a signal during start-up ends the run as soon as it begins.
    m_session_signals = std::make_unique<SessionSignals>(
        [this](int) { at_boundary("session end", [&] { end_session(); }); });
    m_browser_duties =
        std::make_unique<BrowserDuties>(m_web_context.get(), context.config, icon.get());
    // The desktop file of a package is named after the identifier.
    if (!context.config.identifier.empty())
        m_launcher = std::make_unique<LauncherEntry>(context.config.identifier + ".desktop");
}

GtkRuntime::~GtkRuntime() {
    *m_alive = false;
    if (m_start_up_source) g_source_remove(m_start_up_source);
    // Each window disconnects itself before it destroys its GTK window, so none reports going.
    const auto windows = std::move(m_windows);
    m_windows.clear();
}

Result<BackendWindow*> GtkRuntime::create_window(WindowDescription description) {
    if (!is_main_thread()) return error("create_window must run on the main thread");
    const std::string label = description.config.label;
    if (label.empty()) return error("a window needs a label");
    if (m_windows.contains(label))
        return error("a window labelled \"" + label + "\" already exists");

    m_web_sandbox.apply(m_web_context.get());
    auto made = std::make_unique<WebWindow>(*this, std::move(description), m_menu,
                                            m_page_menu_bars.for_window(label));
    WebWindow& window = *made;
    m_windows.emplace(label, std::move(made));
    {
        std::lock_guard lock(m_labels_mutex);
        m_labels.insert(label);
    }
    // Services restore a saved geometry before the window is first shown, so that it maps where
    // and as it belongs instead of jumping there.
    if (m_host) m_host->window_created(window);
    window.start();
    return &window;
}

BackendWindow* GtkRuntime::find_window(std::string_view label) const {
    return is_main_thread() ? lookup(label) : nullptr;
}

// Returns a copy made under the lock, in sorted order. It reads m_labels rather than m_windows
// because other threads may call it, so the answer can be outdated by the time it is used.
std::vector<std::string> GtkRuntime::window_labels() const {
    std::lock_guard lock(m_labels_mutex);
    return {m_labels.begin(), m_labels.end()};
}

std::vector<MonitorFacts> GtkRuntime::monitors() const { return read_monitors(); }

Result<Position> GtkRuntime::cursor_position() const { return read_cursor_position(); }

void GtkRuntime::set_menu(const Menu& menu) {
    m_menu = menu;
    for (auto& [label, window] : m_windows) rebuild_menu_bar(*window);
}

void GtkRuntime::set_page_menu(std::optional<PageMenu> menu, PageMenuActivated activated) {
    m_page_menu_bars.set_app(
        menu ? std::optional(PageMenuBars::Bar{std::move(*menu), std::move(activated)})
             : std::nullopt);
    for (auto& [label, window] : m_windows) rebuild_menu_bar(*window);
}

void GtkRuntime::set_window_page_menu(WebWindow& window, std::optional<PageMenu> menu,
                                      PageMenuActivated activated) {
    m_page_menu_bars.set_window(window.label(), menu ? std::optional(PageMenuBars::Bar{
                                                           std::move(*menu), std::move(activated)})
                                                     : std::nullopt);
    rebuild_menu_bar(window);
}

bool GtkRuntime::is_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

Result<void> GtkRuntime::dispatch(std::function<void()> task) {
    std::lock_guard lock(m_loop_mutex);
    if (m_loop_ended) return error("the event loop has ended");
    g_idle_add_full(G_PRIORITY_DEFAULT, dispatch_task_cb,
                    new DispatchTask{std::move(task), m_alive}, delete_dispatch_task_cb);
    return ok();
}

Result<void> GtkRuntime::watch_readable(Waitable fd, std::function<void()> on_readable) {
    if (!is_main_thread()) return error("watch_readable must run on the main thread");
    m_fd_watches.push_back(std::make_unique<FdWatch>(int(fd), std::move(on_readable)));
    return ok();
}

Result<void> GtkRuntime::watch_network(std::function<void()> on_back) {
    if (!is_main_thread()) return error("watch_network must run on the main thread");
    m_network_watches.push_back(std::make_unique<NetworkWatch>(std::move(on_back)));
    return ok();
}

ExitReason GtkRuntime::run(RuntimeHost& host) {
    assert(is_main_thread());
    m_host = &host;
    m_start_up_source = g_idle_add(loop_started_cb, this);
    if (!m_quit_requested) gtk_main();
    m_host = nullptr;
    std::lock_guard lock(m_loop_mutex);
    m_loop_ended = true;
    return m_exit_reason;
}

void GtkRuntime::quit() {
    if (is_main_thread()) {
        if (gtk_main_level() > 0)
            gtk_main_quit();
        else
            m_quit_requested = true;
        return;
    }
    // Queued to the loop. The dispatch fails only once the loop has ended: nothing is left to end.
    if (Result<void> queued = dispatch([this] { quit(); }); !queued) return;
}

Result<std::unique_ptr<TrayIcon>> GtkRuntime::create_tray_icon(const std::string& id) {
    if (!is_main_thread()) return error("create_tray_icon must run on the main thread");
    return make_tray_icon(id, m_tray_labels);
}

WebWindow* GtkRuntime::lookup(std::string_view label) const {
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

void GtkRuntime::report(WebWindow& window, WindowEventKind kind) {
    if (m_host) m_host->window_event(window, WindowEvent{kind});
}

bool GtkRuntime::defer_present_until_set_up(const std::string& label) {
    if (!m_presents_after_setup) return false;
    m_presents_after_setup->push_back(label);
    return true;
}

void GtkRuntime::window_destroyed(std::string label) {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return;
    std::unique_ptr<WebWindow> gone = std::move(it->second);
    m_windows.erase(it);
    {
        std::lock_guard lock(m_labels_mutex);
        m_labels.erase(label);
    }
    // Windows this one opened keep running with its content manager; one of them takes over its
    // bridge messages.
    if (gone->holds_bridge())
        for (auto& [other_label, other] : m_windows)
            if (other->page_content() == gone->page_content()) {
                other->hold_bridge();
                break;
            }
    // Its last event, then the window goes: its destroy handler, which called this, touches
    // nothing of it afterwards.
    report(*gone, WindowEventKind::Destroyed);
    gone.reset();
    if (m_windows.empty()) request_exit();
}

void GtkRuntime::menu_item_activated(const std::string& label, const MenuItem& item) {
    if (const auto* custom = std::get_if<CustomItem>(&item)) {
        if (m_host) m_host->menu_event(custom->id);
        return;
    }
    const auto& predefined = std::get<Predefined>(item);
    if (predefined.kind == PredefinedItem::Quit) {
        request_exit();
        return;
    }
    WebWindow* window = lookup(label);
    if (!window) return;
    switch (predefined.kind) {
        case PredefinedItem::About:
            window->show_about(about_details(predefined.about, m_about_defaults));
            break;
        case PredefinedItem::ForgetPermissions:
            m_browser_duties->forget_permissions();
            break;
        default:
            window->run_menu_command(predefined.kind);
            break;
    }
}

void GtkRuntime::rebuild_menu_bar(WebWindow& window) {
    // No window is shown while the application sets up: the bars are built once it has finished,
    // before the windows are shown, and keep the set-up's first load from waiting behind them.
    if (m_presents_after_setup) {
        m_menu_bars_after_setup = true;
        return;
    }
    window.build_menu_bar(m_menu, m_page_menu_bars.for_window(window.label()));
}

// The exit path: the framework decides whether the loop may end, unless the session is ending.
void GtkRuntime::request_exit() {
    if (m_host &&
        (m_host->exit_requested(m_exit_reason) || m_exit_reason == ExitReason::SessionEnded))
        quit();
}

// The desktop session is ending: every window hears its close request and goes, as when the user
// closes them all, and the exit request that follows ends the loop.
void GtkRuntime::end_session() {
    if (m_exit_reason == ExitReason::SessionEnded) return;
    m_exit_reason = ExitReason::SessionEnded;
    std::vector<std::string> labels;
    for (const auto& [label, window] : m_windows) labels.push_back(label);
    for (const std::string& label : labels)
        if (WebWindow* window = lookup(label)) report(*window, WindowEventKind::CloseRequested);
    for (const std::string& label : labels)
        if (WebWindow* window = lookup(label)) window->destroy();
    // The last window's destruction has asked for the exit; without windows nothing has.
    if (labels.empty()) request_exit();
}

gboolean GtkRuntime::loop_started_cb(gpointer self) {
    auto* runtime = static_cast<GtkRuntime*>(self);
    runtime->m_start_up_source = 0;
    runtime->m_presents_after_setup.emplace();
    at_boundary("loop started", [&] {
        if (runtime->m_host) runtime->m_host->loop_started();
    });
    // The windows are shown on the loop's next idle turn. The engine's processes, started by the
    // first load, are answered before that: the network process begins its session, and with it the
    // page's connection, while the window is being shown instead of after.
    runtime->m_start_up_source = g_idle_add(set_up_cb, self);
    return G_SOURCE_REMOVE;
}

gboolean GtkRuntime::set_up_cb(gpointer self) {
    auto* runtime = static_cast<GtkRuntime*>(self);
    runtime->m_start_up_source = 0;
    const std::vector<std::string> labels = std::move(*runtime->m_presents_after_setup);
    runtime->m_presents_after_setup.reset();
    if (std::exchange(runtime->m_menu_bars_after_setup, false))
        for (auto& [label, window] : runtime->m_windows) runtime->rebuild_menu_bar(*window);
    for (const std::string& label : labels)
        if (WebWindow* window = runtime->lookup(label)) window->show_and_focus();
    return G_SOURCE_REMOVE;
}

}  // namespace fw::gtk

fw::Result<std::unique_ptr<fw::Runtime>> make_gtk_runtime(const fw::Context& context) {
    using namespace fw::gtk;
    const auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string_view>(value) : std::nullopt;
    };
    const AccelerationPolicy policy =
        choose_acceleration_policy(has_render_node() ? RenderNode::Present : RenderNode::Absent,
                                   env("WEBKIT_DISABLE_COMPOSITING_MODE"));
    const DrmDevice drm_device = has_drm_device() ? DrmDevice::Present : DrmDevice::Absent;
    for (const EnvironmentVariable& variable : start_up_environment(policy, drm_device, env))
        g_setenv(variable.name, variable.value, TRUE);
    // The window icon is decoded on a thread of its own while GTK starts (or when it is asked for,
    // should no thread be had), with every type it needs registered here first.
    prepare_pixbuf_types();
    std::future<GObjectPtr<GdkPixbuf>> icon =
        std::async(std::launch::async | std::launch::deferred, [&context] {
            return context.default_window_icon ? pixbuf_from_icon(*context.default_window_icon)
                                               : GObjectPtr<GdkPixbuf>{};
        });
    if (!gtk_init_check(nullptr, nullptr)) return fw::error("cannot open the display");
    set_program_class(context.config.identifier);
    return std::unique_ptr<fw::Runtime>(std::make_unique<GtkRuntime>(context, policy, icon.get()));
}
