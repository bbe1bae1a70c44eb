#include "updater/config.h"

#include <algorithm>

namespace updater {
namespace {

// RFC 9110 token characters, the only ones a header name may hold.
bool is_token_char(char c) {
    // Explicit ASCII ranges, so the result does not depend on the locale as isalnum would.
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header value may not hold line breaks or NUL: they would end the header and start another.
bool is_safe_header_value(const std::string& value) {
    return std::none_of(value.begin(), value.end(),
                        [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// One item of another type fails the whole list; an empty array is accepted. `key` serves the
// error text.
fw::Result<std::vector<std::string>> string_list(const fw::Json& value, const std::string& key) {
    std::string what = "\"" + key + "\" must be a list of strings";
    if (!value.is_array()) return fw::error(what);
    std::vector<std::string> out;
    for (const auto& item : value) {
        if (!item.is_string()) return fw::error(what);
        out.push_back(item.get<std::string>());
    }
    return out;
}

fw::Result<WindowsInstallMode> parse_install_mode(const fw::Json& windows) {
    if (!windows.is_object()) return fw::error("\"windows\" must be an object");
    auto it = windows.find("installMode");
    if (it == windows.end()) return WindowsInstallMode::Passive;
    if (it->is_string()) {
        const auto& mode = it->get_ref<const std::string&>();
        if (mode == "passive") return WindowsInstallMode::Passive;
        if (mode == "quiet") return WindowsInstallMode::Quiet;
        if (mode == "basicUi") return WindowsInstallMode::BasicUi;
    }
    return fw::error(
        "\"windows.installMode\" must be one of \"passive\", \"quiet\" or \"basicUi\"");
}

}  // namespace

fw::Result<Config> Config::parse(const fw::Json& section) {
    if (!section.is_object()) return fw::error("the section must be an object");
    Config config;

    if (auto it = section.find("endpoints"); it != section.end())
        config.endpoints = FW_TRY(string_list(*it, "endpoints"));

    auto pubkey = section.find("pubkey");
    if (pubkey == section.end()) return fw::error("\"pubkey\" is missing");
    if (!pubkey->is_string() || pubkey->get_ref<const std::string&>().empty())
        return fw::error("\"pubkey\" must be a non-empty string");
    config.pubkey = pubkey->get<std::string>();

    if (auto it = section.find("windows"); it != section.end())
        config.install_mode = FW_TRY(parse_install_mode(*it));

    if (auto it = section.find("allowDowngrades"); it != section.end()) {
        if (!it->is_boolean()) return fw::error("\"allowDowngrades\" must be true or false");
        config.allow_downgrades = it->get<bool>();
    }

    if (auto it = section.find("headers"); it != section.end()) {
        if (!it->is_object()) return fw::error("\"headers\" must be an object of strings");
        for (const auto& [name, value] : it->items()) {
            if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char))
                return fw::error("header name \"" + name + "\" is not a valid HTTP header name");
            if (!value.is_string()) return fw::error("header \"" + name + "\" must be a string");
            const auto& text = value.get_ref<const std::string&>();
            if (!is_safe_header_value(text))
                return fw::error("header \"" + name +
                                 "\" must not contain line breaks or NUL characters");
            config.headers.emplace_back(name, text);
        }
    }

    if (auto it = section.find("installerArgs"); it != section.end())
        config.installer_args = FW_TRY(string_list(*it, "installerArgs"));

    return config;
}

}  // namespace updater
