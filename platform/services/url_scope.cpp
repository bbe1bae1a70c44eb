#include "services/url_scope.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "framework/ascii.h"
#include "services/framework_names.h"

namespace services {

using fw::Scope;

namespace {

// Bytes that pages put into URLs unescaped but RFC 3986 refuses. They are escaped after the
// authority only, so a host can never be changed by it.
bool needs_escape(char c) {
    static constexpr std::string_view LOOSE = "|^{}`[]\\\"<>";
    return LOOSE.find(c) != std::string_view::npos;
}

std::string escape_loose_bytes(std::string_view url) {
    std::size_t start = url.find(':');
    if (start == std::string_view::npos) return std::string(url);
    ++start;
    if (url.substr(start, 2) == "//") start = url.find_first_of("/?#", start + 2);
    if (start == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, start));
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (char c : url.substr(start)) {
        if (needs_escape(c)) {
            out += '%';
            out += HEX[static_cast<unsigned char>(c) >> 4];
            out += HEX[static_cast<unsigned char>(c) & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<boost::urls::url> parse(std::string_view url) {
    const std::string text = escape_loose_bytes(url);
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return std::nullopt;
    boost::urls::url normal(*parsed);
    normal.normalize();
    return normal;
}

std::string_view default_port(std::string_view scheme) {
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "http" || scheme == "ws") return "80";
    return "";
}

bool matches(std::string_view pattern, const boost::urls::url& url) {
    const std::size_t colon = pattern.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string scheme = fw::ascii_lower(pattern.substr(0, colon));
    if (url.scheme() != scheme) return false;
    std::string_view rest = pattern.substr(colon + 1);
    if (rest == "*") return true;
    if (!rest.starts_with("//")) return rest == url.encoded_path();
    rest.remove_prefix(2);
    if (rest == "*") return url.has_authority() && !url.encoded_host().empty();

    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);
    std::string_view host = authority;
    std::string_view port = default_port(scheme);
    // The port is what follows the last colon outside an IPv6 literal's brackets.
    const std::size_t port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos &&
        authority.find(']', port_colon) == std::string_view::npos) {
        host = authority.substr(0, port_colon);
        port = authority.substr(port_colon + 1);
    }
    if (host.empty() || fw::ascii_lower(host) != std::string_view(url.encoded_host())) return false;
    const std::string_view url_port =
        url.has_port() ? std::string_view(url.port()) : default_port(scheme);
    if (url_port != port) return false;

    const std::string_view url_path =
        url.encoded_path().empty() ? "/" : std::string_view(url.encoded_path());
    if (path.ends_with('*')) return url_path.starts_with(path.substr(0, path.size() - 1));
    return url_path == path;
}

std::optional<std::string_view> pattern_of(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto it = entry.find("url");
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return std::string_view(it->get_ref<const std::string&>());
}

}  // namespace

bool url_matches(std::string_view pattern, std::string_view url) {
    std::optional<boost::urls::url> parsed = parse(url);
    return parsed && matches(pattern, *parsed);
}

std::optional<std::string> url_allowed(const std::vector<Scope>& scopes, std::string_view url) {
    std::optional<boost::urls::url> parsed = parse(url);
    if (!parsed) return std::nullopt;
    bool allowed = false;
    for (const Scope& scope : scopes) {
        for (const Json& entry : scope.deny) {
            std::optional<std::string_view> pattern = pattern_of(entry);
            if (!pattern || matches(*pattern, *parsed)) return std::nullopt;
        }
        for (const Json& entry : scope.allow) {
            std::optional<std::string_view> pattern = pattern_of(entry);
            if (pattern && matches(*pattern, *parsed)) allowed = true;
        }
    }
    if (!allowed) return std::nullopt;
    return std::string(parsed->buffer());
}

Error url_not_allowed(std::string_view url) {
    return error("url not allowed on the configured scope: " + std::string(url));
}

}  // namespace services
