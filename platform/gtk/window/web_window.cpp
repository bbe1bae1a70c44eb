// A window and its web view: building both with their settings and look, what the runtime asks of
// them, and the signals that follow them until the window is destroyed.

#include "window/web_window.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "boundary.h"
#include "browser/browser_duties.h"
#include "committed_uri.h"
#include "gtk_runtime_impl.h"
#include "window/notice_bar.h"
#include "window/window_bars.h"
#include "window/window_queries.h"

namespace fw::gtk {
namespace {

// Leading slashes are dropped so that "index.html" and "/index.html" both end in
// "://localhost/index.html"; an empty path gives the root. An external address is passed on
// unchanged.
std::string start_url(const WindowUrl& url) {
    if (url.kind == WindowUrl::Kind::External) return url.value;
    std::string_view path = url.value;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return std::string(APP_SCHEME) + "://localhost/" + std::string(path);
}

// Devtools left unset count as off. Without a configured user agent, and under a policy other than
// Never, the engine keeps its own defaults.
void apply_settings(WebKitSettings* settings, const WindowConfig& config,
                    AccelerationPolicy policy) {
    webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
    webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings, config.mock_capture_devices);
    if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
    if (policy == AccelerationPolicy::Never)
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// Runs before the window is first shown, so maximizing, minimizing and fullscreen are remembered
// by GTK and take effect when the window is mapped.
void apply_window_config(GtkWindow* window, const WindowConfig& config) {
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
    // A position needs both coordinates; with only one given, placement is left to the centre
    // option or the window manager.
    if (config.x && config.y)
        gtk_window_move(window, int(std::lround(*config.x)), int(std::lround(*config.y)));
    if (config.maximized) gtk_window_maximize(window);
    if (config.minimized) gtk_window_iconify(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    // This is a setting of GTK as a whole, not of the window: the last window built with a theme
    // decides for the others too.
    if (config.theme)
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     gboolean(*config.theme == Theme::Dark), nullptr);
    if (config.background_color) {
        const Rgba& c = *config.background_color;
        // CSS wants a decimal point whatever the user's locale writes numbers with.
        char alpha[G_ASCII_DTOSTR_BUF_SIZE];
        // Alpha goes from 0..255 to 0..1, so 128 is written as "0.502"; the three colour channels
        // stay whole numbers, as CSS takes them.
        g_ascii_formatd(alpha, sizeof alpha, "%.3f", c.a / 255.0);
        const std::string css = "window { background-color: rgba(" + std::to_string(c.r) + "," +
                                std::to_string(c.g) + "," + std::to_string(c.b) + "," + alpha +
                                "); }";
        // The style context takes its own reference, so ours may end with this block.
        auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
        if (gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr))
            gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                           GTK_STYLE_PROVIDER(provider.get()),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
}

}  // namespace

// The order in here matters: the content manager and its scripts come before the view that uses
// them, the view before the window that holds it, and the signals after both. The content size is
// rounded and kept at 1 or more, so a width of 0.4 becomes 1 and not 0.
WebWindow::WebWindow(GtkRuntime& runtime, WindowDescription description,
                     const std::optional<Menu>& menu, const PageMenuBars::Bar* page_bar)
    : m_runtime(runtime),
      m_config(std::move(description.config)),
      m_on_navigation(std::move(description.on_navigation)),
      m_on_new_window(std::move(description.on_new_window)),
      m_on_permission(std::move(description.on_permission)),
      m_on_committed(std::move(description.on_committed)),
      m_open_externally(description.external_links.open),
      m_content_width(std::max(1, int(std::lround(m_config.width)))),
      m_content_height(std::max(1, int(std::lround(m_config.height)))) {
    // A window built for a page's request shares its opener's environment.
    const WebWindow* opener =
        description.features ? m_runtime.lookup(description.features->opener) : nullptr;

    // Each window's view gets a content manager of its own. The pages of a window opened by a
    // script still run with its opener's (see m_page_content).
    m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // With an opener, both windows point at one manager for their pages, while m_content still
    // goes to the new view. Comparing the two pointers is how the code below tells whether the
    // manager is shared.
    m_page_content = opener ? opener->m_page_content : m_content;
    // Scripts added to a shared manager would outlast this window, so each is also kept with a
    // reference of its own, for the destructor to remove exactly these and leave the opener's in
    // place.
    for (const InitScript& script : description.scripts) {
        g_autoptr(WebKitUserScript) user_script = webkit_user_script_new(
            script.source.c_str(),
            script.frames == ScriptFrames::All ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                               : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_page_content.get(), user_script);
        if (m_page_content.get() != m_content.get())
            m_shared_scripts.push_back(webkit_user_script_ref(user_script));
    }
    // Only a window with a manager of its own installs the bridge. One that shares its opener's
    // manager finds the bridge there already and does not connect to its messages in connect().
    m_bridge_holder = m_page_content.get() == m_content.get();
    if (m_bridge_holder) PageBridge::install(m_content.get());

    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    apply_settings(settings.get(), m_config, m_runtime.acceleration_policy());

    WebKitWebView* view = nullptr;
    if (opener) {
        // The related view supplies the web context and the session, which is why neither the
        // context nor the incognito setting is passed here.
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener->view(),
                                            "user-content-manager", m_content.get(), "settings",
                                            settings.get(), nullptr));
        m_opener = opener->view();
        // From here until on_ready_to_show, start() does nothing and view_for_request_of() can
        // hand out this view.
        m_awaiting_ready_to_show = true;
        m_size_from_features = description.size_from_features;
    } else {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                            m_runtime.web_context(), "user-content-manager",
                                            m_content.get(), "settings", settings.get(),
                                            "is-ephemeral", gboolean(m_config.incognito), nullptr));
    }
    // A reference of our own keeps the view valid for the destructor, even when the window and its
    // children were destroyed first.
    m_view = GObjectPtr<WebKitWebView>::ref(view);
    track_committed_uri(view);
    m_runtime.bridge().attach(view, label());

    if (m_config.proxy_url) {
        g_autoptr(WebKitNetworkProxySettings) proxy =
            webkit_network_proxy_settings_new(m_config.proxy_url->c_str(), nullptr);
        // The proxy belongs to the data manager, so other views that share this manager use it
        // too. No hosts are exempted from it.
        webkit_website_data_manager_set_network_proxy_settings(
            webkit_web_view_get_website_data_manager(view), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
            proxy);
    }

    // The web view paints this colour until the page does; white when none is configured.
    const Rgba background = m_config.background_color.value_or(Rgba{255, 255, 255, 255});
    // GDK wants channels from 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
    const GdkRGBA rgba{background.r / 255.0, background.g / 255.0, background.b / 255.0,
                       background.a / 255.0};
    webkit_web_view_set_background_color(view, &rgba);

    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // A window opened by a page belongs to the window of that page: every window system then
    // places it over its opener and keeps it there.
    if (opener) gtk_window_set_transient_for(m_window, opener->m_window);
    m_box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    // Packed from the end with expand and fill, so the view takes the height that bars packed from
    // the start leave over.
    gtk_box_pack_end(m_box, GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_box));
    apply_window_config(m_window, m_config);

    // The handlers use m_window, m_view and m_box, so all three have to exist by now. Nothing has
    // been loaded yet, so no load event is missed.
    connect();
    // external_links is moved away here; m_open_externally took its `open` in the initialiser list
    // and does not depend on it.
    m_tools = std::make_unique<PageTools>(PageToolsSetup{
        view, m_window, description.page_failure, std::move(description.external_links),
        m_config.devtools.value_or(false) ? DeveloperTools::On : DeveloperTools::Off,
        m_runtime.branding(), m_runtime.zoom_levels()});
    add_bar_columns(view);
    m_runtime.browser_duties().attach(view);
    build_menu_bar(menu, page_bar);
    // These are the measures of the web view, not of the whole window, so they are applied once
    // the bars are in the box.
    apply_size(m_content_width, m_content_height);
}

