/*
 * Takes a URL apart and writes it again in one canonical form, refusing what two kinds of parser
 * could understand differently. Checks on the whole text come first, then the scheme, the
 * authority with its host and port, and last the escaping of what follows. Views into the caller's
 * text are cut up along the way, and only the accepted parts are copied into the result. The
 * character tests are plain ASCII comparisons, so the locale has no influence.
 */
#include "services/outgoing_url.h"

#include <algorithm>
#include <array>

namespace services {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Schemes a browser parses with a host even when the "//" is missing or doubled, which RFC 3986
// reads as a path: they must name their host the one way both read alike.
constexpr std::array<std::string_view, 6> WEB_SCHEMES = {"http", "https", "ws",
                                                         "wss",  "ftp",   "file"};

// Expects the scheme in lower case. An empty answer, as for "file", equals no port that was given,
// so such a port stays in the text.
std::string_view default_port(std::string_view scheme) {
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "ftp") return "21";
    return {};
}

// Characters RFC 3986 allows unencoded after the authority: unreserved, sub-delimiters, ":", "@",
// "/" and "?".
bool is_path_char(char c) {
    if (is_alpha(c) || is_digit(c)) return true;
    static constexpr std::string_view OTHERS = "-._~!$&'()*+,;=:@/?";
    return OTHERS.find(c) != std::string_view::npos;
}

// Byte 0x7C gives "%7C": the high four bits pick the 7, the low four the C. The byte is unsigned
// so that values above 0x7F index the digits correctly.
void append_escape(std::string& out, unsigned char byte) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    out += '%';
    out += HEX[byte >> 4];
    out += HEX[byte & 0xF];
}

// Path, query and fragment with every byte that the two parsers could read apart percent-encoded.
std::string encoded_rest(std::string_view rest) {
    std::string out;
    out.reserve(rest.size());
    bool in_fragment = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        // Only the first "#" starts the fragment; a later one is escaped, so "a#b#c" becomes
        // "a#b%23c".
        if (c == '#' && !in_fragment) {
            in_fragment = true;
            out += c;
        } else if (c == '%' && i + 2 < rest.size() && is_hex(rest[i + 1]) && is_hex(rest[i + 2])) {
            // Keeps just the "%"; its two digits pass as ordinary characters in the next rounds.
            // An existing escape is therefore not encoded twice.
            out += c;
        } else if (c != '%' && c != '#' && is_path_char(c)) {
            out += c;
        } else {
            // A "%" without two hex digits ends up here, so "100%" becomes "100%25".
            append_escape(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

// Capitals are missing because the caller lowers the host first. Underscores, "%" and bytes above
// 0x7F are refused, while a dotted IPv4 address passes.
bool is_reg_name(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '.';
    });
}

// The least size of 3 rules out "[]", and a zone id fails on its "%".
bool is_ip_literal(std::string_view host) {
    if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
    const std::string_view inside = host.substr(1, host.size() - 2);
    return std::all_of(inside.begin(), inside.end(),
                       [](char c) { return is_hex(c) || c == ':' || c == '.'; });
}

}  // namespace

fw::Result<OutgoingUrl> outgoing_url(std::string_view text) {
    // Browsers read a backslash in a web URL as a slash, which would move the end of the host.
    if (text.find('\\') != std::string_view::npos) return fw::error("it holds a backslash");
    if (std::any_of(text.begin(), text.end(), [](char c) {
            // Without the cast, bytes above 0x7F could be negative and would count as control
            // characters.
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7F;
        }))
        return fw::error("it holds a space or a control character");

    // An empty text has no colon, so text[0] is not reached for it.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0]) ||
        !std::all_of(text.begin(), text.begin() + colon, [](char c) {
            return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
        }))
        return fw::error("it has no scheme");

    OutgoingUrl url;
    // Lowered before the lookups below, which compare with lower-case names.
    std::transform(text.begin(), text.begin() + colon, std::back_inserter(url.scheme), lower);
    std::string_view rest = text.substr(colon + 1);
    const bool web =
        std::find(WEB_SCHEMES.begin(), WEB_SCHEMES.end(), url.scheme) != WEB_SCHEMES.end();
    if (!rest.starts_with("//")) {
        if (web) return fw::error("it has no host");
        url.text = url.scheme + ":" + encoded_rest(rest);
        return url;
    }

    // The search starts after the "//". In "//example.com:8080/a" it stops at 18, which gives an
    // authority of 16 characters.
    const std::size_t authority_end = rest.find_first_of("/?#", 2);
    const std::string_view authority = rest.substr(
        2, authority_end == std::string_view::npos ? std::string_view::npos : authority_end - 2);
    rest =
        authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    if (authority.find('@') != std::string_view::npos)
        return fw::error("it names a user before its host");

    // The port follows the last ":" outside an IP literal's brackets.
    const std::size_t bracket = authority.rfind(']');
    std::size_t port_colon = authority.rfind(':');
    // In "[::1]" the last colon lies before the bracket and belongs to the address; in
    // "[::1]:8080" it lies after it and starts the port.
    if (bracket != std::string_view::npos && port_colon != std::string_view::npos &&
        port_colon < bracket)
        port_colon = std::string_view::npos;
    std::string host;
    std::transform(authority.begin(), authority.begin() + std::min(port_colon, authority.size()),
                   std::back_inserter(host), lower);
    if (host.empty()) return fw::error("it has no host");
    if (!is_reg_name(host) && !is_ip_literal(host)) return fw::error("its host is not a host name");
    url.host = std::move(host);

    if (port_colon != std::string_view::npos) {
        std::string_view port = authority.substr(port_colon + 1);
        if (!std::all_of(port.begin(), port.end(), is_digit))
            return fw::error("its port is not a number from 1 to 65535");
        while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
        // An empty port is no port, as both parsers read it.
        if (!port.empty() && (port.size() > 5 || std::stoul(std::string(port)) - 1 > 65534))
            return fw::error("its port is not a number from 1 to 65535");
        // Keeps a default port too; only the text below leaves it out.
        url.port = std::string(port);
    }

    url.text = url.scheme + "://" + url.host;
    if (!url.port.empty() && url.port != default_port(url.scheme)) url.text += ":" + url.port;
    if (rest.empty() || rest.front() != '/') url.text += '/';
    url.text += encoded_rest(rest);
    return url;
}

}  // namespace services
