#include "lib/app_link.h"

#include <algorithm>
#include <array>

#include "framework/ascii.h"
#include "lib/navigation.h"

namespace shell {

namespace {

constexpr std::string_view SETTINGS_SECTION = "desktop-web";
// Schemes whose links belong to browsers and mail clients; an edition cannot take them over.
constexpr std::array<std::string_view, 10> WEB_SCHEMES = {
    "http", "https", "file", "mailto", "about", "data", "blob", "javascript", "ws", "wss"};

bool is_valid_scheme(std::string_view scheme) {
    if (scheme.empty() || scheme.front() < 'a' || scheme.front() > 'z') return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

bool has_control_characters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

std::optional<std::string> link_scheme(const fw::Json& settings) {
    if (!settings.is_object()) return std::nullopt;
    const auto section = settings.find(SETTINGS_SECTION);
    if (section == settings.end() || !section->is_object()) return std::nullopt;
    const auto value = section->find(LINK_SCHEME_KEY);
    if (value == section->end() || !value->is_string()) return std::nullopt;
    const std::string scheme = value->get<std::string>();
    if (!is_valid_scheme(scheme) ||
        std::find(WEB_SCHEMES.begin(), WEB_SCHEMES.end(), scheme) != WEB_SCHEMES.end())
        return std::nullopt;
    return scheme;
}

fw::Result<fw::Url> app_link_target(std::string_view link, std::string_view scheme,
                                    const fw::Url& app_url) {
    if (link.size() > MAX_LINK_LENGTH)
        return fw::error("the link is longer than " + std::to_string(MAX_LINK_LENGTH) + " bytes");
    if (has_control_characters(link)) return fw::error("the link holds control characters");
    const std::size_t colon = link.find(':');
    if (colon == std::string_view::npos || !fw::ascii_iequals(link.substr(0, colon), scheme))
        return fw::error("not a " + std::string(scheme) + ": link");

    std::string_view rest = link.substr(colon + 1);
    rest.remove_prefix(std::min(rest.find_first_not_of("/\\"), rest.size()));
    std::string target = "https://" + app_url.host();
    if (!app_url.port().empty()) target += ":" + app_url.port();
    target += "/";
    target += rest;

    std::optional<fw::Url> url = fw::Url::parse(target);
    if (!url || !is_app_host_url(*url, app_url))
        return fw::error("the link does not name a page of the app");
    return std::move(*url);
}

}  // namespace shell
