#include "page/find_bar.h"

#include <algorithm>
#include <string>

#include "boundary.h"
#include "framework/translations.h"
#include "i18n.h"
#include "window/window_bars.h"

namespace fw::gtk {

namespace {

constexpr guint32 FIND_OPTIONS =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

GtkWidget* icon_button(const char* icon, const char* tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_focus_on_click(button, FALSE);
    return button;
}

// The bar's place over the page: its end corner (the right one, the left one in a right-to-left
// language), below the bars at the top of the window, which would cover it otherwise.
gboolean place_bar_cb(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* place, gpointer bar) {
    if (child != bar) return FALSE;
    const int page_width = gtk_widget_get_allocated_width(GTK_WIDGET(overlay));
    int width = 0, height = 0, top = 0;
    gtk_widget_get_preferred_width(child, nullptr, &width);
    width = std::min(width, page_width);
    gtk_widget_get_preferred_height_for_width(child, width, nullptr, &height);
    GtkBox* column =
        bar_column(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(overlay))), BarPlace::Top);
    if (column && gtk_widget_get_visible(GTK_WIDGET(column)))
        gtk_widget_get_preferred_height_for_width(GTK_WIDGET(column), page_width, nullptr, &top);
    place->x = gtk_widget_get_direction(child) == GTK_TEXT_DIR_RTL ? 0 : page_width - width;
    place->y = top;
    place->width = width;
    place->height = height;
    return TRUE;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view)
    : m_view(view), m_controller(webkit_web_view_get_find_controller(view)) {}

// Made when the bar first opens: its themed icons are looked up then, not while the window's first
// page is on its way.
void FindBar::build() {
    m_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(m_bar), 4);
    m_entry = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry), _("Find in page"));
    gtk_entry_set_width_chars(GTK_ENTRY(m_entry), 28);
    m_count = gtk_label_new("");
    GtkWidget* previous = icon_button("go-up-symbolic", _("Previous match (Shift+F3)"));
    GtkWidget* next = icon_button("go-down-symbolic", _("Next match (F3)"));
    GtkWidget* close = icon_button("window-close-symbolic", _("Close (Escape)"));
    gtk_box_pack_start(GTK_BOX(m_bar), m_entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(m_bar), previous, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(m_bar), next, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(m_bar), m_count, FALSE, FALSE, 6);
    gtk_box_pack_end(GTK_BOX(m_bar), close, FALSE, FALSE, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(m_bar), GTK_STYLE_CLASS_BACKGROUND);
    gtk_widget_show_all(m_bar);
    gtk_widget_set_no_show_all(m_bar, TRUE);
    gtk_widget_hide(m_bar);

    // The bar floats over the page's top corner, so the page keeps its size while it shows.
    if (GtkOverlay* overlay = page_overlay(m_view)) {
        gtk_overlay_add_overlay(overlay, m_bar);
        g_signal_connect_object(overlay, "get-child-position", G_CALLBACK(place_bar_cb), m_bar,
                                GConnectFlags(0));
    }

    g_signal_connect(m_entry, "search-changed", G_CALLBACK(changed_cb), this);
    g_signal_connect(m_entry, "activate", G_CALLBACK(activate_cb), this);
    g_signal_connect(m_entry, "stop-search", G_CALLBACK(stop_cb), this);
    g_signal_connect(next, "clicked", G_CALLBACK(next_cb), this);
    g_signal_connect(previous, "clicked", G_CALLBACK(previous_cb), this);
    g_signal_connect(close, "clicked", G_CALLBACK(close_cb), this);
    g_signal_connect(m_controller, "found-text", G_CALLBACK(found_cb), this);
    g_signal_connect(m_controller, "failed-to-find-text", G_CALLBACK(not_found_cb), this);
}

FindBar::~FindBar() {
    // The widgets go with the window; the controller lives as long as the view.
    g_signal_handlers_disconnect_by_data(m_controller, this);
}

void FindBar::open() {
    if (!m_bar) build();
    gtk_widget_show(m_bar);
    gtk_widget_grab_focus(m_entry);
    gtk_editable_select_region(GTK_EDITABLE(m_entry), 0, -1);
    if (gtk_entry_get_text_length(GTK_ENTRY(m_entry)) > 0) search();
}

void FindBar::next() {
    if (!m_bar || !gtk_widget_get_visible(m_bar) ||
        gtk_entry_get_text_length(GTK_ENTRY(m_entry)) == 0)
        return open();
    webkit_find_controller_search_next(m_controller);
}

void FindBar::previous() {
    if (!m_bar || !gtk_widget_get_visible(m_bar) ||
        gtk_entry_get_text_length(GTK_ENTRY(m_entry)) == 0)
        return open();
    webkit_find_controller_search_previous(m_controller);
}

void FindBar::close() {
    if (!m_bar) return;
    webkit_find_controller_search_finish(m_controller);
    gtk_label_set_text(GTK_LABEL(m_count), "");
    gtk_widget_hide(m_bar);
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

void FindBar::search() {
    const char* text = gtk_entry_get_text(GTK_ENTRY(m_entry));
    if (!text || !*text) {
        webkit_find_controller_search_finish(m_controller);
        gtk_label_set_text(GTK_LABEL(m_count), "");
        return;
    }
    webkit_find_controller_search(m_controller, text, FIND_OPTIONS, G_MAXUINT);
}

void FindBar::changed_cb(GtkSearchEntry*, gpointer self) {
    at_boundary("find changed", [&] { static_cast<FindBar*>(self)->search(); });
}

void FindBar::activate_cb(GtkEntry*, gpointer self) {
    auto* bar = static_cast<FindBar*>(self);
    GdkModifierType state{};
    const bool shift = gtk_get_current_event_state(&state) && (state & GDK_SHIFT_MASK);
    shift ? bar->previous() : bar->next();
}

void FindBar::stop_cb(GtkSearchEntry*, gpointer self) { static_cast<FindBar*>(self)->close(); }
void FindBar::next_cb(GtkButton*, gpointer self) { static_cast<FindBar*>(self)->next(); }
void FindBar::previous_cb(GtkButton*, gpointer self) { static_cast<FindBar*>(self)->previous(); }
void FindBar::close_cb(GtkButton*, gpointer self) { static_cast<FindBar*>(self)->close(); }

void FindBar::found_cb(WebKitFindController*, guint count, gpointer self) {
    auto* bar = static_cast<FindBar*>(self);
    at_boundary("found-text", [&] {
        const std::string text =
            fw::format_text(g_dngettext(GETTEXT_PACKAGE, "%u match", "%u matches", count), count);
        gtk_label_set_text(GTK_LABEL(bar->m_count), text.c_str());
    });
}

void FindBar::not_found_cb(WebKitFindController*, gpointer self) {
    gtk_label_set_text(GTK_LABEL(static_cast<FindBar*>(self)->m_count), _("Not found"));
}

}  // namespace fw::gtk
