#include "state_file.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace window_state {

namespace {

using Json = nlohmann::ordered_json;

template <class T>
std::optional<T> integer(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<T>::max())) return std::nullopt;
        return T(value);
    }
    const auto value = it->get<std::int64_t>();
    if (value < std::int64_t(std::numeric_limits<T>::min()) ||
        value > std::int64_t(std::numeric_limits<T>::max()))
        return std::nullopt;
    return T(value);
}

std::optional<bool> boolean(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<Entry> entry_from(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto width = integer<std::uint32_t>(object, "width");
    const auto height = integer<std::uint32_t>(object, "height");
    const auto x = integer<std::int32_t>(object, "x");
    const auto y = integer<std::int32_t>(object, "y");
    const auto prev_x = integer<std::int32_t>(object, "prev_x");
    const auto prev_y = integer<std::int32_t>(object, "prev_y");
    const auto maximized = boolean(object, "maximized");
    const auto visible = boolean(object, "visible");
    const auto decorated = boolean(object, "decorated");
    const auto fullscreen = boolean(object, "fullscreen");
    if (!width || !height || !x || !y || !prev_x || !prev_y || !maximized || !visible ||
        !decorated || !fullscreen)
        return std::nullopt;
    return Entry{*width,  *height,    *x,       *y,         *prev_x,
                 *prev_y, *maximized, *visible, *decorated, *fullscreen};
}

}  // namespace

Entries parse_entries(std::string_view text) {
    // The false turns off exceptions: malformed text gives a discarded value, which the next line
    // tests for.
    const Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return {};
    Entries entries;
    for (const auto& [label, value] : parsed.items()) {
        std::optional<Entry> entry = entry_from(value);
        if (!entry) return {};
        entries.insert_or_assign(label, *entry);
    }
    return entries;
}

std::string serialise_entries(const Entries& entries) {
    Json document = Json::object();
    for (const auto& [label, e] : entries) {
        document[label] = Json{{"width", e.width},
                               {"height", e.height},
                               {"x", e.x},
                               {"y", e.y},
                               {"prev_x", e.prev_x},
                               {"prev_y", e.prev_y},
                               {"maximized", e.maximized},
                               {"visible", e.visible},
                               {"decorated", e.decorated},
                               {"fullscreen", e.fullscreen}};
    }
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace window_state
