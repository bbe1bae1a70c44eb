/*
 * Builds GTK menu widgets from the menus that pages describe, either into an existing menu shell
 * or as a popup over a window. append_page_items and item_widget call each other, which is how
 * submenus nest to any depth. Items with an id carry their own copy of the page's handler, so the
 * widgets don't depend on the description they were built from. A popup is destroyed from an idle
 * callback after it closes. PageMenuBars only stores the bars and picks the one that applies to a
 * window.
 */
#include "menus/page_menus.h"

#include "boundary.h"
#include "menus/accelerator.h"
#include "pixbuf.h"

namespace fw::gtk {

namespace {

// The data of one item's "activate" handler. It holds copies, because the item is chosen long
// after the arguments of item_widget are gone.
struct Choice {
    PageMenuActivated activated;
    std::string id;
};

void item_activate_cb(GtkMenuItem*, gpointer d) {
    auto* choice = static_cast<Choice*>(d);
    at_boundary("page menu item", [&] { choice->activated(choice->id); });
}

// GLib calls this when the handler's closure is released, which happens at the latest when the
// menu item is finalized. Nothing else frees the Choice.
void delete_choice_cb(gpointer d, GClosure*) { delete static_cast<Choice*>(d); }

gboolean destroy_menu_cb(gpointer menu) {
    // Destroying the menu also releases its items and their handlers. Returning G_SOURCE_REMOVE
    // makes this run once, after which the source drops its own reference.
    gtk_widget_destroy(GTK_WIDGET(menu));
    return G_SOURCE_REMOVE;
}

// Once closed, the popup goes; later, so that the chosen item is activated first. The idle source
// holds a reference to it until the source is gone.
void popup_deactivate_cb(GtkMenuShell* menu, gpointer) {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, destroy_menu_cb, g_object_ref(menu), g_object_unref);
}

// Builds the item's content by hand, since a plain menu item holds a label only. Without an icon,
// or with one that gives no pixbuf, the box holds just the label.
GtkWidget* labelled_with_icon(const PageMenuItem& item) {
    GtkWidget* widget = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (item.icon)
        if (GObjectPtr<GdkPixbuf> pixbuf = pixbuf_from_icon(*item.icon)) {
            auto scaled = GObjectPtr<GdkPixbuf>::adopt(
                gdk_pixbuf_scale_simple(pixbuf.get(), 16, 16, GDK_INTERP_BILINEAR));
            gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(scaled.get()));
        }
    GtkWidget* label = gtk_accel_label_new(item.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    // Ties the label to the menu item, so that an accelerator item_widget adds to the item
    // afterwards is shown beside the text.
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
    gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(widget), box);
    return widget;
}

// Returns null only when `predefined` does. Predefined items and submenus return early and get no
// handler here: the first act through whatever `predefined` set up, the second only open.
GtkWidget* item_widget(const PageMenuItem& item, GtkAccelGroup* accel_group,
                       const PredefinedWidget& predefined, const PageMenuActivated& activated) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
        case PageMenuItem::Kind::Predefined: {
            widget = predefined(Predefined{item.predefined, item.about});
            // A text from the page replaces the standard label. A separator has no label to
            // replace, and setting one would put text into it.
            if (widget && !item.text.empty() && !GTK_IS_SEPARATOR_MENU_ITEM(widget))
                gtk_menu_item_set_label(GTK_MENU_ITEM(widget), item.text.c_str());
            return widget;
        }
        case PageMenuItem::Kind::Submenu: {
            widget = gtk_menu_item_new_with_label(item.text.c_str());
            GtkWidget* submenu = gtk_menu_new();
            if (accel_group) gtk_menu_set_accel_group(GTK_MENU(submenu), accel_group);
            // The same accelerator group goes down to each level, so keys of nested items are
            // registered too.
            append_page_items(GTK_MENU_SHELL(submenu), item.items, accel_group, predefined,
                              activated);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
            gtk_widget_set_sensitive(widget, item.enabled);
            return widget;
        }
        case PageMenuItem::Kind::Check:
            widget = gtk_check_menu_item_new_with_label(item.text.c_str());
            // Before the handler: setting the state activates the item.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
            break;
        case PageMenuItem::Kind::Icon:
            widget = labelled_with_icon(item);
            break;
        case PageMenuItem::Kind::Normal:
            widget = gtk_menu_item_new_with_label(item.text.c_str());
            break;
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    // Popups and tray menus pass no group, so their items neither bind nor show a key.
    if (accel_group)
        if (const auto accel = gtk_accelerator_from_text(item.accelerator)) {
            guint key = 0;
            GdkModifierType mods{};
            // For example, "CmdOrCtrl+Shift+H" arrives here as "<Control><Shift>h" and gives the
            // key h with the Control and Shift modifiers. GTK reports a text it cannot parse as
            // key 0, and the item then simply has no accelerator.
            gtk_accelerator_parse(accel->c_str(), &key, &mods);
            if (key != 0)
                gtk_widget_add_accelerator(widget, "activate", accel_group, key, mods,
                                           GTK_ACCEL_VISIBLE);
        }
    g_signal_connect_data(widget, "activate", G_CALLBACK(item_activate_cb),
                          new Choice{activated, item.id}, delete_choice_cb, GConnectFlags(0));
    return widget;
}

}  // namespace

