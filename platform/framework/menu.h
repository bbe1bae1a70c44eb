#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace fw {

enum class PredefinedItem {
    About,
    Hide,
    HideOthers,
    ShowAll,
    Quit,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Fullscreen,
    Minimize,
    Maximize,
    CloseWindow,
    Separator,
    // Page commands of the window the item is chosen from; their keys work without the items too.
    Find,
    FindNext,
    FindPrevious,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    Back,
    Forward,
    Print,
    ForgetPermissions,  // forgets the user's answers about notifications and location for every
                        // site
};

// About-box details; all empty means the menu service shows a bare about box.
struct AboutMetadata {
    std::string name, version, authors, comments, copyright, license, website;
};

struct CustomItem {
    std::string id;
    std::string text;
    bool enabled = true;
    std::string
        accelerator;  // "CmdOrCtrl+Shift+H"; a text that does not parse gives no accelerator
    // Set for a check item: asked for the item's state each time its menu opens, so the state
    // follows whatever it reflects. Choosing the item reports its id as for any other.
    std::function<bool()> checked = nullptr;
};

struct Predefined {
    PredefinedItem kind;
    AboutMetadata about;  // About only
};

using MenuItem = std::variant<CustomItem, Predefined>;

struct Submenu {
    std::string title;
    std::vector<MenuItem> items;
    bool enabled = true;
};

struct Menu {
    std::vector<Submenu> submenus;
};

}  // namespace fw
