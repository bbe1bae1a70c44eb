// The menu bar of every window (the application's submenus, then the page's), what its items do, and
// the about box.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <variant>

#include "accelerator.h"
#include "boundary.h"
#include "gtk_runtime_impl.h"
#include "menu_items.h"
#include "page_keys.h"

namespace fw::gtk {

// What the activate handler of one menu item needs. It names the window by label instead of
// pointing at its record, so an item that outlives the window finds nothing instead of a dangling
// pointer. The item is a copy, so replacing m_menu does not touch it.
struct MenuAction {
    GtkRuntime* runtime;
    std::string label;  // the window whose bar holds the item
    MenuItem item;
};

namespace {

// Gives null for a kind that is no editing command, which menu_action takes as the sign to try its
// own switch.
const char* editing_command(PredefinedItem kind) {
    switch (kind) {
        case PredefinedItem::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
        case PredefinedItem::Redo: return WEBKIT_EDITING_COMMAND_REDO;
        case PredefinedItem::Cut: return WEBKIT_EDITING_COMMAND_CUT;
        case PredefinedItem::Copy: return WEBKIT_EDITING_COMMAND_COPY;
        case PredefinedItem::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
        case PredefinedItem::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        default: return nullptr;
    }
}

}  // namespace

// Rebuilds the bars of the windows that exist now; a window created later builds its bar from
// m_menu in create_window.
Result<void> GtkRuntime::set_menu(const Menu& menu) {
    FW_TRY(require_main_thread("set_menu"));
    m_menu = menu;
    for (auto& [label, data] : m_windows) build_menu_bar(*data);
    return ok();
}

Result<void> GtkRuntime::set_page_app_menu(std::optional<PageMenu> menu, PageMenuActivated activated) {
    FW_TRY(require_main_thread("set_page_app_menu"));
    // Without a menu the page's application bar is removed, and the activated callback is dropped
    // with it.
    m_page_menu_bars.set_app(menu ? std::optional(PageMenuBars::Bar{std::move(*menu), std::move(activated)})
                                  : std::nullopt);
    for (auto& [label, data] : m_windows) build_menu_bar(*data);
    return ok();
}

Result<void> GtkRuntime::set_page_window_menu(std::string_view label, std::optional<PageMenu> menu,
                                              PageMenuActivated activated) {
    WindowData* data = FW_TRY(find("set_page_window_menu", label));
    m_page_menu_bars.set_window(data->label, menu ? std::optional(PageMenuBars::Bar{std::move(*menu),
                                                                                    std::move(activated)})
                                                  : std::nullopt);
    build_menu_bar(*data);
    return ok();
}

Result<void> GtkRuntime::popup_page_menu(std::string_view label, const PageMenu& menu, std::optional<Position> at,
                                         PageMenuActivated activated) {
    WindowData* data = FW_TRY(find("popup_page_menu", label));
    return popup_page_menu_over(data->window, menu, at, predefined_widget(*data), activated);
}

// Builds the bar anew instead of changing it in place: the old bar and its accelerator group go
// first, then both are made again if the application or the page has a menu. With neither, the
// window ends up with no bar and no group.
void GtkRuntime::build_menu_bar(WindowData& data) {
    const bool had_bar = data.menubar != nullptr;
    if (data.menubar) {
        gtk_widget_destroy(data.menubar);
        data.menubar = nullptr;
    }
    // The group is attached to the window, not to the bar, so destroying the bar does not take it
    // away. Left in place, one more group would gather on the window with each rebuild.
    if (data.accel_group) {
        gtk_window_remove_accel_group(data.window, data.accel_group.get());
        data.accel_group = {};
    }
    // Stands in for the application's submenus when only the page has a menu, so that the loop
    // below serves both cases.
    static const std::vector<Submenu> NO_SUBMENUS;
    const PageMenuBars::Bar* page_bar = m_page_menu_bars.for_window(data.label);
    if ((m_menu && !m_menu->submenus.empty()) || page_bar) {
        data.accel_group = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
        gtk_window_add_accel_group(data.window, data.accel_group.get());
        GtkWidget* bar = gtk_menu_bar_new();
        for (const Submenu& submenu : m_menu ? m_menu->submenus : NO_SUBMENUS) {
            GtkWidget* top = gtk_menu_item_new_with_label(submenu.title.c_str());
            GtkWidget* menu = gtk_menu_new();
            gtk_menu_set_accel_group(GTK_MENU(menu), data.accel_group.get());
            // A predefined item that has no look here yields null and is left out of the menu.
            for (const MenuItem& item : submenu.items)
                if (GtkWidget* widget = menu_item(data, item)) gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
            gtk_widget_set_sensitive(top, submenu.enabled);
            gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
        }
        // The page's items follow the application's submenus in the same bar and share its
        // accelerator group.
        if (page_bar)
            append_page_items(GTK_MENU_SHELL(bar), page_bar->menu.items, data.accel_group.get(),
                              predefined_widget(data), page_bar->activated);
        gtk_box_pack_start(data.box, bar, FALSE, FALSE, 0);
        // Packing appends the bar behind the children the box already has; moving it to place 0
        // puts it above anything else packed from the start.
        gtk_box_reorder_child(data.box, bar, 0);
        gtk_widget_show_all(bar);
        data.menubar = bar;
    }
    // Keep the web view's area as it was: the window grows or shrinks by the bar.
    if (had_bar || data.menubar) apply_size(data, data.content_width, data.content_height);
}

// Makes the widget for one item and ties it to a MenuAction of its own. Separators return early
// and get no handler, as there is nothing to activate. Null means that the item is not offered.
GtkWidget* GtkRuntime::menu_item(WindowData& data, const MenuItem& item) {
    GtkWidget* widget = nullptr;
    if (const auto* custom = std::get_if<CustomItem>(&item)) {
        widget = gtk_menu_item_new_with_label(custom->text.c_str());
        gtk_widget_set_sensitive(widget, custom->enabled);
        if (const auto accel = gtk_accelerator_from_text(custom->accelerator)) {
            guint key = 0;
            GdkModifierType mods{};
            gtk_accelerator_parse(accel->c_str(), &key, &mods);
            // gtk_accelerator_parse leaves the key at 0 for text it cannot read; the item then
            // works by mouse and mnemonic but has no shortcut.
            if (key != 0)
                gtk_widget_add_accelerator(widget, "activate", data.accel_group.get(), key, mods, GTK_ACCEL_VISIBLE);
        }
    } else {
        const auto& predefined = std::get<Predefined>(item);
        const std::optional<PredefinedLook> look = predefined_look(predefined.kind);
        if (!look) return nullptr;
        if (predefined.kind == PredefinedItem::Separator) return gtk_separator_menu_item_new();
        widget = gtk_menu_item_new_with_mnemonic(look->text);
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(look->accelerator, &key, &mods);
        // A bound key is registered in the window's group and activates the item. A shown key is
        // only drawn in the label, so pressing it does not activate the item through GTK.
        if (key != 0 && look->key == ItemKey::Bound)
            gtk_widget_add_accelerator(widget, "activate", data.accel_group.get(), key, mods, GTK_ACCEL_VISIBLE);
        if (key != 0 && look->key == ItemKey::Shown)
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), key, mods);
        // The key is only shown: the window's key handler runs the command, so it never runs twice.
        if (const auto command = page_command_for_item(predefined.kind)) {
            const KeyChord chord = page_command_key(*command);
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), chord.keyval,
                                      chord.modifiers);
        }
    }
    // The handler owns its MenuAction: GLib calls delete_menu_action_cb when the closure is
    // released, which happens at the latest when the widget is finalized.
    g_signal_connect_data(widget, "activate", G_CALLBACK(menu_item_activate_cb),
                          new MenuAction{this, data.label, item}, delete_menu_action_cb, GConnectFlags(0));
    return widget;
}

