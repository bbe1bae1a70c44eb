#include "menu.h"

#include <cassert>
#include <vector>

#include "lib/autostart.h"
#include "lib/main_window.h"

namespace shell {

namespace {

using fw::PredefinedItem;

fw::MenuItem predefined(PredefinedItem kind) { return fw::Predefined{kind, {}}; }

const fw::CustomItem HOME{std::string(HOME_ITEM), "Home", true, "CmdOrCtrl+Shift+H"};
const fw::CustomItem RELOAD{std::string(RELOAD_ITEM), "Reload", true, "CmdOrCtrl+R"};

// One table per submenu, top to bottom. Hiding a window and the application-wide Hide Others and
// Show All have no counterpart on this desktop: a hidden window would have no way back (Minimize
// in "Window" is the way to put it aside), so they are left out. What the window does beyond the
// standard items (print, find, zoom, history, remembered permission answers) follows them in their
// submenus; the local page's View submenu keeps Toggle Full Screen alone.
std::vector<fw::MenuItem> application_items(const fw::CustomItem& autostart) {
    return {predefined(PredefinedItem::About),     predefined(PredefinedItem::Separator),
            predefined(PredefinedItem::Print),     predefined(PredefinedItem::ForgetPermissions),
            predefined(PredefinedItem::Separator), autostart,
            predefined(PredefinedItem::Separator), predefined(PredefinedItem::Quit)};
}

std::vector<fw::MenuItem> edit_items() {
    return {predefined(PredefinedItem::Undo),        predefined(PredefinedItem::Redo),
            predefined(PredefinedItem::Separator),   predefined(PredefinedItem::Cut),
            predefined(PredefinedItem::Copy),        predefined(PredefinedItem::Paste),
            predefined(PredefinedItem::SelectAll),   predefined(PredefinedItem::Separator),
            predefined(PredefinedItem::Find),        predefined(PredefinedItem::FindNext),
            predefined(PredefinedItem::FindPrevious)};
}

std::vector<fw::MenuItem> view_items(bool hosted) {
    if (!hosted) return {predefined(PredefinedItem::Fullscreen)};
    return {HOME,
            RELOAD,
            predefined(PredefinedItem::Separator),
            predefined(PredefinedItem::Fullscreen),
            predefined(PredefinedItem::Separator),
            predefined(PredefinedItem::ZoomIn),
            predefined(PredefinedItem::ZoomOut),
            predefined(PredefinedItem::ZoomReset),
            predefined(PredefinedItem::Separator),
            predefined(PredefinedItem::Back),
            predefined(PredefinedItem::Forward)};
}

std::vector<fw::MenuItem> window_items() {
    return {predefined(PredefinedItem::Minimize), predefined(PredefinedItem::Maximize),
            predefined(PredefinedItem::Separator), predefined(PredefinedItem::CloseWindow)};
}

}  // namespace

fw::Menu application_menu(const std::string& product_name, bool hosted,
                          const fw::CustomItem& autostart) {
    return fw::Menu{{
        fw::Submenu{product_name, application_items(autostart)},
        fw::Submenu{"Edit", edit_items()},
        fw::Submenu{"View", view_items(hosted)},
        fw::Submenu{"Window", window_items()},
    }};
}

void install_menu(const fw::AppHandle& app, const std::optional<fw::Url>& app_url) {
    app.set_menu(
        application_menu(app.package_info().name, app_url.has_value(), autostart_item(app)));
    app.on_menu_event([](const fw::AppHandle& handle, const std::string& id) {
        if (id == AUTOSTART_ITEM) toggle_autostart(handle);
    });
    if (app_url) {
        app.on_menu_event([app_url = *app_url](const fw::AppHandle& handle, const std::string& id) {
            menu_event_handler(handle, app_url, id);
        });
    }
}

void menu_event_handler(const fw::AppHandle& app, const fw::Url& app_url, const std::string& id) {
    assert(app.is_main_thread());
    const std::optional<fw::Window> main = app.get_window(fw::MAIN_WINDOW_LABEL);
    if (!main) return;
    if (id == HOME_ITEM)
        main->navigate(app_url.text());
    else if (id == RELOAD_ITEM)
        main->eval(std::string(RELOAD_SCRIPT));
}

}  // namespace shell