// Disconnecting comes first so that destroying the widget below cannot call on_destroy() on an
// object that is already going.
WebWindow::~WebWindow() {
    disconnect();
    m_runtime.bridge().detach(m_view.get());
    for (WebKitUserScript* script : m_shared_scripts) {
        webkit_user_content_manager_remove_script(m_page_content.get(), script);
        webkit_user_script_unref(script);
    }
    // When the destruction began with the widget, on_destroy() has set the flag and GTK finishes
    // the job itself; only otherwise is the window still ours to destroy.
    if (!m_destroying) gtk_widget_destroy(GTK_WIDGET(m_window));
}

// A window opened by a page is loaded by the engine and shown by on_ready_to_show(). Otherwise the
// box is shown even for an invisible window, so that its content is there when the window is shown
// later.
void WebWindow::start() {
    if (m_awaiting_ready_to_show) return;
    webkit_web_view_load_uri(m_view.get(), start_url(m_config.url).c_str());
    gtk_widget_show_all(GTK_WIDGET(m_box));
    if (m_config.visible) show_and_focus();
}

// Skips the close request: no CloseRequested is reported. The "destroy" signal makes the runtime
// let go of this object, so callers must not count on it afterwards.
void WebWindow::destroy() { gtk_widget_destroy(GTK_WIDGET(m_window)); }

