/*
 * Reads windows, monitors and the pointer into plain values, and carries out three actions on a
 * window or its web view: toggling maximized, starting a move drag and toggling the inspector. GTK
 * reports positions and sizes in logical pixels; the readers multiply them by a scale factor
 * through two small helpers, so callers receive physical pixels. The readers keep nothing between
 * calls, while the inspector toggle stores its marks on WebKit's inspector object. Monitor indices
 * agree between the list and the window lookup because both walk the display's monitors in the
 * same order.
 */
#include "window/window_queries.h"

#include <string>

#include "framework/ascii.h"

namespace fw::gtk {

namespace {

// At scale 2, the logical point (100, 50) becomes (200, 100). Negative coordinates pass through
// unchanged in sign.
Position scaled(int x, int y, int scale) { return {x * scale, y * scale}; }

// Negative sizes are raised to 0 before the unsigned conversion, which would turn -1 into
// 4294967295.
Size scaled_size(int width, int height, int scale) {
    return {std::uint32_t(std::max(0, width) * scale), std::uint32_t(std::max(0, height) * scale)};
}

// Either the dark preference or the theme's name is enough for Dark: "Adwaita-dark" is lowered to
// "adwaita-dark" and matches the "-dark" ending. Without settings, as when there is no display,
// the answer is Light.
Theme desktop_theme() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return Theme::Light;
    gboolean prefer_dark = FALSE;
    g_autofree gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &name, nullptr);
    const std::string theme = ascii_lower(name ? name : "");
    // Dark variants are named "<theme>-dark" or selected as "<theme>:dark".
    const bool dark_name = theme.ends_with("-dark") || theme.ends_with(":dark");
    return prefer_dark || dark_name ? Theme::Dark : Theme::Light;
}

constexpr const char* INSPECTOR_SHOWN = "vara-inspector-shown";

// Clears the mark however the inspector came to close, so the next toggle_inspector() opens it
// again.
void inspector_closed_cb(WebKitWebInspector* inspector, gpointer) {
    g_object_set_data(G_OBJECT(inspector), INSPECTOR_SHOWN, nullptr);
}

}  // namespace

WindowFacts read_window_facts(GtkWindow* window, WebKitWebView* view, const WindowConfig& config) {
    GtkWidget* widget = GTK_WIDGET(window);
    const int scale = gtk_widget_get_scale_factor(widget);
    WindowFacts f;
    f.title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
    f.scale_factor = scale;

    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    // With no GdkWindow yet the state is empty, so fullscreen and minimized below read as false.
    const GdkWindowState state = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
    if (gdk_window && gtk_widget_get_realized(widget)) {
        int x = 0, y = 0;
        gdk_window_get_origin(gdk_window, &x, &y);
        f.inner_position = scaled(x, y, scale);
        f.inner_size =
            scaled_size(gdk_window_get_width(gdk_window), gdk_window_get_height(gdk_window), scale);
        GdkRectangle frame{};
        // These extents include the window manager's frame, while the origin and size above are
        // those of the window inside it.
        gdk_window_get_frame_extents(gdk_window, &frame);
        f.outer_position = scaled(frame.x, frame.y, scale);
        f.outer_size = scaled_size(frame.width, frame.height, scale);
    } else {
        // Not shown yet: where and how large it is asked to be, without a frame.
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(window, &x, &y);
        gtk_window_get_size(window, &width, &height);
        f.inner_position = f.outer_position = scaled(x, y, scale);
        f.inner_size = f.outer_size = scaled_size(width, height, scale);
    }
    int view_x = 0, view_y = 0;
    // The result is relative to the window, not the screen. While either widget is unrealized the
    // call fails and stores nothing, so the position stays (0, 0).
    gtk_widget_translate_coordinates(GTK_WIDGET(view), widget, 0, 0, &view_x, &view_y);
    f.webview_position = scaled(view_x, view_y, scale);
    f.webview_size = scaled_size(gtk_widget_get_allocated_width(GTK_WIDGET(view)),
                                 gtk_widget_get_allocated_height(GTK_WIDGET(view)), scale);

    f.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    f.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    f.maximized = gtk_window_is_maximized(window);
    f.focused = gtk_window_is_active(window);
    f.decorated = gtk_window_get_decorated(window);
    f.resizable = gtk_window_get_resizable(window);
    // GTK has no switch for these two; the window manager offers both for every window.
    f.maximizable = config.maximizable;
    f.minimizable = config.minimizable;
    f.closable = gtk_window_get_deletable(window);
    f.visible = gtk_widget_get_visible(widget);
    f.enabled = gtk_widget_get_sensitive(widget);
    // The live state counts once there is a GdkWindow; before that, only the configured wish is
    // known.
    f.always_on_top = gdk_window ? bool(state & GDK_WINDOW_STATE_ABOVE) : config.always_on_top;
    f.theme = desktop_theme();
    return f;
}

