/*
 * Lays info bars over a web view by wrapping the view in a GtkOverlay that carries two columns.
 * The overlay stores pointers to both columns as object data, so later lookups start from the
 * view's current parent and need no other state. add_bar_columns has to run before bar_column can
 * find anything, and its result is what add_bar fills.
 */
#include "window/window_bars.h"

#include "gobject_ptr.h"

namespace fw::gtk {
namespace {

constexpr const char* TOP_KEY = "vara-bars-top";
constexpr const char* BOTTOM_KEY = "vara-bars-bottom";

// Aligned to one edge, a column takes just the height of its bars and leaves the rest of the page
// uncovered.
GtkWidget* column(GtkAlign align) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_valign(box, align);
    gtk_widget_set_halign(box, GTK_ALIGN_FILL);
    return box;
}

}  // namespace

GtkOverlay* page_overlay(WebKitWebView* view) {
    GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view));
    if (!parent || GTK_IS_OVERLAY(parent)) return parent ? GTK_OVERLAY(parent) : nullptr;
    GtkWidget* overlay = gtk_overlay_new();
    {
        // Held while it has no parent.
        const auto held = GObjectPtr<WebKitWebView>::ref(view);
        gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view));
        gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    }
    gtk_container_add(GTK_CONTAINER(parent), overlay);
    // A plain add does not expand the child; this lets the overlay take the box's spare space,
    // after children packed at the start.
    if (GTK_IS_BOX(parent))
        gtk_box_set_child_packing(GTK_BOX(parent), overlay, TRUE, TRUE, 0, GTK_PACK_END);
    gtk_widget_show(overlay);
    return GTK_OVERLAY(overlay);
}

// Call once per view: a second call stacks another pair and redirects the keys to it. The columns
// stay hidden until add_bar.
void add_bar_columns(WebKitWebView* view) {
    GtkOverlay* parent = page_overlay(view);
    if (!parent) return;
    GtkWidget* top = column(GTK_ALIGN_START);
    GtkWidget* bottom = column(GTK_ALIGN_END);
    gtk_overlay_add_overlay(parent, top);
    gtk_overlay_add_overlay(parent, bottom);
    // The columns are children of the overlay and go with it.
    g_object_set_data(G_OBJECT(parent), TOP_KEY, top);
    g_object_set_data(G_OBJECT(parent), BOTTOM_KEY, bottom);
}

GtkBox* bar_column(WebKitWebView* view, BarPlace place) {
    GtkWidget* parent = view ? gtk_widget_get_parent(GTK_WIDGET(view)) : nullptr;
    if (!parent || !GTK_IS_OVERLAY(parent)) return nullptr;
    gpointer box =
        g_object_get_data(G_OBJECT(parent), place == BarPlace::Top ? TOP_KEY : BOTTOM_KEY);
    // Null also when page_overlay alone wrapped the view, as no columns were stored.
    return box ? GTK_BOX(box) : nullptr;
}

void add_bar(GtkBox* column, GtkInfoBar* bar) {
    gtk_box_pack_start(column, GTK_WIDGET(bar), FALSE, FALSE, 0);
    gtk_widget_show_all(GTK_WIDGET(bar));
    // Not show_all, which would also reveal hidden bars already in the column.
    gtk_widget_show(GTK_WIDGET(column));
}

}  // namespace fw::gtk
