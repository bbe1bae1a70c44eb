/*
 * Turns a menu description into a Win32 menu bar plus a table that leads from command ids and key
 * combinations back to menu items. AppMenu::build walks the submenus, parses the accelerator text
 * of custom items, appends every item to a popup and records it under the id the system sends when
 * it is chosen. Later, command finds an item by that id and command_for finds it by the keys
 * pressed. The AppMenu owns the bar handle and destroys it at its end.
 */
#include "app_menu.h"

#include <cctype>
#include <utility>

#include "wide.h"

namespace fw::webview2 {

namespace {

constexpr UINT FIRST_COMMAND = 1000;

// The cast to unsigned char matters: tolower is undefined for a negative char, which a byte above
// 127 can be.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Virtual-key codes of letters and digits equal their ASCII capitals and digits, so "h" becomes
// 'H' directly. For "F5" the number after the f is 5, giving VK_F1 + 5 - 1, which is VK_F5; F0 and
// F25 fall outside the range and give none.
std::optional<UINT> key_code(std::string_view name) {
    if (name.size() == 1) {
        const char c = char(std::toupper(static_cast<unsigned char>(name[0])));
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return UINT(c);
    }
    const std::string key = lower(name);
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
        const int n = std::atoi(key.c_str() + 1);
        if (n >= 1 && n <= 24) return UINT(VK_F1 + n - 1);
    }
    return std::nullopt;
}

std::string key_name(UINT key) {
    if (key >= VK_F1 && key <= VK_F24) return "F" + std::to_string(key - VK_F1 + 1);
    return std::string(1, char(key));
}

}  // namespace

// Cuts the text at each plus sign: "CmdOrCtrl+Shift+H" sets ctrl, then shift, then the key H.
// Modifiers may come in any order, but the key must come last, and an empty text or one with
// modifiers alone gives none.
std::optional<Accelerator> parse_accelerator(std::string_view text) {
    Accelerator out;
    bool have_key = false;
    while (!text.empty()) {
        const std::size_t plus = text.find('+');
        const std::string_view part = text.substr(0, plus);
        text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
        if (part.empty() || have_key) return std::nullopt;
        const std::string name = lower(part);
        if (name == "cmdorctrl" || name == "commandorcontrol" || name == "ctrl" ||
            name == "control")
            out.ctrl = true;
        else if (name == "shift")
            out.shift = true;
        else if (name == "alt" || name == "option")
            out.alt = true;
        else if (const std::optional<UINT> key = key_code(part)) {
            out.key = *key;
            have_key = true;
        } else
            return std::nullopt;
        if (plus == std::string_view::npos) break;
        // Without this test "H+" would end the loop and pass as a plain H.
        if (text.empty()) return std::nullopt;
    }
    if (!have_key) return std::nullopt;
    return out;
}

// Modifiers come out in a fixed order whatever order they were parsed in, so "shift+ctrl+h" is
// shown as "Ctrl+Shift+H".
std::string accelerator_text(const Accelerator& accelerator) {
    std::string out;
    if (accelerator.ctrl) out += "Ctrl+";
    if (accelerator.shift) out += "Shift+";
    if (accelerator.alt) out += "Alt+";
    return out + key_name(accelerator.key);
}

std::string_view predefined_text(PredefinedItem kind) {
    switch (kind) {
        case PredefinedItem::About:
            return "&About";
        case PredefinedItem::Hide:
            return "&Hide";
        case PredefinedItem::HideOthers:
            return "Hide Others";
        case PredefinedItem::ShowAll:
            return "Show All";
        case PredefinedItem::Quit:
            return "&Exit";
        case PredefinedItem::Undo:
            return "Undo";
        case PredefinedItem::Redo:
            return "Redo";
        case PredefinedItem::Cut:
            return "Cu&t";
        case PredefinedItem::Copy:
            return "&Copy";
        case PredefinedItem::Paste:
            return "&Paste";
        case PredefinedItem::SelectAll:
            return "Select &All";
        case PredefinedItem::Fullscreen:
            return "Toggle Full Screen";
        case PredefinedItem::Minimize:
            return "&Minimize";
        case PredefinedItem::Maximize:
            return "Ma&ximize";
        case PredefinedItem::CloseWindow:
            return "Close";
        case PredefinedItem::Find:
            return "&Find";
        case PredefinedItem::FindNext:
            return "Find &Next";
        case PredefinedItem::FindPrevious:
            return "Find &Previous";
        case PredefinedItem::ZoomIn:
            return "Zoom &In";
        case PredefinedItem::ZoomOut:
            return "Zoom &Out";
        case PredefinedItem::ZoomReset:
            return "&Actual Size";
        case PredefinedItem::Back:
            return "&Back";
        case PredefinedItem::Forward:
            return "&Forward";
        case PredefinedItem::Print:
            return "&Print";
        case PredefinedItem::ForgetPermissions:
            return "Forget Site Permissions";
        case PredefinedItem::Separator:
            break;
    }
    return "";
}

