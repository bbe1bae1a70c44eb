// Windows: building one with its web view, its settings and look, and the window and view signals
// that follow it until it is destroyed.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <mutex>
#include <utility>

#include "boundary.h"
#include "committed_uri.h"
#include "gtk_runtime_impl.h"
#include "window_bars.h"

namespace fw::gtk {

// The checks come first, so a refused description leaves no record, label or widget behind. After
// them the order matters: the view needs its content manager and settings, the signal handlers
// need the record in the map, and the page is loaded only once everything that watches it is
// attached.
Result<void> GtkRuntime::create_window(WindowDescription description) {
    FW_TRY(require_main_thread("create_window"));
    const WindowConfig& config = description.config;
    if (config.label.empty()) return error("a window needs a label");
    if (m_windows.contains(config.label))
        return error("a window labelled \"" + config.label + "\" already exists");

    m_web_sandbox.apply(m_web_context.get());
    auto data = std::make_unique<WindowData>();
    data->runtime = this;
    data->label = config.label;
    data->config = config;
    // config refers into description, so members are moved out one by one and description.config
    // stays untouched until the end.
    data->on_navigation = std::move(description.on_navigation);
    data->on_new_window = std::move(description.on_new_window);
    data->on_permission = std::move(description.on_permission);
    // Sizes are rounded and kept at 1 or more: a width of 0.4 rounds to 0 and becomes 1.
    data->content_width = std::max(1, int(std::lround(config.width)));
    data->content_height = std::max(1, int(std::lround(config.height)));

    // Stays null unless the window answers a page's request for a new one; the branches below tell
    // the two kinds of window apart by it.
    std::shared_ptr<NewWindowRequest> request;
    if (description.features && description.features->engine_request())
        request = std::static_pointer_cast<NewWindowRequest>(description.features->engine_request());

    // Each window's view gets a content manager of its own. The pages of a window opened by a
    // script still run with its opener's (see WindowData::page_content).
    data->content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // No record is found when the opener's window has closed in the meantime. The new window then
    // counts as the holder of a manager of its own and has no window to be placed over.
    WindowData* opener_data = request ? find_by_view(request->opener.get()) : nullptr;
    data->page_content = opener_data ? opener_data->page_content : data->content;
    for (const InitScript& script : description.scripts) {
        g_autoptr(WebKitUserScript) user_script = webkit_user_script_new(
            script.source.c_str(),
            script.frames == ScriptFrames::All ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                               : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(data->page_content.get(), user_script);
        // Scripts in the window's own manager go away with it. Those put into an opener's manager
        // would stay there, so a reference to each is kept for destroy_cb to remove it by.
        if (data->page_content.get() != data->content.get())
            data->shared_scripts.push_back(webkit_user_script_ref(user_script));
    }
    // One window per content manager listens for bridge messages. A window that runs on its
    // opener's manager does not, and the bridge is not installed there a second time.
    data->bridge_holder = data->page_content.get() == data->content.get();
    if (data->bridge_holder) PageBridge::install(data->content.get());

    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    apply_settings(settings.get(), config);

    WebKitWebView* view = nullptr;
    if (request && request->opener) {
        // WebKit requires the view made for a page's request to be related to the opener's view.
        // The web context comes from that relation, so none is passed here.
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", request->opener.get(),
                                            "user-content-manager", data->content.get(), "settings",
                                            settings.get(), nullptr));
        data->opener = request->opener.get();
        // WebKit loads the requested address by itself and announces with ready-to-show when the
        // window may appear; until then this method neither loads nor shows anything.
        data->awaiting_ready_to_show = true;
        data->size_from_features = description.size_from_features;
    } else {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context.get(),
                                            "user-content-manager", data->content.get(), "settings",
                                            settings.get(), "is-ephemeral", gboolean(config.incognito),
                                            nullptr));
    }
    // The record holds a reference beside the one of the widget tree, so destroy_cb can still
    // detach the view and disconnect its signals while the tree is being taken down.
    data->view = GObjectPtr<WebKitWebView>::ref(view);
    track_committed_uri(view);
    m_bridge->attach(view, data->label);

    if (config.proxy_url) {
        g_autoptr(WebKitNetworkProxySettings) proxy =
            webkit_network_proxy_settings_new(config.proxy_url->c_str(), nullptr);
        // The proxy is a setting of the website data manager, not of the view, so it holds for
        // every view that shares this manager.
        webkit_website_data_manager_set_network_proxy_settings(webkit_web_view_get_website_data_manager(view),
                                                               WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    }

    // The web view paints this colour until the page does; white when none is configured.
    const Rgba background = config.background_color.value_or(Rgba{255, 255, 255, 255});
    // GDK wants channels from 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
    const GdkRGBA rgba{background.r / 255.0, background.g / 255.0, background.b / 255.0, background.a / 255.0};
    webkit_web_view_set_background_color(view, &rgba);

    data->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // A window opened by a page belongs to the window of that page: every window system then
    // places it over its opener and keeps it there.
    if (opener_data) gtk_window_set_transient_for(data->window, opener_data->window);
    data->box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    // The view is packed from the end and takes all the room left over, which keeps it below a
    // menu bar packed from the start.
    gtk_box_pack_end(data->box, GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(data->window), GTK_WIDGET(data->box));
    apply_window_config(*data);

    // The map takes over the unique_ptr, but the record itself does not move, so this pointer and
    // the ones given to the signal handlers stay valid until destroy_cb erases the entry.
    WindowData* raw = data.get();
    m_windows.emplace(raw->label, std::move(data));
    {
        // m_labels repeats the map's keys under a lock, while m_windows is used here without one.
        // Both must change together, here and in destroy_cb.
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
    // Building a bar already sizes the window. The call after it does so for a window without one,
    // and gives the same result when repeated.
    build_menu_bar(*raw);
    apply_size(*raw, raw->content_width, raw->content_height);

    // Services restore a saved geometry before the window is first shown, so that it maps where
    // and as it belongs instead of jumping there.
    if (m_host) m_host->window_created(raw->label);
    if (!raw->awaiting_ready_to_show) {
        // A window opened by a page skips this block: its load is already under way and
        // ready_to_show_cb shows it.
        webkit_web_view_load_uri(view, start_url(config.url).c_str());
        // Shows the box and what it holds but not the window, so the contents are ready even when
        // the configuration keeps the window hidden.
        gtk_widget_show_all(GTK_WIDGET(raw->box));
        if (config.visible) present(*raw);
    }
    return ok();
}

// An external address is used as it stands. Other values become paths under the application's
// scheme without their leading slashes, so "/a.html" and "a.html" give the same address, and an
// empty value asks for the root path.
std::string GtkRuntime::start_url(const WindowUrl& url) {
    if (url.kind == WindowUrl::Kind::External) return url.value;
    std::string_view path = url.value;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return std::string(APP_SCHEME) + "://localhost/" + std::string(path);
}

void GtkRuntime::apply_settings(WebKitSettings* settings, const WindowConfig& config) const {
    webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
    webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
    // Scripts may open windows without a user gesture; the requests then reach the handlers that
    // connect installs on the view.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings, config.mock_capture_devices);
    if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
    // Only Never is passed on. Under EngineDefault the setting is not touched, so the engine's own
    // choice stands.
    if (m_policy == AccelerationPolicy::Never)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// Runs before the window is shown; GTK remembers these requests and applies them when it maps the
// window.
void GtkRuntime::apply_window_config(WindowData& data) {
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
    // A position needs both coordinates; one alone is ignored. The values are GTK's logical
    // pixels, not multiplied by the scale factor.
    if (config.x && config.y) gtk_window_move(window, int(std::lround(*config.x)), int(std::lround(*config.y)));
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    // This property belongs to the settings shared by the whole process, so the last window
    // created with a theme decides for all of them. A window without a theme leaves it as it is.
    if (config.theme)
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     gboolean(*config.theme == Theme::Dark), nullptr);
    if (config.background_color) {
        const Rgba& c = *config.background_color;
        // CSS wants a decimal point whatever the user's locale writes numbers with.
        char alpha[G_ASCII_DTOSTR_BUF_SIZE];
        // Alpha goes from 0 to 255 in the configuration but from 0 to 1 in CSS: 128 is written as
        // 0.502. The colour channels keep their 0 to 255 range.
        g_ascii_formatd(alpha, sizeof alpha, "%.3f", c.a / 255.0);
        const std::string css = "window { background-color: rgba(" + std::to_string(c.r) + "," +
                                std::to_string(c.g) + "," + std::to_string(c.b) + "," + alpha +
                                "); }";
        auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
        // The provider is added to this window's style context alone, so other windows keep their
        // background. If the CSS does not load, the window keeps the theme's colour.
        if (gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr))
            gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                           GTK_STYLE_PROVIDER(provider.get()),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
}

// Every handler gets the bare record pointer, so disconnect must run before the record is freed.
// It finds the handlers by this same pointer.
void GtkRuntime::connect(WindowData& data) {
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
    // With a second window listening on the same manager, one message from a page would be handled
    // twice.
    if (data.bridge_holder)
        g_signal_connect(data.page_content.get(), "script-message-with-reply-received::vara",
                         G_CALLBACK(bridge_message_cb), d);
}

// page_content can outlive this window when an opener or a popup shares it; a handler left there
// would be called with a freed record. When both managers are the same object, the second call
// simply finds nothing.
void GtkRuntime::disconnect(WindowData& data) {
    g_signal_handlers_disconnect_by_data(data.window, &data);
    g_signal_handlers_disconnect_by_data(data.view.get(), &data);
    g_signal_handlers_disconnect_by_data(data.content.get(), &data);
    g_signal_handlers_disconnect_by_data(data.page_content.get(), &data);
}

// Without a host the event is dropped, not queued.
void GtkRuntime::report(const WindowData& data, WindowEventKind kind) {
    if (m_host) m_host->window_event(data.label, WindowEvent{kind});
}

gboolean GtkRuntime::delete_event_cb(GtkWidget*, GdkEvent*, gpointer d) {
    auto* data = static_cast<WindowData*>(d);
    at_boundary("delete-event", [&] {
        // A resize the window manager made just before the close may not be laid out yet (that waits
        // for the next frame); laying it out now lets the close see the size the window has.
        gtk_container_check_resize(GTK_CONTAINER(data->window));
        data->runtime->report(*data, WindowEventKind::CloseRequested);
    });
    return FALSE;  // never refused: the window is destroyed next
}

// Takes the window out of the runtime in an order that matters: first out of the map and the
// labels, then away from all signals and the bridge, and only then is the host told. The record is
// freed when the lambda ends.
void GtkRuntime::destroy_cb(GtkWidget*, gpointer d) {
    auto* data = static_cast<WindowData*>(d);
    GtkRuntime* runtime = data->runtime;
    at_boundary("destroy", [&] {
        auto it = runtime->m_windows.find(data->label);
        // No entry means that the cleanup has already been done; GTK can emit destroy more than
        // once for a widget.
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
            // Without this, pages that load later in the windows still sharing the manager would
            // run the scripts of a window that is gone. Unref then gives back the reference taken
            // in create_window.
            webkit_user_content_manager_remove_script(owned->page_content.get(), script);
            webkit_user_script_unref(script);
        }
        owned->shared_scripts.clear();
        // Windows this one opened keep running with its content manager; one of them takes over
        // its bridge messages.
        for (auto& [label, other] : runtime->m_windows)
            if (owned->bridge_holder && other->page_content.get() == owned->page_content.get()) {
                // The closing window has left the map, so it cannot pick itself. If it had opened
                // two windows that share its manager, the first one found takes over and the loop
                // stops, which keeps it to one listener.
                other->bridge_holder = true;
                g_signal_connect(other->page_content.get(), "script-message-with-reply-received::vara",
                                 G_CALLBACK(bridge_message_cb), other.get());
                break;
            }
        runtime->report(*owned, WindowEventKind::Destroyed);
        // Checked after the report, so that a window the host creates in answer to Destroyed keeps
        // the program running.
        if (runtime->m_windows.empty()) runtime->request_exit();
    });
}

