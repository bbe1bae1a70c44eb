#pragma once

// The application menu as a Win32 menu bar, with its accelerator keys.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/menu.h"
#include "framework/result.h"

namespace fw::webview2 {

struct Accelerator {
    bool ctrl = false, shift = false, alt = false;
    UINT key = 0;  // a virtual-key code
    bool operator==(const Accelerator&) const = default;
};

// "CmdOrCtrl+Shift+H" and the like; none for a text that does not parse.
std::optional<Accelerator> parse_accelerator(std::string_view text);
// "Ctrl+Shift+H", as a menu shows it.
std::string accelerator_text(const Accelerator& accelerator);

class AppMenu {
  public:
    struct Command {
        UINT id = 0;
        MenuItem item;
        std::optional<Accelerator> accelerator;
    };

    // Builds the bar; fails when the system refuses a menu.
    static Result<AppMenu> build(const Menu& menu);
    AppMenu() = default;
    AppMenu(AppMenu&& other) noexcept;
    AppMenu& operator=(AppMenu&& other) noexcept;
    AppMenu(const AppMenu&) = delete;
    AppMenu& operator=(const AppMenu&) = delete;
    ~AppMenu();

    HMENU bar() const { return m_bar; }
    const Command* command(UINT id) const;
    const Command* command_for(const Accelerator& keys) const;

  private:
    HMENU m_bar = nullptr;
    std::vector<Command> m_commands;
};

// The text a predefined item shows on Windows; "&" marks its access key.
std::string_view predefined_text(PredefinedItem kind);

}  // namespace fw::webview2