// Ids run upward from FIRST_COMMAND across all submenus and separators take none, so a custom
// item, a separator and Quit use 1000 and 1001. An early return destroys out, and with it the bar
// and the popups already attached.
Result<AppMenu> AppMenu::build(const Menu& menu) {
    AppMenu out;
    out.m_bar = CreateMenu();
    if (!out.m_bar) return error("the menu bar cannot be made");
    UINT next = FIRST_COMMAND;
    for (const Submenu& submenu : menu.submenus) {
        HMENU popup = CreatePopupMenu();
        if (!popup) return error("the submenu \"" + submenu.title + "\" cannot be made");
        for (const MenuItem& item : submenu.items) {
            std::string text;
            Command command{next, item, std::nullopt};
            bool enabled = true;
            if (const auto* custom = std::get_if<CustomItem>(&item)) {
                text = custom->text;
                enabled = custom->enabled;
                // A text that does not parse leaves the item without a shortcut but still in the
                // menu.
                command.accelerator = parse_accelerator(custom->accelerator);
            } else {
                const PredefinedItem kind = std::get<Predefined>(item).kind;
                if (kind == PredefinedItem::Separator) {
                    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
                    continue;
                }
                text = predefined_text(kind);
            }
            // Windows sets the text after a tab in a column of its own. It is only a label: the
            // keys themselves are matched through command_for.
            if (command.accelerator) text += "\t" + accelerator_text(*command.accelerator);
            const UINT flags = MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED);
            if (!AppendMenuW(popup, flags, next, widen(text).c_str()))
                return error("the menu item \"" + text + "\" cannot be made");
            out.m_commands.push_back(std::move(command));
            ++next;
        }
        const UINT flags = MF_POPUP | (submenu.enabled ? MF_ENABLED : MF_GRAYED);
        if (!AppendMenuW(out.m_bar, flags, reinterpret_cast<UINT_PTR>(popup),
                         widen(submenu.title).c_str())) {
            DestroyMenu(popup);
            return error("the submenu \"" + submenu.title + "\" cannot be made");
        }
    }
    return out;
}

AppMenu::AppMenu(AppMenu&& other) noexcept
    : m_bar(std::exchange(other.m_bar, nullptr)), m_commands(std::move(other.m_commands)) {}

// Swapping hands the old bar to other, whose destructor then destroys it.
AppMenu& AppMenu::operator=(AppMenu&& other) noexcept {
    std::swap(m_bar, other.m_bar);
    std::swap(m_commands, other.m_commands);
    return *this;
}

AppMenu::~AppMenu() {
    // Windows take the bar off before they go, so it is destroyed here alone.
    if (m_bar) DestroyMenu(m_bar);
}

// The pointer goes into m_commands, so it lasts only as long as this menu's table; an unknown id
// gives null.
const AppMenu::Command* AppMenu::command(UINT id) const {
    for (const Command& c : m_commands)
        if (c.id == id) return &c;
    return nullptr;
}

// Modifiers must match exactly, and when two items share a combination the first one built wins.
const AppMenu::Command* AppMenu::command_for(const Accelerator& keys) const {
    for (const Command& c : m_commands)
        if (c.accelerator && *c.accelerator == keys) return &c;
    return nullptr;
}

}  // namespace fw::webview2
