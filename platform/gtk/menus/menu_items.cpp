/*
 * Decides, without making a widget, how each predefined menu item looks on this desktop and which
 * texts the about box shows. Both functions work from their arguments alone and keep no state. The
 * labels pass through `_` for translation on each call, and the underscore inside a label marks
 * its mnemonic letter.
 */
#include "menus/menu_items.h"

#include "i18n.h"

namespace fw::gtk {

// An empty optional means "leave the item out" and differs from a look with empty text, which
// Separator returns. A caller has to test the optional before it reads the fields.
std::optional<PredefinedLook> predefined_look(PredefinedItem kind) {
    switch (kind) {
        case PredefinedItem::About:
            return PredefinedLook{_("_About"), "", ItemKey::None};
        // A hidden window would have no way back here, so Hide minimizes.
        case PredefinedItem::Hide:
            return PredefinedLook{_("_Hide"), "", ItemKey::None};
        case PredefinedItem::HideOthers:
        case PredefinedItem::ShowAll:
            return std::nullopt;
        case PredefinedItem::Quit:
            return PredefinedLook{_("_Quit"), "<Control>q", ItemKey::Bound};
        // The editing keys are Shown and not Bound, so pressing Control+Z in a text field still
        // reaches the page. Binding them would let the window's accelerator take the key first.
        case PredefinedItem::Undo:
            return PredefinedLook{_("_Undo"), "<Control>z", ItemKey::Shown};
        case PredefinedItem::Redo:
            return PredefinedLook{_("_Redo"), "<Control><Shift>z", ItemKey::Shown};
        // The mnemonic is T because Copy uses C; two equal letters in one menu would make the key
        // ambiguous.
        case PredefinedItem::Cut:
            return PredefinedLook{_("Cu_t"), "<Control>x", ItemKey::Shown};
        case PredefinedItem::Copy:
            return PredefinedLook{_("_Copy"), "<Control>c", ItemKey::Shown};
        case PredefinedItem::Paste:
            return PredefinedLook{_("_Paste"), "<Control>v", ItemKey::Shown};
        case PredefinedItem::SelectAll:
            return PredefinedLook{_("Select _All"), "<Control>a", ItemKey::Shown};
        case PredefinedItem::Fullscreen:
            return PredefinedLook{_("Toggle _Full Screen"), "F11", ItemKey::Bound};
        case PredefinedItem::Minimize:
            return PredefinedLook{_("_Minimize"), "", ItemKey::None};
        case PredefinedItem::Maximize:
            return PredefinedLook{_("Ma_ximize"), "", ItemKey::None};
        case PredefinedItem::CloseWindow:
            return PredefinedLook{_("_Close Window"), "<Control>w", ItemKey::Bound};
        case PredefinedItem::Separator:
            return PredefinedLook{"", "", ItemKey::None};
        // The page keys show their own keys: the window's key handler runs them.
        case PredefinedItem::Find:
            return PredefinedLook{_("_Find…"), "", ItemKey::None};
        case PredefinedItem::FindNext:
            return PredefinedLook{_("Find _Next"), "", ItemKey::None};
        case PredefinedItem::FindPrevious:
            return PredefinedLook{_("Find _Previous"), "", ItemKey::None};
        case PredefinedItem::ZoomIn:
            return PredefinedLook{_("Zoom _In"), "", ItemKey::None};
        case PredefinedItem::ZoomOut:
            return PredefinedLook{_("Zoom _Out"), "", ItemKey::None};
        case PredefinedItem::ZoomReset:
            return PredefinedLook{_("_Actual Size"), "", ItemKey::None};
        case PredefinedItem::Back:
            return PredefinedLook{_("_Back"), "", ItemKey::None};
        case PredefinedItem::Forward:
            return PredefinedLook{_("_Forward"), "", ItemKey::None};
        case PredefinedItem::Print:
            return PredefinedLook{_("_Print…"), "", ItemKey::None};
        case PredefinedItem::ForgetPermissions:
            return PredefinedLook{_("_Forget Permission Choices"), "", ItemKey::None};
    }
    // Reached only by a value that is none of the cases above. The switch has no default, so a
    // compiler that checks enum switches can report a newly added item.
    return std::nullopt;
}

// Each field is chosen on its own, so the result can mix both sources: a given name "Notes" with
// an empty version, over a fallback "App" and "1.2", gives "Notes" and "1.2". The values are
// positional and must follow the field order of AboutMetadata.
AboutMetadata about_details(const AboutMetadata& given, const AboutMetadata& fallback) {
    const auto pick = [](const std::string& a, const std::string& b) { return a.empty() ? b : a; };
    return AboutMetadata{
        pick(given.name, fallback.name),           pick(given.version, fallback.version),
        pick(given.authors, fallback.authors),     pick(given.comments, fallback.comments),
        pick(given.copyright, fallback.copyright), pick(given.license, fallback.license),
        pick(given.website, fallback.website)};
}

}  // namespace fw::gtk