// GTK sends this event for changes of size as well as of position, so the last position is kept
// and only a different one is reported.
gboolean GtkRuntime::configure_event_cb(GtkWidget*, GdkEvent*, gpointer d) {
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

void GtkRuntime::size_allocate_cb(GtkWidget*, GdkRectangle* allocation, gpointer d) {
    auto* data = static_cast<WindowData*>(d);
    at_boundary("size-allocate", [&] {
        // Allocations made before the window is mapped are provisional; taking them over would
        // replace the size asked for.
        if (!gtk_widget_get_mapped(GTK_WIDGET(data->window))) return;
        // Covers the first allocation at which the decorations are known, as well as later changes
        // to them: the maximum counts them and must be set again.
        if (allocated_decorations(data->window, GTK_WIDGET(data->box)) != data->hinted_decorations)
            data->runtime->apply_size_hints(*data);
        // apply_size stores the size it asks for, so an allocation that grants exactly that is no
        // news. A different one, as when the user drags an edge, is stored and reported.
        if (allocation->width == data->content_width && allocation->height == data->content_height) return;
        data->content_width = allocation->width;
        data->content_height = allocation->height;
        data->runtime->report(*data, WindowEventKind::Resized);
    });
}

gboolean GtkRuntime::map_event_cb(GtkWidget*, GdkEvent*, gpointer d) {
    auto* data = static_cast<WindowData*>(d);
    at_boundary("map-event", [&] { data->runtime->fit_mapped_window(*data); });
    return FALSE;
}

// Keeps the flags that geometry, fit_mapped_window and the Fullscreen menu item read. It only
// assigns, so it needs no at_boundary.
gboolean GtkRuntime::window_state_event_cb(GtkWidget*, GdkEventWindowState* event, gpointer d) {
    auto* data = static_cast<WindowData*>(d);
    data->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    data->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    data->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    return FALSE;
}

gboolean GtkRuntime::focus_in_cb(GtkWidget*, GdkEvent*, gpointer d) {
    auto* data = static_cast<WindowData*>(d);
    at_boundary("focus-in-event", [&] { data->runtime->report(*data, WindowEventKind::Focused); });
    return FALSE;
}

gboolean GtkRuntime::focus_out_cb(GtkWidget*, GdkEvent*, gpointer d) {
    auto* data = static_cast<WindowData*>(d);
    at_boundary("focus-out-event", [&] { data->runtime->report(*data, WindowEventKind::Unfocused); });
    return FALSE;
}

// The logical size can stay the same while the size in device pixels changes: content of 800 x 600
// is reported by geometry as 1600 x 1200 at scale 2.
void GtkRuntime::scale_factor_cb(GObject*, GParamSpec*, gpointer d) {
    auto* data = static_cast<WindowData*>(d);
    at_boundary("scale-factor", [&] { data->runtime->report(*data, WindowEventKind::ScaleFactorChanged); });
}

void GtkRuntime::ready_to_show_cb(WebKitWebView* view, gpointer d) {
    auto* data = static_cast<WindowData*>(d);
    at_boundary("ready-to-show", [&] {
        // Windows that this runtime opened by itself never wait, and one opened by a page is set
        // up here once only; a later signal changes nothing.
        if (!data->awaiting_ready_to_show) return;
        data->awaiting_ready_to_show = false;
        GdkRectangle requested{};
        webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &requested);
        // Zero for both coordinates is taken as no position given, which leaves the placing to the
        // window manager.
        if (requested.x != 0 || requested.y != 0) gtk_window_move(data->window, requested.x, requested.y);
        // A size counts only when the page gave both width and height; otherwise the size set in
        // create_window stays.
        if (data->size_from_features && requested.width > 0 && requested.height > 0)
            data->runtime->apply_size(*data, requested.width, requested.height);
        gtk_widget_show_all(GTK_WIDGET(data->box));
        if (data->config.visible) data->runtime->present(*data);
    });
}

// A page closing itself takes the same way as the user's close: delete-event reports
// CloseRequested, then destroy_cb cleans up.
void GtkRuntime::view_close_cb(WebKitWebView*, gpointer d) {
    auto* data = static_cast<WindowData*>(d);
    gtk_window_close(data->window);
}

}  // namespace fw::gtk
