#include "page/page_keys.h"

#include <gdk/gdkkeysyms.h>

#include <array>

namespace fw::gtk {

namespace {

constexpr auto CTRL = GDK_CONTROL_MASK;
constexpr auto SHIFT = GDK_SHIFT_MASK;
constexpr auto ALT = GDK_MOD1_MASK;
constexpr GdkModifierType NONE{};

struct KeyBinding {
    guint keyval;
    GdkModifierType modifiers;
    PageCommand command;
};

// The first binding of a command is the one menus show.
constexpr std::array<KeyBinding, 16> KEY_BINDINGS{{
    {GDK_KEY_F5, NONE, PageCommand::Reload},
    {GDK_KEY_f, CTRL, PageCommand::Find},
    {GDK_KEY_F3, NONE, PageCommand::FindNext},
    {GDK_KEY_g, CTRL, PageCommand::FindNext},
    {GDK_KEY_F3, SHIFT, PageCommand::FindPrevious},
    {GDK_KEY_G, GdkModifierType(CTRL | SHIFT), PageCommand::FindPrevious},
    {GDK_KEY_plus, CTRL, PageCommand::ZoomIn},
    {GDK_KEY_equal, CTRL, PageCommand::ZoomIn},
    {GDK_KEY_KP_Add, CTRL, PageCommand::ZoomIn},
    {GDK_KEY_minus, CTRL, PageCommand::ZoomOut},
    {GDK_KEY_KP_Subtract, CTRL, PageCommand::ZoomOut},
    {GDK_KEY_0, CTRL, PageCommand::ZoomReset},
    {GDK_KEY_KP_0, CTRL, PageCommand::ZoomReset},
    {GDK_KEY_Left, ALT, PageCommand::Back},
    {GDK_KEY_Right, ALT, PageCommand::Forward},
    {GDK_KEY_p, CTRL, PageCommand::Print},
}};

}  // namespace

std::optional<PageCommand> page_command_for_key(guint keyval, GdkModifierType state) {
    const auto modifiers = GdkModifierType(state & (CTRL | SHIFT | ALT | GDK_SUPER_MASK));
    // Caps Lock gives upper-case letters without Shift.
    keyval = (modifiers & SHIFT) ? gdk_keyval_to_upper(keyval) : gdk_keyval_to_lower(keyval);
    for (const KeyBinding& binding : KEY_BINDINGS) {
        if (binding.keyval != keyval) continue;
        if (binding.modifiers == modifiers) return binding.command;
        // A plus needs Shift on most layouts; Ctrl+Shift+plus is still Ctrl+plus.
        if (binding.keyval == GDK_KEY_plus && modifiers == (binding.modifiers | SHIFT))
            return binding.command;
    }
    return std::nullopt;
}

std::optional<PageCommand> page_command_for_item(PredefinedItem kind) {
    switch (kind) {
        case PredefinedItem::Find:
            return PageCommand::Find;
        case PredefinedItem::FindNext:
            return PageCommand::FindNext;
        case PredefinedItem::FindPrevious:
            return PageCommand::FindPrevious;
        case PredefinedItem::ZoomIn:
            return PageCommand::ZoomIn;
        case PredefinedItem::ZoomOut:
            return PageCommand::ZoomOut;
        case PredefinedItem::ZoomReset:
            return PageCommand::ZoomReset;
        case PredefinedItem::Back:
            return PageCommand::Back;
        case PredefinedItem::Forward:
            return PageCommand::Forward;
        case PredefinedItem::Print:
            return PageCommand::Print;
        default:
            return std::nullopt;
    }
}

KeyChord page_command_key(PageCommand command) {
    for (const KeyBinding& binding : KEY_BINDINGS)
        if (binding.command == command) return {binding.keyval, binding.modifiers};
    return {};
}

}  // namespace fw::gtk
