#include "browser/download_name.h"

#include "framework/utf8.h"

namespace fw::gtk {
namespace {

constexpr std::size_t MAX_NAME_BYTES = 255;
constexpr std::string_view FALLBACK_NAME = "download";

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Cuts `text` to at most `limit` bytes without splitting a character.
std::string_view cut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    return text.substr(0, end);
}

// Splits "name.ext" into stem and ".ext"; a name whose only dot is its first byte has no extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string sanitize_download_name(std::string_view suggested) {
    std::string name;
    for (std::size_t at = 0; at < suggested.size();) {
        const std::size_t length = utf8_sequence_length(suggested, at);
        if (length == 0) {
            name += '_';  // a byte that is not UTF-8 could not be shown in the dialog
            ++at;
            continue;
        }
        const char c = suggested[at];
        if (c == '/' || c == '\\')
            name += '_';
        else if (!(length == 1 && is_control(static_cast<unsigned char>(c))))
            name.append(suggested.substr(at, length));
        at += length;
    }
    const std::size_t first = name.find_first_not_of(". ");
    name.erase(0, first == std::string::npos ? name.size() : first);
    const std::size_t last = name.find_last_not_of(". ");
    name.erase(last == std::string::npos ? 0 : last + 1);
    if (name.empty()) return std::string(FALLBACK_NAME);
    if (name.size() > MAX_NAME_BYTES) {
        const auto [stem, extension] = split_extension(name);
        // An extension too long to be one is cut with the rest.
        if (extension.size() < MAX_NAME_BYTES / 2)
            return std::string(cut(stem, MAX_NAME_BYTES - extension.size())) +
                   std::string(extension);
        return std::string(cut(name, MAX_NAME_BYTES));
    }
    return name;
}

std::string unique_download_name(const std::string& name,
                                 const std::function<bool(const std::string&)>& exists) {
    if (!exists(name)) return name;
    const auto [stem, extension] = split_extension(name);
    for (unsigned n = 1;; ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        std::string candidate =
            std::string(cut(stem, MAX_NAME_BYTES - extension.size() - suffix.size())) + suffix +
            std::string(extension);
        if (!exists(candidate)) return candidate;
    }
}

}  // namespace fw::gtk
