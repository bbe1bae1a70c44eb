// A window's menu bar (the application's submenus, then the page's), the menus that pages pop up
// over it, what the predefined items do to it, and the about box.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <variant>

#include "boundary.h"
#include "gtk_runtime_impl.h"
#include "menus/accelerator.h"
#include "menus/menu_items.h"
#include "page/page_keys.h"
#include "window/web_window.h"

namespace fw::gtk {
namespace {

// What an item's activation reports. It names its window by label: a menu that pages pop up may
// still be there when its window has gone.
struct MenuAction {
    GtkRuntime* runtime;
    std::string label;
    MenuItem item;
    bool syncing = false;  // a check item takes its state: setting it is no choice of the user's
};

void menu_item_activate_cb(GtkMenuItem*, gpointer d) {
    auto* action = static_cast<MenuAction*>(d);
    // Without this check, merely opening a menu could reach the runtime as a choice, since
    // check_item_map_cb() changes the state in code.
    if (action->syncing) return;
    at_boundary("menu item",
                [&] { action->runtime->menu_item_activated(action->label, action->item); });
}

// GLib calls this when the "activate" closure goes, which makes that connection the action's sole
// owner; freeing it elsewhere would delete it twice.
void delete_menu_action_cb(gpointer d, GClosure*) { delete static_cast<MenuAction*>(d); }

// A check item shows the state of what it reflects each time its menu opens.
void check_item_map_cb(GtkWidget* widget, gpointer d) {
    auto* action = static_cast<MenuAction*>(d);
    at_boundary("check item", [&] {
        const auto& custom = std::get<CustomItem>(action->item);
        // gtk_check_menu_item_set_active() emits "activate" when the state changes, and does so
        // before it returns, so the flag has to be up around the call and no longer.
        action->syncing = true;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), custom.checked());
        action->syncing = false;
    });
}

// Gives WebKit's name for an editing item, or null for any other kind, which sends
// run_menu_command() on to the window actions.
const char* editing_command(PredefinedItem kind) {
    switch (kind) {
        case PredefinedItem::Undo:
            return WEBKIT_EDITING_COMMAND_UNDO;
        case PredefinedItem::Redo:
            return WEBKIT_EDITING_COMMAND_REDO;
        case PredefinedItem::Cut:
            return WEBKIT_EDITING_COMMAND_CUT;
        case PredefinedItem::Copy:
            return WEBKIT_EDITING_COMMAND_COPY;
        case PredefinedItem::Paste:
            return WEBKIT_EDITING_COMMAND_PASTE;
        case PredefinedItem::SelectAll:
            return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        default:
            return nullptr;
    }
}

}  // namespace

// Rebuilds the bar from nothing on each call. With no page bar and a menu that is absent or has no
// submenus, the old bar is only removed: m_menubar stays null and menu_bar_height() gives 0.
void WebWindow::build_menu_bar(const std::optional<Menu>& menu, const PageMenuBars::Bar* page_bar) {
    const bool had_bar = m_menubar != nullptr;
    if (m_menubar) {
        gtk_widget_destroy(m_menubar);
        m_menubar = nullptr;
    }
    // The window holds its own reference to the group, so dropping ours is not enough: unless it
    // is removed from the window too, the old shortcuts stay attached.
    if (m_accel_group) {
        gtk_window_remove_accel_group(m_window, m_accel_group.get());
        m_accel_group = {};
    }
    static const std::vector<Submenu> NO_SUBMENUS;
    if ((menu && !menu->submenus.empty()) || page_bar) {
        // The group has to exist before the first item is built, as menu_item() registers
        // shortcuts in it.
        m_accel_group = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
        gtk_window_add_accel_group(m_window, m_accel_group.get());
        GtkWidget* bar = gtk_menu_bar_new();
        for (const Submenu& submenu : menu ? menu->submenus : NO_SUBMENUS) {
            GtkWidget* top = gtk_menu_item_new_with_label(submenu.title.c_str());
            GtkWidget* items = gtk_menu_new();
            gtk_menu_set_accel_group(GTK_MENU(items), m_accel_group.get());
            for (const MenuItem& item : submenu.items)
                if (GtkWidget* widget = menu_item(item))
                    gtk_menu_shell_append(GTK_MENU_SHELL(items), widget);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
            gtk_widget_set_sensitive(top, submenu.enabled);
            gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
        }
        if (page_bar)
            append_page_items(GTK_MENU_SHELL(bar), page_bar->menu.items, m_accel_group.get(),
                              predefined_widget(), page_bar->activated);
        gtk_box_pack_start(m_box, bar, FALSE, FALSE, 0);
        gtk_box_reorder_child(m_box, bar, 0);
        gtk_widget_show_all(bar);
        // Has to be set before apply_size() runs, which asks menu_bar_height() for the bar. For an
        // 800 x 600 content area and a bar 30 high, the window is asked to be 800 x 630 if the
        // work area has room.
        m_menubar = bar;
    }
    // Keep the web view's area as it was: the window grows or shrinks by the bar.
    if (had_bar || m_menubar) apply_size(m_content_width, m_content_height);
}

void WebWindow::set_page_menu(std::optional<PageMenu> menu, PageMenuActivated activated) {
    m_runtime.set_window_page_menu(*this, std::move(menu), std::move(activated));
}

Result<void> WebWindow::popup_page_menu(const PageMenu& menu, std::optional<Position> at,
                                        PageMenuActivated activated) {
    return popup_page_menu_over(m_window, menu, at, predefined_widget(), activated);
}