std::string WebWindow::url() const {
    // The engine gives null as long as the view has no address.
    const char* uri = webkit_web_view_get_uri(m_view.get());
    return uri ? uri : "";
}

void WebWindow::navigate(const std::string& url) {
    webkit_web_view_load_uri(m_view.get(), url.c_str());
}

void WebWindow::eval(const std::string& script) {
    // Without a callback, neither the script's result nor an error in it comes back to the caller.
    webkit_web_view_evaluate_javascript(m_view.get(), script.c_str(), gssize(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The same request as the title-bar button; GTK delivers it from the event loop.
void WebWindow::close() { gtk_window_close(m_window); }

// Only a request to the window manager; m_maximized follows when on_window_state() hears that the
// state has changed.
void WebWindow::set_maximized(bool on) {
    on ? gtk_window_maximize(m_window) : gtk_window_unmaximize(m_window);
}

void WebWindow::set_fullscreen(bool on) {
    on ? gtk_window_fullscreen(m_window) : gtk_window_unfullscreen(m_window);
}

void WebWindow::set_decorated(bool on) { gtk_window_set_decorated(m_window, on); }

void WebWindow::show_and_focus() {
    // Windows built while the application sets up are shown once it has finished, with their
    // menu bar in place: a window that a window manager maps maximized keeps the size it was
    // mapped with as its size to return to.
    if (m_runtime.defer_present_until_set_up(label())) return;
    gtk_widget_show_all(GTK_WIDGET(m_window));
    // A window that starts minimised is mapped so, and not raised until the user has restored it:
    // presenting it would restore it.
    if (m_config.minimized) return;
    // Without the focus option the window is shown but not raised, and does not ask for the
    // keyboard.
    if (m_config.focus) gtk_window_present(m_window);
}

void WebWindow::activate(const std::string& activation_token) {
    if (activation_token.empty()) {
        show_and_focus();
        return;
    }
    // The display presents the window with the launch's token: its time stamp (X11) or the
    // compositor's activation (Wayland) is what lets the window come to the front.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
#ifdef GDK_WINDOWING_X11
    // A build can support both window systems, so the display in use is checked at run time. The
    // token has to be set before show_and_focus(), because presenting the window is what uses it.
    if (GDK_IS_X11_DISPLAY(display))
        gdk_x11_display_set_startup_notification_id(display, activation_token.c_str());
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display))
        gdk_wayland_display_set_startup_notification_id(display, activation_token.c_str());
#endif
    show_and_focus();
    // The launcher's startup notification ends with the window shown.
    gdk_display_notify_startup_complete(display, activation_token.c_str());
}

Result<void> WebWindow::show_notice(Notice notice) {
    return show_notice_bar(m_view.get(), std::move(notice));
}

WindowFacts WebWindow::facts() const { return read_window_facts(m_window, m_view.get(), m_config); }

std::optional<std::size_t> WebWindow::monitor() const { return monitor_of_window(m_window); }

void WebWindow::toggle_maximized() { toggle_window_maximized(m_window); }

Result<void> WebWindow::start_dragging() { return begin_move_drag(m_window); }

Result<void> WebWindow::toggle_devtools() { return toggle_inspector(m_view.get()); }

// Matches an engine request to the window built for it. Once that window is ready to show it no
// longer matches, so a later request by the same opener cannot get an old view.
WebKitWebView* WebWindow::view_for_request_of(WebKitWebView* opener) const {
    return m_awaiting_ready_to_show && m_opener == opener ? m_view.get() : nullptr;
}

// Connects to the page manager, which windows opened by scripts share, so this handler also hears
// their pages. The window passed on as `self` is therefore the holder and need not be the one
// whose page called.
void WebWindow::hold_bridge() {
    m_bridge_holder = true;
    g_signal_connect(m_page_content.get(), "script-message-with-reply-received::vara",
                     G_CALLBACK(bridge_message_cb), this);
}

// ---- signals ----

void WebWindow::connect() {
    g_signal_connect(m_window, "delete-event", G_CALLBACK(delete_event_cb), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(destroy_cb), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(configure_event_cb), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(window_state_event_cb), this);
    g_signal_connect(m_window, "map-event", G_CALLBACK(map_event_cb), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(focus_in_cb), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(focus_out_cb), this);
    g_signal_connect(m_window, "notify::scale-factor", G_CALLBACK(scale_factor_cb), this);
    WebKitWebView* view = m_view.get();
    g_signal_connect(view, "size-allocate", G_CALLBACK(size_allocate_cb), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy_cb), this);
    g_signal_connect(view, "create", G_CALLBACK(create_cb), this);
    g_signal_connect(view, "ready-to-show", G_CALLBACK(ready_to_show_cb), this);
    // on_load_changed() calls m_on_committed without testing it, which holds only because the
    // signal is left unconnected when there is no handler.
    if (m_on_committed) g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), this);
    g_signal_connect(view, "close", G_CALLBACK(view_close_cb), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(permission_request_cb), this);
    if (m_bridge_holder) hold_bridge();
}

