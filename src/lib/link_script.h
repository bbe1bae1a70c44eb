#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/url.h"

namespace shell {

// The link-interception script of the main window. It runs in each new top-level document and, on
// the application's own pages only, turns a plain primary-button click on a "mailto" link or on an
// https link to a foreign host into window.open(url, "_blank"), which reaches the main window's
// new-window handler. Clicks with a modifier or another button, and links to hosts in `inside`, go
// on as the page and the engine handle them. The two slots take the rendered `own` and `inside`
// lists; they sit between the brackets of two array literals.
extern const std::string_view LINK_SCRIPT;
inline constexpr std::string_view LINK_SCRIPT_OWN_SLOT = "__OWN_HOSTS__";
inline constexpr std::string_view LINK_SCRIPT_INSIDE_SLOT = "__INSIDE_HOSTS__";

// The hosts on whose pages the script acts: the app host, the sibling hosts, the payment hosts.
std::vector<std::string> link_script_own_hosts(const fw::Url& app_url);
// The hosts whose links stay in the main window: `own`, then the sign-in hosts.
std::vector<std::string> link_script_inside_hosts(const fw::Url& app_url);

// Each entry as a double-quoted script string literal (a backslash before `"` and `\`, control
// characters as escapes), joined by "," without spaces.
std::string render_script_list(const std::vector<std::string>& entries);

// LINK_SCRIPT with both slots filled for the app URL.
std::string render_link_script(const fw::Url& app_url);

}  // namespace shell
