#pragma once

#include <string>
#include <string_view>

#include "framework/result.h"

namespace services {

// A URL as another program (the browser, the mail client) is handed it: rebuilt from parts that an
// RFC 3986 parser and a browser's WHATWG parser read alike, so the host checked here is the host
// the other program opens.
struct OutgoingUrl {
    std::string scheme;  // lower case, without the ":"
    std::string host;    // lower case; empty for a URL without an authority (mailto:)
    std::string port;    // the port number as written, without leading zeros; empty when none
    std::string text;    // the rebuilt URL
};

// Refuses a URL that holds a backslash, a space or a control character anywhere, that names a user
// before its host, whose host is not a plain host name or IP literal, whose port is not a number
// from 1 to 65535, or that has a web scheme without a host. The rebuilt text has the scheme and
// host in lower case, no default port, "/" for an empty path, and percent-encodes the bytes that
// engines leave in paths and queries but RFC 3986 refuses ("|^{}[]`\"<>", bytes above 0x7F, a "%"
// that starts no escape, a second "#"). The error text says why, without the URL.
fw::Result<OutgoingUrl> outgoing_url(std::string_view text);

}  // namespace services
