#pragma once

// Internal to the GTK backend: the keys and menu items of the commands every window offers on its
// page, in one table so a key and its menu item run the same command once.

#include <gdk/gdk.h>

#include <optional>

#include "framework/menu.h"

namespace fw::gtk {

enum class PageCommand {
    Reload,
    Find,
    FindNext,
    FindPrevious,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    Back,
    Forward,
    Print,
};

// The command a key press asks for; `state` is the event's modifier mask.
std::optional<PageCommand> page_command_for_key(guint keyval, GdkModifierType state);

// The command behind a predefined menu item, when it is one of the page commands.
std::optional<PageCommand> page_command_for_item(PredefinedItem kind);

struct KeyChord {
    guint keyval = 0;
    GdkModifierType modifiers{};
};

// The key a menu shows beside the command's item.
KeyChord page_command_key(PageCommand command);

}  // namespace fw::gtk
