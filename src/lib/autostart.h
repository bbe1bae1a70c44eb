#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/menu.h"
#include "framework/result.h"

namespace shell {

// The option with which the desktop session starts the program: its window starts minimised while
// the page loads, so notifications and the badge work from the start.
inline constexpr std::string_view MINIMIZED_OPTION = "--minimized";
inline constexpr std::string_view AUTOSTART_ITEM = "autostart";

// The session's autostart entry of the edition: $XDG_CONFIG_HOME/autostart/<identifier>.desktop,
// else under $HOME/.config. `getenv` is passed in for tests.
fw::Result<std::filesystem::path> autostart_file(
    std::string_view identifier, const std::function<const char*(const char*)>& getenv);

// One argument of a desktop entry's Exec line, written so that the session reads it back as it is:
// quoted when it holds a reserved character, "%" doubled, and escaped as the value of a key.
std::string desktop_exec_argument(std::string_view argument);

// The autostart entry that starts `program` (an absolute path) minimised.
std::string autostart_entry(std::string_view product_name, std::string_view identifier,
                            const std::filesystem::path& program);

// The check item "Start When You Log In" of the product-name menu: checked while the entry exists,
// as the file says each time the menu opens.
fw::CustomItem autostart_item(const fw::AppHandle& app);

// The item's action: removes the entry when it exists, else writes one for the running program.
// Failures are reported on the standard error stream and leave the item as the file says.
void toggle_autostart(const fw::AppHandle& app);

}  // namespace shell
