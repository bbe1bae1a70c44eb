#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "framework/json.h"
#include "framework/result.h"
#include "framework/url.h"

namespace shell {

// The key of the edition's link scheme in the "desktop-web" settings section.
inline constexpr std::string_view LINK_SCHEME_KEY = "urlScheme";
// Longer links are refused: no address the application hands out comes near it.
inline constexpr std::size_t MAX_LINK_LENGTH = 8192;

// The edition's link scheme ("velmora" for links "velmora://..."), when its "desktop-web" settings
// section names one that is a valid scheme in lower case and none of the web's own (http, https,
// file, mailto, about, data, blob, javascript, ws, wss).
std::optional<std::string> link_scheme(const fw::Json& settings);

// The page of the application that a link of the edition's scheme opens. Everything after
// "<scheme>:" and its leading slashes is a path on the app host, with its query and fragment:
// "<scheme>://auth/callback?code=1#top" opens "https://<app host>/auth/callback?code=1#top". What
// looks like an authority ("<scheme>://evil.example/x") is thus the path's first segment and never
// a host, and a link cannot leave the app host. The error says why a link is refused.
fw::Result<fw::Url> app_link_target(std::string_view link, std::string_view scheme,
                                    const fw::Url& app_url);

}  // namespace shell