// Removes every handler whose data is this object, so new signals in connect() need no line here
// if they come from these four objects. In a window with its own manager the last two are the same
// object, and the second call finds nothing.
void WebWindow::disconnect() {
    g_signal_handlers_disconnect_by_data(m_window, this);
    g_signal_handlers_disconnect_by_data(m_view.get(), this);
    g_signal_handlers_disconnect_by_data(m_content.get(), this);
    g_signal_handlers_disconnect_by_data(m_page_content.get(), this);
}

void WebWindow::report(WindowEventKind kind) { m_runtime.report(*this, kind); }

void WebWindow::on_delete() {
    // A resize the window manager made just before the close may not be laid out yet (that waits
    // for the next frame); laying it out now lets the close see the size the window has.
    gtk_container_check_resize(GTK_CONTAINER(m_window));
    report(WindowEventKind::CloseRequested);
}

// The flag is set first because letting go of the window can run the destructor, which would
// otherwise destroy the widget a second time.
void WebWindow::on_destroy() {
    m_destroying = true;
    // The runtime lets go of this window here: nothing of it is used after this call.
    m_runtime.window_destroyed(label());
}

// Configure events also come for resizes. One that leaves the position at, say, 100,80 is dropped,
// so Moved is reported only for a real change.
void WebWindow::on_configure() {
    int x = 0, y = 0;
    gtk_window_get_position(m_window, &x, &y);
    if (m_position_known && x == m_last_x && y == m_last_y) return;
    // The first position is a move too: the one from where the window was asked to be to where the
    // window manager placed it.
    m_position_known = true;
    m_last_x = x;
    m_last_y = y;
    report(WindowEventKind::Moved);
}

void WebWindow::on_size_allocate(const GdkRectangle& allocation) {
    // Before the window is mapped its layout is still provisional, and its sizes are not reported.
    if (!gtk_widget_get_mapped(GTK_WIDGET(m_window))) return;
    // The size of the decorations is known only after layout, so the hints are set again whenever
    // it differs from the one they were made with.
    if (allocated_decorations(m_window, GTK_WIDGET(m_box)) != m_hinted_decorations)
        apply_size_hints();
    // Layout also runs without a change of size; an allocation equal to the stored one is not a
    // resize. The new size is stored before the report, so whoever handles the event reads current
    // values.
    if (allocation.width == m_content_width && allocation.height == m_content_height) return;
    m_content_width = allocation.width;
    m_content_height = allocation.height;
    report(WindowEventKind::Resized);
}

void WebWindow::on_window_state(const GdkEventWindowState& event) {
    m_maximized = event.new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    m_minimized = event.new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    m_fullscreen = event.new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    // Once the user has restored a window that started minimised, the option is cleared; otherwise
    // show_and_focus() would go on refusing to raise it.
    if ((event.changed_mask & GDK_WINDOW_STATE_ICONIFIED) && !m_minimized)
        m_config.minimized = false;
}

