// Where a window is and how large: its web view's area, the monitor's work area and the size hints.

#include <gtk/gtk.h>

#include <cmath>

#include "gtk_runtime_impl.h"

namespace fw::gtk {

Result<WindowGeometry> GtkRuntime::geometry(std::string_view label) const {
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

Result<void> GtkRuntime::set_position(std::string_view label, std::int32_t x, std::int32_t y) {
    WindowData* data = FW_TRY(find("set_position", label));
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(data->window));
    gtk_window_move(data->window, x / scale, y / scale);
    return ok();
}

Result<void> GtkRuntime::set_inner_size(std::string_view label, std::uint32_t w, std::uint32_t h) {
    WindowData* data = FW_TRY(find("set_inner_size", label));
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(data->window));
    apply_size(*data, std::max(1, int(w) / scale), std::max(1, int(h) / scale));
    return ok();
}

std::vector<MonitorRect> GtkRuntime::monitors() const {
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

int GtkRuntime::menu_bar_height(const WindowData& data) const {
    if (!data.menubar) return 0;
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(data.menubar, &minimum, &natural);
    return natural;
}

// Sizes the window so that the web view's area is width x height (logical pixels), with the menu
// bar, when there is one, above it. The size keeps within the maximum here, as the window's hints
// hold it only once the window has been shown; the size and the minimum shrink to what the
// monitor's work area leaves room for.
void GtkRuntime::apply_size(WindowData& data, int width, int height) {
    const WindowConfig& config = data.config;
    if (config.max_width) width = std::min(width, int(std::lround(*config.max_width)));
    if (config.max_height) height = std::min(height, int(std::lround(*config.max_height)));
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
void GtkRuntime::fit_mapped_window(WindowData& data) {
    if (data.maximized || data.fullscreen) return;
    const int bar = menu_bar_height(data);
    const Extent room = available_content_area(data.window, bar);
    if (data.content_width > room.width || data.content_height > room.height)
        apply_size(data, data.content_width, data.content_height);
    keep_in_work_area(data.window, {data.content_width, data.content_height + bar});
}

void GtkRuntime::apply_size_hints(WindowData& data) {
    const WindowConfig& config = data.config;
    if (!config.max_width && !config.max_height) return;
    // The hints are the whole window's, so they count what it draws around the web view; until
    // that is known, none would be right.
    const std::optional<Extent> around = allocated_decorations(data.window, GTK_WIDGET(data.box));
    data.hinted_decorations = around;
    if (!around) return;
    const int bar = menu_bar_height(data);
    GdkGeometry geometry{};
    geometry.max_width = config.max_width ? int(std::lround(*config.max_width)) + around->width : G_MAXSHORT;
    geometry.max_height =
        config.max_height ? int(std::lround(*config.max_height)) + bar + around->height : G_MAXSHORT;
    gtk_window_set_geometry_hints(data.window, nullptr, &geometry, GDK_HINT_MAX_SIZE);
}

void GtkRuntime::present(WindowData& data) {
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

}  // namespace fw::gtk
