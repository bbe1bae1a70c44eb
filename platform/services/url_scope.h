#pragma once

// The URL limits of page grants. A pattern is "<scheme>:*" (every URL of the scheme, e.g.
// "mailto:*"), "<scheme>://*" (every URL of the scheme with a host, e.g. "https://*"), or
// "<scheme>://<host>[:<port>]<path>" where the path may end in "*" to match every path under it
// (e.g. "https://api.example.com/*"). Hosts compare lower-case and whole; a pattern without a port
// matches only the scheme's default port.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/page_call.h"

namespace services {

bool url_matches(std::string_view pattern, std::string_view url);

// The URL in the normal form in which it was checked (scheme and host lower-case, dot segments
// removed, bytes that browsers leave unescaped in paths and queries such as "|" percent-encoded)
// when an allow entry of one of the scopes matches it and no deny entry of any of them does;
// nothing otherwise. Entries are objects {"url": pattern}; a deny entry of any other shape denies
// everything.
std::optional<std::string> url_allowed(const std::vector<fw::Scope>& scopes, std::string_view url);

// "url not allowed on the configured scope: <url>".
fw::Error url_not_allowed(std::string_view url);

}  // namespace services
