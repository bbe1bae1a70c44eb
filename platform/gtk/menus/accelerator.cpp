/*
 * Turns a written shortcut such as "CmdOrCtrl+Shift+F5" into GTK's accelerator syntax, here
 * "<Control><Shift>F5". The text is split at each "+"; the last part must name a key and the parts
 * before it must be modifiers, both matched without regard to case. One unknown or empty part
 * makes the whole result nullopt, so a caller gets a complete accelerator or none.
 */
#include "menus/accelerator.h"

#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "framework/ascii.h"

namespace fw::gtk {
namespace {

enum Modifier : unsigned { CONTROL = 1, SHIFT = 2, ALT = 4, SUPER = 8 };

constexpr std::array<std::pair<std::string_view, unsigned>, 12> MODIFIERS{{
    {"cmdorctrl", CONTROL},
    {"commandorcontrol", CONTROL},
    {"ctrl", CONTROL},
    {"control", CONTROL},
    {"shift", SHIFT},
    {"alt", ALT},
    {"option", ALT},
    {"altgr", ALT},
    {"super", SUPER},
    {"cmd", SUPER},
    {"command", SUPER},
    {"meta", SUPER},
}};

// Named keys, lower-case, to GDK key names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 31> KEYS{{
    {"space", "space"},
    {"tab", "Tab"},
    {"enter", "Return"},
    {"return", "Return"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"plus", "plus"},
    {"minus", "minus"},
    {"-", "minus"},
    {"=", "equal"},
    {",", "comma"},
    {".", "period"},
    {"/", "slash"},
    {";", "semicolon"},
    {"'", "apostrophe"},
    {"`", "grave"},
}};

std::optional<std::string> key_name(std::string_view part) {
    // A letter comes out lower-case, so "A" gives "a" and implies no Shift; other single
    // characters, such as "-", go on to the table.
    if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0])))
        return std::string(1, ascii_lower(part[0]));
    const std::string key = ascii_lower(part);
    for (const auto& [name, gdk] : KEYS)
        if (key == name) return std::string(gdk);
    // Function keys F1 to F24.
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
        int n = 0;
        for (std::size_t i = 1; i < key.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(key[i]))) return std::nullopt;
            n = n * 10 + (key[i] - '0');
        }
        // The first digit is tested because the number alone would let "F05" through as 5; "F25"
        // fails the range.
        if (key[1] != '0' && n >= 1 && n <= 24) return "F" + std::to_string(n);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> gtk_accelerator_from_text(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The part after the last "+" is kept even when empty: "Ctrl+" gives "Ctrl" and "", and the
    // empty key is refused below. The plus key therefore has to be written "plus", as "Ctrl++"
    // leaves an empty modifier.
    while (true) {
        const std::size_t plus = text.find('+', start);
        parts.push_back(text.substr(
            start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    unsigned modifiers = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string part = ascii_lower(parts[i]);
        bool known = false;
        for (const auto& [name, bit] : MODIFIERS)
            if (part == name) {
                // Bits make repeats harmless: "Ctrl+Control+A" sets CONTROL once.
                modifiers |= bit;
                known = true;
            }
        if (!known) return std::nullopt;
    }
    const auto key = key_name(parts.back());
    if (!key) return std::nullopt;
    std::string out;
    // Written in a fixed order whatever the input's, so "Shift+Ctrl+A" and "Ctrl+Shift+A" both
    // give "<Control><Shift>a".
    if (modifiers & CONTROL) out += "<Control>";
    if (modifiers & SHIFT) out += "<Shift>";
    if (modifiers & ALT) out += "<Alt>";
    if (modifiers & SUPER) out += "<Super>";
    return out + *key;
}

}  // namespace fw::gtk