std::vector<MonitorFacts> read_monitors() {
    std::vector<MonitorFacts> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    // This may be null when no monitor is set as primary, and then no entry is marked so.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        // Each monitor is converted with its own factor: 1920 x 1080 logical at scale 2 is
        // reported as 3840 x 2160.
        const int scale = gdk_monitor_get_scale_factor(monitor);
        GdkRectangle area{}, work{};
        gdk_monitor_get_geometry(monitor, &area);
        gdk_monitor_get_workarea(monitor, &work);
        MonitorFacts m;
        const char* model = gdk_monitor_get_model(monitor);
        m.name = model ? model : "";
        m.position = scaled(area.x, area.y, scale);
        m.size = scaled_size(area.width, area.height, scale);
        m.work_position = scaled(work.x, work.y, scale);
        m.work_size = scaled_size(work.width, work.height, scale);
        m.scale_factor = scale;
        m.primary = monitor == primary;
        out.push_back(std::move(m));
    }
    return out;
}

// Finds the monitor by comparing pointers. The index holds only until monitors are added or
// removed, so use it with a list read at the same time.
std::optional<std::size_t> monitor_of_window(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk_window || !gtk_widget_get_mapped(GTK_WIDGET(window))) return std::nullopt;
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
        if (gdk_display_get_monitor(display, i) == monitor) return std::size_t(i);
    return std::nullopt;
}

Result<Position> read_cursor_position() {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return error("the display has no pointer");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The factor is that of the monitor under the pointer: (300, 200) at scale 2 gives (600, 400).
    // Without a monitor the logical coordinates are returned as they are.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    return scaled(x, y, monitor ? gdk_monitor_get_scale_factor(monitor) : 1);
}

void toggle_window_maximized(GtkWindow* window) {
    gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
}

Result<void> begin_move_drag(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (!gdk_window || !gtk_widget_get_mapped(widget)) return error("the window is not shown");
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return error("the display has no pointer");

    // The page asks from its own press handler, which the engine runs after GTK's event is over:
    // the button still held down is the one that pressed.
    GdkModifierType held{};
    gdk_device_get_state(pointer, gdk_window, nullptr, &held);
    // GTK wants a single button number, so the lowest one held wins: with buttons 1 and 3 down, 1
    // is passed.
    int button = 0;
    if (held & GDK_BUTTON1_MASK)
        button = 1;
    else if (held & GDK_BUTTON2_MASK)
        button = 2;
    else if (held & GDK_BUTTON3_MASK)
        button = 3;
    if (button == 0) return error("no pointer button is held down");

    int x = 0, y = 0;
    // Left unscaled, unlike in read_cursor_position(), because gtk_window_begin_move_drag() takes
    // logical root coordinates.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Often no event is current by the time the page asks, so GDK_CURRENT_TIME is the fallback.
    guint32 time = GDK_CURRENT_TIME;
    g_autoptr(GdkEvent) event = gtk_get_current_event();
    if (event) time = gdk_event_get_time(event);
    gtk_window_begin_move_drag(window, button, x, y, time);
    return ok();
}

Result<void> toggle_inspector(WebKitWebView* view) {
    if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)))
        return error("the developer tools are turned off for this window");
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    // The mark decides between closing and opening. It is not cleared here on closing: the
    // "closed" handler does that.
    if (g_object_get_data(G_OBJECT(inspector), INSPECTOR_SHOWN)) {
        webkit_web_inspector_close(inspector);
        return ok();
    }
    // One handler per inspector: the closing by its own window's button clears the mark too.
    if (!g_object_get_data(G_OBJECT(inspector), "vara-inspector-watched")) {
        g_signal_connect(inspector, "closed", G_CALLBACK(inspector_closed_cb), nullptr);
        g_object_set_data(G_OBJECT(inspector), "vara-inspector-watched", GINT_TO_POINTER(1));
    }
    g_object_set_data(G_OBJECT(inspector), INSPECTOR_SHOWN, GINT_TO_POINTER(1));
    webkit_web_inspector_show(inspector);
    return ok();
}

}  // namespace fw::gtk
