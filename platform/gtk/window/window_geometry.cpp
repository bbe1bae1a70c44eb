// Where a window is and how large: its web view's area, the monitor's work area and the size hints.

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "window/web_window.h"

namespace fw::gtk {

WindowGeometry WebWindow::geometry() const {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
    int x = 0, y = 0;
    gtk_window_get_position(m_window, &x, &y);
    WindowGeometry g;
    g.width = std::uint32_t(m_content_width * scale);
    g.height = std::uint32_t(m_content_height * scale);
    g.x = x * scale;
    g.y = y * scale;
    g.maximized = gtk_window_is_maximized(m_window);
    g.minimized = m_minimized;
    g.fullscreen = m_fullscreen;
    g.decorated = gtk_window_get_decorated(m_window);
    g.visible = gtk_widget_get_visible(GTK_WIDGET(m_window));
    return g;
}

void WebWindow::set_position(std::int32_t x, std::int32_t y) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
    gtk_window_move(m_window, x / scale, y / scale);
}

void WebWindow::set_inner_size(std::uint32_t width, std::uint32_t height) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
    apply_size(std::max(1, int(width) / scale), std::max(1, int(height) / scale));
}

int WebWindow::menu_bar_height() const {
    if (!m_menubar) return 0;
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(m_menubar, &minimum, &natural);
    return natural;
}

// Sizes the window so that the web view's area is width x height (logical pixels), with the menu
// bar, when there is one, above it. The size keeps within the maximum here, as the window's hints
// hold it only once the window has been shown; the size and the minimum shrink to what the
// monitor's work area leaves room for.
void WebWindow::apply_size(int width, int height) {
    if (m_config.max_width) width = std::min(width, int(std::lround(*m_config.max_width)));
    if (m_config.max_height) height = std::min(height, int(std::lround(*m_config.max_height)));
    const int bar = menu_bar_height();
    const Extent minimum{int(std::lround(m_config.min_width.value_or(0))),
                         int(std::lround(m_config.min_height.value_or(0)))};
    const FittedSize fitted =
        fit_into_work_area({width, height}, minimum, available_content_area(m_window, bar));
    width = fitted.size.width;
    height = fitted.size.height;
    m_content_width = width;
    m_content_height = height;
    gtk_window_set_default_size(m_window, width, height + bar);
    gtk_window_resize(m_window, width, height + bar);
    // The minimum is the web view's own, so that it holds whatever the window draws around it (a
    // title bar of its own on Wayland). A window the user cannot resize takes its size from it.
    GtkWidget* view = GTK_WIDGET(m_view.get());
    if (!m_config.resizable)
        gtk_widget_set_size_request(view, width, height);
    else
        gtk_widget_set_size_request(view, fitted.minimum.width > 0 ? fitted.minimum.width : -1,
                                    fitted.minimum.height > 0 ? fitted.minimum.height : -1);
    apply_size_hints();
}

// Once mapped, the window manager's frame is known: a window that does not fit with it is fitted
// again, and the window is kept inside the work area.
void WebWindow::fit_mapped_window() {
    if (m_maximized || m_fullscreen) return;
    const int bar = menu_bar_height();
    const Extent room = available_content_area(m_window, bar);
    if (m_content_width > room.width || m_content_height > room.height)
        apply_size(m_content_width, m_content_height);
    keep_in_work_area(m_window, {m_content_width, m_content_height + bar});
}

void WebWindow::apply_size_hints() {
    if (!m_config.max_width && !m_config.max_height) return;
    // The hints are the whole window's, so they count what it draws around the web view; until
    // that is known, none would be right.
    const std::optional<Extent> around = allocated_decorations(m_window, GTK_WIDGET(m_box));
    m_hinted_decorations = around;
    if (!around) return;
    const int bar = menu_bar_height();
    GdkGeometry geometry{};
    geometry.max_width =
        m_config.max_width ? int(std::lround(*m_config.max_width)) + around->width : G_MAXSHORT;
    geometry.max_height = m_config.max_height
                              ? int(std::lround(*m_config.max_height)) + bar + around->height
                              : G_MAXSHORT;
    gtk_window_set_geometry_hints(m_window, nullptr, &geometry, GDK_HINT_MAX_SIZE);
}

}  // namespace fw::gtk
