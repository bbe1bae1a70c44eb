#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/url.h"

namespace shell {

inline constexpr std::string_view HOME_ITEM = "home";
inline constexpr std::string_view RELOAD_ITEM = "reload";
inline constexpr std::string_view RELOAD_SCRIPT = "window.location.reload()";

// The menu bar: the application submenu titled with the product name, with the `autostart` item,
// then "Edit", "View" and "Window". Home and Reload exist in hosted mode only.
fw::Menu application_menu(const std::string& product_name, bool hosted,
                          const fw::CustomItem& autostart);

// Builds the menu, makes it the application's menu and listens for its items: the autostart item,
// and in hosted mode Home and Reload.
void install_menu(const fw::AppHandle& app, const std::optional<fw::Url>& app_url);

// Home and Reload act on the main window, whichever window they were chosen from; nothing happens
// once the main window is gone.
void menu_event_handler(const fw::AppHandle& app, const fw::Url& app_url, const std::string& id);

}  // namespace shell
