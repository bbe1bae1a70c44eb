#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/app_badge.h"
#include "framework/json.h"
#include "framework/page_call.h"
#include "framework/result.h"
#include "framework/url.h"

namespace shell {

// The page command behind navigator.setAppBadge and navigator.clearAppBadge on the app's page.
inline constexpr std::string_view SET_BADGE = "vara_set_badge";

// The badge that a call of SET_BADGE asks for, or the text it is refused with. Accepted only from
// the app's own page (require_app_page), as {"count": n} with n a whole number from 0 (0 takes the
// badge away) or {} for a mark without a number.
fw::Result<fw::AppBadge> requested_badge(const fw::Caller& caller, const fw::Json& args,
                                         const std::optional<fw::Url>& app_url);

// The command: shows the badge on the dock, the tray icons and at the end of the main window's
// title, and answers null.
fw::Result<fw::Json> vara_set_badge(const fw::AppHandle& app, const fw::Caller& caller,
                                    const fw::Json& args, const std::optional<fw::Url>& app_url);

// The main window's document script that gives the app's page navigator.setAppBadge(contents) and
// navigator.clearAppBadge() as the web standard has them, on the app host only.
std::string render_badge_script(const fw::Url& app_url);

}  // namespace shell
