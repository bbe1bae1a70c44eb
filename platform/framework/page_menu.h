#pragma once

// A menu made by a page, as the backend shows it: a tree of values rebuilt whenever the page
// changes it. Items report their identifier when chosen.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "menu.h"

namespace fw {

struct PageMenuItem {
    enum class Kind { Normal, Check, Icon, Submenu, Predefined };
    Kind kind = Kind::Normal;
    std::string id;
    std::string text;  // for a predefined item: replaces its default text when not empty
    bool enabled = true;
    std::string
        accelerator;       // "CmdOrCtrl+Shift+H"; a text that does not parse gives no accelerator
    bool checked = false;  // Check
    std::optional<Icon> icon;                               // Icon
    PredefinedItem predefined = PredefinedItem::Separator;  // Predefined
    AboutMetadata about;                                    // Predefined About
    std::vector<PageMenuItem> items;                        // Submenu
};

// The top level of a menu: submenus for a menu bar; any items for a popup or a tray.
struct PageMenu {
    std::vector<PageMenuItem> items;
};

// Called on the main thread with the identifier of the chosen item.
using PageMenuActivated = std::function<void(const std::string& id)>;

}  // namespace fw
