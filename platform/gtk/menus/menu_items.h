#pragma once

#include <optional>

#include "framework/menu.h"

namespace fw::gtk {

// How a key reaches a predefined item.
enum class ItemKey {
    None,
    Bound,  // the window's accelerator activates the item
    Shown,  // shown beside the item only: the page gets the key and the engine edits as it would
            // anyway
};

// A predefined item as the menu bar shows it on this desktop.
struct PredefinedLook {
    const char* text;         // with its mnemonic
    const char* accelerator;  // GTK syntax, empty for none
    ItemKey key;
};

// Nothing for the items this desktop has no meaning for (hiding the other applications, showing
// them all again): they are left out of the bar.
std::optional<PredefinedLook> predefined_look(PredefinedItem kind);

// The about box's details: each empty one of `given` is taken from `fallback`.
AboutMetadata about_details(const AboutMetadata& given, const AboutMetadata& fallback);

}  // namespace fw::gtk