// Builds the widget for one item, or returns null for a predefined kind that has no look, which
// build_menu_bar() leaves out. The new widget's reference is floating, so the menu shell it is
// appended to becomes its owner.
GtkWidget* WebWindow::menu_item(const MenuItem& item) {
    GtkWidget* widget = nullptr;
    if (const auto* custom = std::get_if<CustomItem>(&item)) {
        widget = custom->checked ? gtk_check_menu_item_new_with_label(custom->text.c_str())
                                 : gtk_menu_item_new_with_label(custom->text.c_str());
        gtk_widget_set_sensitive(widget, custom->enabled);
        if (const auto accel = gtk_accelerator_from_text(custom->accelerator)) {
            guint key = 0;
            GdkModifierType mods{};
            // The key comes back as 0 for text GTK cannot read; the item then stays usable,
            // without a shortcut.
            gtk_accelerator_parse(accel->c_str(), &key, &mods);
            if (key != 0)
                gtk_widget_add_accelerator(widget, "activate", m_accel_group.get(), key, mods,
                                           GTK_ACCEL_VISIBLE);
        }
    } else {
        const auto& predefined = std::get<Predefined>(item);
        const std::optional<PredefinedLook> look = predefined_look(predefined.kind);
        if (!look) return nullptr;
        if (predefined.kind == PredefinedItem::Separator) return gtk_separator_menu_item_new();
        // An underscore in this text marks the mnemonic letter, whereas custom items are built
        // with plain labels that show theirs as it is.
        widget = gtk_menu_item_new_with_mnemonic(look->text);
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(look->accelerator, &key, &mods);
        // A Bound key activates the item through the accelerator group; a Shown key is only drawn
        // in the label.
        if (key != 0 && look->key == ItemKey::Bound)
            gtk_widget_add_accelerator(widget, "activate", m_accel_group.get(), key, mods,
                                       GTK_ACCEL_VISIBLE);
        if (key != 0 && look->key == ItemKey::Shown)
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), key,
                                      mods);
        // The key is only shown: the window's key handler runs the command, so it never runs twice.
        if (const auto command = page_command_for_item(predefined.kind)) {
            const KeyChord chord = page_command_key(*command);
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))),
                                      chord.keyval, chord.modifiers);
        }
    }
    // Label and item are copied, so the action does not depend on the menu description it was
    // built from.
    auto* action = new MenuAction{&m_runtime, label(), item};
    g_signal_connect_data(widget, "activate", G_CALLBACK(menu_item_activate_cb), action,
                          delete_menu_action_cb, GConnectFlags(0));
    // The action lives as long as the widget's "activate" handler, which goes with the widget.
    if (const auto* custom = std::get_if<CustomItem>(&item); custom && custom->checked)
        g_signal_connect(widget, "map", G_CALLBACK(check_item_map_cb), action);
    return widget;
}

// The callable captures this window by pointer, so it must not be called once the window is gone.
PredefinedWidget WebWindow::predefined_widget() {
    return [this](const Predefined& item) { return menu_item(item); };
}

// Tries three groups in turn: page commands, then WebKit's editing commands, then actions on the
// window. The first that knows the kind handles it; a kind unknown to all three does nothing.
void WebWindow::run_menu_command(PredefinedItem kind) {
    if (const auto command = page_command_for_item(kind)) {
        m_tools->run(*command);
        return;
    }
    if (const char* command = editing_command(kind)) {
        webkit_web_view_execute_editing_command(m_view.get(), command);
        return;
    }
    switch (kind) {
        case PredefinedItem::CloseWindow:
            // Acts like the title bar's close button: a "delete-event" handler can still refuse,
            // unlike with gtk_widget_destroy().
            gtk_window_close(m_window);
            break;
        case PredefinedItem::Minimize:
            gtk_window_iconify(m_window);
            break;
        case PredefinedItem::Maximize:
            gtk_window_is_maximized(m_window) ? gtk_window_unmaximize(m_window)
                                              : gtk_window_maximize(m_window);
            break;
        case PredefinedItem::Fullscreen:
            // Unlike the maximized state, this one is read from m_fullscreen, so the toggle goes
            // the right way only while that field is up to date.
            m_fullscreen ? gtk_window_unfullscreen(m_window) : gtk_window_fullscreen(m_window);
            break;
        case PredefinedItem::Hide:
            gtk_window_iconify(m_window);
            break;
        default:
            break;
    }
}

// Empty fields are not set, so GTK's own defaults apply to them. The dialog does not block: the
// call returns once it is shown.
void WebWindow::show_about(const AboutMetadata& about) {
    GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
    if (!about.name.empty()) gtk_about_dialog_set_program_name(dialog, about.name.c_str());
    if (!about.version.empty()) gtk_about_dialog_set_version(dialog, about.version.c_str());
    if (!about.comments.empty()) gtk_about_dialog_set_comments(dialog, about.comments.c_str());
    if (!about.copyright.empty()) gtk_about_dialog_set_copyright(dialog, about.copyright.c_str());
    if (!about.license.empty()) gtk_about_dialog_set_license(dialog, about.license.c_str());
    if (!about.website.empty()) gtk_about_dialog_set_website(dialog, about.website.c_str());
    if (!about.authors.empty()) {
        const char* authors[] = {about.authors.c_str(), nullptr};
        gtk_about_dialog_set_authors(dialog, authors);
    }
    gtk_window_set_transient_for(GTK_WINDOW(dialog), m_window);
    // Any response, closing included, destroys the dialog; nothing else here keeps or frees it.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(GTK_WIDGET(dialog));
}

}  // namespace fw::gtk