void append_page_items(GtkMenuShell* shell, const std::vector<PageMenuItem>& items,
                       GtkAccelGroup* accel_group, const PredefinedWidget& predefined,
                       const PageMenuActivated& activated) {
    // The order of the items is kept, and an item without a widget leaves no gap. The shell takes
    // ownership of what is appended.
    for (const PageMenuItem& item : items)
        if (GtkWidget* widget = item_widget(item, accel_group, predefined, activated))
            gtk_menu_shell_append(shell, widget);
}

// Returns once the popup is on screen, not when the user has chosen; a choice arrives later
// through `activated`. Both checks come before any widget is made, so those failures leave nothing
// to tidy up.
Result<void> popup_page_menu_over(GtkWindow* window, const PageMenu& menu,
                                  std::optional<Position> at, const PredefinedWidget& predefined,
                                  const PageMenuActivated& activated) {
    GtkWidget* toplevel = GTK_WIDGET(window);
    if (!gtk_widget_get_mapped(toplevel)) return error("the window is not shown");
    if (menu.items.empty()) return error("the menu has no items");
    GtkWidget* popup = gtk_menu_new();
    append_page_items(GTK_MENU_SHELL(popup), menu.items, nullptr, predefined, activated);
    // Attaching makes the popup go with the window if the window is destroyed while the menu is
    // open.
    gtk_menu_attach_to_widget(GTK_MENU(popup), toplevel, nullptr);
    g_signal_connect(popup, "deactivate", G_CALLBACK(popup_deactivate_cb), nullptr);
    gtk_widget_show_all(popup);
    if (at) {
        // A one-pixel rectangle stands for the point. With north-west on both sides, the menu's
        // top left corner is placed there: {120, 40} opens it 120 to the right and 40 down, unless
        // GTK shifts it to fit the screen.
        const GdkRectangle rect{at->x, at->y, 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(popup), gtk_widget_get_window(toplevel), &rect,
                               GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    } else {
        gtk_menu_popup_at_pointer(GTK_MENU(popup), nullptr);
    }
    // GTK shows nothing when it cannot take the pointer, for instance while another menu is open.
    if (!gtk_widget_get_mapped(popup)) {
        gtk_widget_destroy(popup);
        return error("the menu could not be shown");
    }
    return ok();
}

// Passing nothing removes the window's own bar and so brings the application's back. A bar with an
// empty menu is different: it stays stored and hides the application's bar for that window.
void PageMenuBars::set_window(const std::string& label, std::optional<Bar> bar) {
    if (bar)
        m_windows.insert_or_assign(label, std::move(*bar));
    else
        m_windows.erase(label);
}

// The pointer leads into this object's own storage. Don't keep it across set_app or set_window,
// which can overwrite or remove the bar behind it.
const PageMenuBars::Bar* PageMenuBars::for_window(const std::string& label) const {
    if (auto it = m_windows.find(label); it != m_windows.end()) return &it->second;
    return m_app ? &*m_app : nullptr;
}

}  // namespace fw::gtk
