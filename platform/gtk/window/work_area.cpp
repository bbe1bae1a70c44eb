#include "window/work_area.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace fw::gtk {

namespace {

int fit_dimension(int requested, int minimum, int available, int& fitted_minimum) {
    const int room = std::max(1, available);
    fitted_minimum = std::min(minimum, room);
    return std::max(std::min(requested, room), fitted_minimum);
}

GdkMonitor* monitor_of(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (!display) return nullptr;
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
        gdk_window && gtk_widget_get_mapped(GTK_WIDGET(window)))
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk_window))
            return monitor;
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
    return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

struct TitleBarSearch {
    GtkWidget* content;
    int height = 0;
};

void add_title_bar_cb(GtkWidget* child, gpointer data) {
    auto* search = static_cast<TitleBarSearch*>(data);
    if (child == search->content || !gtk_widget_get_visible(child)) return;
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(child, &minimum, &natural);
    search->height += natural;
}

// The height of the title bar that GTK draws inside the window (client-side decorations). It is
// one of the window's internal children, so only a walk that includes those finds it.
int client_title_bar_height(GtkWindow* window) {
    TitleBarSearch search{gtk_bin_get_child(GTK_BIN(window))};
    gtk_container_forall(GTK_CONTAINER(window), add_title_bar_cb, &search);
    return search.height;
}

bool draws_own_decorations(GtkWindow* window) {
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window));
    return gtk_style_context_has_class(style, "csd") ||
           gtk_style_context_has_class(style, "solid-csd");
}

// What the window manager's frame adds around the window; nothing before the window is mapped.
Extent server_frame(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk_window || !gtk_widget_get_mapped(GTK_WIDGET(window))) return {};
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    return {std::max(0, frame.width - gdk_window_get_width(gdk_window)),
            std::max(0, frame.height - gdk_window_get_height(gdk_window))};
}

// Around the content: the toolkit's title bar, or the window manager's frame. The shadows of
// client-side decorations lie outside the window's visible area and take no room.
Extent decorations(GtkWindow* window) {
    if (!gtk_window_get_decorated(window)) return {};
    if (draws_own_decorations(window)) return {0, client_title_bar_height(window)};
    return server_frame(window);
}

}  // namespace

FittedSize fit_into_work_area(Extent requested, Extent minimum, Extent available) {
    FittedSize fitted;
    fitted.size.width =
        fit_dimension(requested.width, minimum.width, available.width, fitted.minimum.width);
    fitted.size.height =
        fit_dimension(requested.height, minimum.height, available.height, fitted.minimum.height);
    return fitted;
}

Extent available_content_area(GtkWindow* window, int extra_height) {
    GdkMonitor* monitor = monitor_of(window);
    if (!monitor) return {G_MAXINT / 2, G_MAXINT / 2};
    // Where GTK draws the decorations itself (Wayland), realizing builds its title bar, which can
    // be measured then. An X window manager's frame is known only once the window is mapped.
    if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window))))
        gtk_widget_realize(GTK_WIDGET(window));
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const Extent around = decorations(window);
    return {area.width - around.width, area.height - around.height - extra_height};
}

std::optional<Extent> allocated_decorations(GtkWindow* window, GtkWidget* content) {
    if (!gtk_widget_get_realized(GTK_WIDGET(window))) return std::nullopt;
    GtkAllocation outer{}, inner{};
    gtk_widget_get_allocation(GTK_WIDGET(window), &outer);
    gtk_widget_get_allocation(content, &inner);
    if (inner.width <= 1 || inner.height <= 1) return std::nullopt;
    return Extent{std::max(0, outer.width - inner.width), std::max(0, outer.height - inner.height)};
}

void keep_in_work_area(GtkWindow* window, Extent content) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    GdkMonitor* monitor = monitor_of(window);
    if (!gdk_window || !monitor || draws_own_decorations(window)) return;
    GdkRectangle area{}, frame{};
    gdk_monitor_get_workarea(monitor, &area);
    gdk_window_get_frame_extents(gdk_window, &frame);
    const Extent around = server_frame(window);
    const int width = content.width + around.width, height = content.height + around.height;
    const int x = std::max(area.x, std::min(frame.x, area.x + area.width - width));
    const int y = std::max(area.y, std::min(frame.y, area.y + area.height - height));
    if (x != frame.x || y != frame.y) gtk_window_move(window, x, y);
}

}  // namespace fw::gtk