// The function returned refers to data without owning it, so it must not be called after the
// window's record is gone.
PredefinedWidget GtkRuntime::predefined_widget(WindowData& data) {
    return [this, &data](const Predefined& item) { return menu_item(data, item); };
}

// Tries the meanings of an item in a fixed order: a custom item goes to the host by its id, Quit
// needs no window, then come page commands, editing commands and last the window actions of the
// switch.
void GtkRuntime::menu_action(const MenuAction& action) {
    if (const auto* custom = std::get_if<CustomItem>(&action.item)) {
        if (m_host) m_host->menu_event(custom->id);
        return;
    }
    const auto& predefined = std::get<Predefined>(action.item);
    if (predefined.kind == PredefinedItem::Quit) {
        request_exit();
        return;
    }
    // The window may have closed since the item was made; the action is then dropped.
    WindowData* data = lookup(action.label);
    if (!data) return;
    if (const auto command = page_command_for_item(predefined.kind)) {
        data->tools->run(*command);
        return;
    }
    if (const char* command = editing_command(predefined.kind)) {
        webkit_web_view_execute_editing_command(data->view.get(), command);
        return;
    }
    switch (predefined.kind) {
        // gtk_window_close goes through delete-event, so the host hears CloseRequested just as
        // when the user closes the window.
        case PredefinedItem::CloseWindow: gtk_window_close(data->window); break;
        case PredefinedItem::Minimize: gtk_window_iconify(data->window); break;
        case PredefinedItem::Maximize:
            gtk_window_is_maximized(data->window) ? gtk_window_unmaximize(data->window)
                                                  : gtk_window_maximize(data->window);
            break;
        case PredefinedItem::Fullscreen:
            // GTK 3 has no getter for this state, so the flag that window_state_event_cb keeps
            // decides the direction.
            data->fullscreen ? gtk_window_unfullscreen(data->window) : gtk_window_fullscreen(data->window);
            break;
        // Hide minimizes the window exactly as Minimize does; the window is not unmapped with
        // gtk_widget_hide.
        case PredefinedItem::Hide: gtk_window_iconify(data->window); break;
        case PredefinedItem::About: show_about(*data, about_details(predefined.about, m_about_defaults)); break;
        case PredefinedItem::ForgetPermissions: m_browser_duties->forget_permissions(); break;
        default: break;
    }
}