void WebWindow::on_ready_to_show() {
    // The signal counts once; a repeat would move and resize a window the user may have arranged.
    if (!m_awaiting_ready_to_show) return;
    m_awaiting_ready_to_show = false;
    GdkRectangle requested{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(m_view.get()),
                                          &requested);
    // The engine gives 0,0 when the page named no position, so a page that asks for exactly 0,0 is
    // not moved either.
    if (requested.x != 0 || requested.y != 0) gtk_window_move(m_window, requested.x, requested.y);
    // Both measures have to be given: a request of 400 by 0 leaves the configured size in place.
    if (m_size_from_features && requested.width > 0 && requested.height > 0)
        apply_size(requested.width, requested.height);
    gtk_widget_show_all(GTK_WIDGET(m_box));
    if (m_config.visible) show_and_focus();
}

void WebWindow::on_load_changed(WebKitLoadEvent event) {
    // The other stages of a load are ignored. The address comes from the tracked commit and not
    // from url(), which may already name a later load.
    if (event == WEBKIT_LOAD_COMMITTED) m_on_committed(committed_uri(m_view.get()));
}

// When the call does not run to its end, the page gets an error reply, so its promise is rejected
// instead of staying open.
void WebWindow::on_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    const bool handled = at_boundary("bridge", false, [&] {
        m_runtime.receive_page_call(*this, value, reply);
        return true;
    });
    if (!handled) webkit_script_message_reply_return_error_message(reply, "the bridge call failed");
}

gboolean WebWindow::delete_event_cb(GtkWidget*, GdkEvent*, gpointer self) {
    at_boundary("delete-event", [&] { static_cast<WebWindow*>(self)->on_delete(); });
    return FALSE;  // never refused: the window is destroyed next
}

void WebWindow::destroy_cb(GtkWidget*, gpointer self) {
    at_boundary("destroy", [&] { static_cast<WebWindow*>(self)->on_destroy(); });
}

gboolean WebWindow::configure_event_cb(GtkWidget*, GdkEvent*, gpointer self) {
    at_boundary("configure-event", [&] { static_cast<WebWindow*>(self)->on_configure(); });
    // TRUE would stop GTK's own handler, which the window needs to follow its new size.
    return FALSE;
}

void WebWindow::size_allocate_cb(GtkWidget*, GdkRectangle* allocation, gpointer self) {
    at_boundary("size-allocate",
                [&] { static_cast<WebWindow*>(self)->on_size_allocate(*allocation); });
}

gboolean WebWindow::map_event_cb(GtkWidget*, GdkEvent*, gpointer self) {
    at_boundary("map-event", [&] { static_cast<WebWindow*>(self)->fit_mapped_window(); });
    return FALSE;
}

// Runs without at_boundary, since on_window_state() only sets flags.
gboolean WebWindow::window_state_event_cb(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    static_cast<WebWindow*>(self)->on_window_state(*event);
    return FALSE;
}

gboolean WebWindow::focus_in_cb(GtkWidget*, GdkEvent*, gpointer self) {
    at_boundary("focus-in-event",
                [&] { static_cast<WebWindow*>(self)->report(WindowEventKind::Focused); });
    return FALSE;
}

gboolean WebWindow::focus_out_cb(GtkWidget*, GdkEvent*, gpointer self) {
    at_boundary("focus-out-event",
                [&] { static_cast<WebWindow*>(self)->report(WindowEventKind::Unfocused); });
    return FALSE;
}

void WebWindow::scale_factor_cb(GObject*, GParamSpec*, gpointer self) {
    at_boundary("scale-factor", [&] {
        static_cast<WebWindow*>(self)->report(WindowEventKind::ScaleFactorChanged);
    });
}

void WebWindow::ready_to_show_cb(WebKitWebView*, gpointer self) {
    at_boundary("ready-to-show", [&] { static_cast<WebWindow*>(self)->on_ready_to_show(); });
}

void WebWindow::load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    at_boundary("load-changed", [&] { static_cast<WebWindow*>(self)->on_load_changed(event); });
}

// A page's window.close() takes the same way as the title-bar button, so CloseRequested is
// reported for it too.
void WebWindow::view_close_cb(WebKitWebView*, gpointer self) {
    static_cast<WebWindow*>(self)->close();
}

gboolean WebWindow::bridge_message_cb(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<WebWindow*>(self)->on_bridge_message(value, reply);
    // Tells the engine that the message is taken and that the reply may still come later.
    return TRUE;
}

}  // namespace fw::gtk