// Fields left empty are not set, so the dialog keeps GTK's own default for them.
void GtkRuntime::show_about(WindowData& data, const AboutMetadata& about) {
    GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
    if (!about.name.empty()) gtk_about_dialog_set_program_name(dialog, about.name.c_str());
    if (!about.version.empty()) gtk_about_dialog_set_version(dialog, about.version.c_str());
    if (!about.comments.empty()) gtk_about_dialog_set_comments(dialog, about.comments.c_str());
    if (!about.copyright.empty()) gtk_about_dialog_set_copyright(dialog, about.copyright.c_str());
    if (!about.license.empty()) gtk_about_dialog_set_license(dialog, about.license.c_str());
    if (!about.website.empty()) gtk_about_dialog_set_website(dialog, about.website.c_str());
    if (!about.authors.empty()) {
        // GTK expects a list that ends in null. The authors text is passed as a single entry,
        // however many names it holds.
        const char* authors[] = {about.authors.c_str(), nullptr};
        gtk_about_dialog_set_authors(dialog, authors);
    }
    gtk_window_set_transient_for(GTK_WINDOW(dialog), data.window);
    // Every response, closing the dialog included, destroys it. The dialog is shown without a
    // nested loop, so this method returns while it is still open.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(GTK_WIDGET(dialog));
}

// Handlers that can throw go through at_boundary, because a C++ exception must not unwind through
// GLib's C frames.
void GtkRuntime::menu_item_activate_cb(GtkMenuItem*, gpointer d) {
    auto* action = static_cast<MenuAction*>(d);
    at_boundary("menu item", [&] { action->runtime->menu_action(*action); });
}

void GtkRuntime::delete_menu_action_cb(gpointer d, GClosure*) { delete static_cast<MenuAction*>(d); }

}  // namespace fw::gtk
