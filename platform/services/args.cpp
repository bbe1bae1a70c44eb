/*
 * Turns the loosely typed JSON of a page call into checked C++ values, or an error that names the
 * argument and what was expected. The readers look an argument up through find(), which treats
 * arguments that are not an object as having none. The required string and number readers build on
 * their optional forms and turn a missing value into an error.
 */
#include "services/args.h"

#include <cmath>
#include <limits>

#include "framework/app.h"
#include "services/framework_names.h"

namespace services {

using fw::Icon;

namespace {

// The pointer refers into `args` and is valid only as long as that value is.
const Json* find(const Json& args, std::string_view name) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(name);
    return it == args.end() ? nullptr : &*it;
}

Error invalid(std::string_view name, std::string_view expected) {
    return error("invalid argument \"" + std::string(name) + "\": expected " +
                 std::string(expected));
}

// A JSON number that is a whole number within [low, high]; 1.0 counts, 1.5 does not.
std::optional<std::int64_t> whole(const Json& value, std::int64_t low, std::int64_t high) {
    if (!value.is_number()) return std::nullopt;
    // Bounds are compared as doubles, so low and high must be exactly representable; the 32-bit
    // limits and the 1 to 4096 used below are.
    const double d = value.get<double>();
    if (!std::isfinite(d) || d != std::floor(d) || d < double(low) || d > double(high))
        return std::nullopt;
    return std::int64_t(d);
}

}  // namespace

Result<std::optional<std::string>> optional_string_arg(const Json& args, std::string_view name) {
    const Json* value = find(args, name);
    if (!value || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return invalid(name, "a string");
    return std::optional<std::string>(value->get<std::string>());
}

Result<std::string> string_arg(const Json& args, std::string_view name) {
    // Absent and null both fail here. An empty string passes, so a caller that needs text has to
    // check for it.
    std::optional<std::string> value = FW_TRY(optional_string_arg(args, name));
    if (!value) return invalid(name, "a string");
    return std::move(*value);
}

Result<std::optional<std::uint64_t>> optional_uint_arg(const Json& args, std::string_view name,
                                                       std::uint64_t max) {
    const Json* value = find(args, name);
    if (!value || value->is_null()) return std::optional<std::uint64_t>();
    const std::string expected = "a whole number from 0 to " + std::to_string(max);
    // Tests the unsigned form first so that large values are not read through a signed type. A
    // number stored as a float is refused even when whole, such as 1.0, unlike in whole().
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= max)
        return std::optional<std::uint64_t>(value->get<std::uint64_t>());
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0 &&
        static_cast<std::uint64_t>(value->get<std::int64_t>()) <= max)
        return std::optional<std::uint64_t>(static_cast<std::uint64_t>(value->get<std::int64_t>()));
    return invalid(name, expected);
}

Result<std::uint64_t> uint_arg(const Json& args, std::string_view name, std::uint64_t max) {
    std::optional<std::uint64_t> value = FW_TRY(optional_uint_arg(args, name, max));
    if (!value) return invalid(name, "a whole number from 0 to " + std::to_string(max));
    return *value;
}

Result<std::vector<std::string>> string_list_arg(const Json& args, std::string_view name) {
    const Json* value = find(args, name);
    // The list is required: absent or null is an error, while an empty array gives an empty list.
    if (!value || !value->is_array()) return invalid(name, "an array of strings");
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const Json& item : *value) {
        if (!item.is_string()) return invalid(name, "an array of strings");
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<std::vector<std::uint8_t>> bytes_arg(const Json& args, std::string_view name) {
    const Json* value = find(args, name);
    if (!value || !value->is_array()) return invalid(name, "an array of bytes");
    std::vector<std::uint8_t> out;
    out.reserve(value->size());
    for (const Json& item : *value) {
        // An unsigned number too large for int64 reads as negative here and is refused as well.
        // Values 0 and 255 pass, 256 and 1.0 do not.
        if (!item.is_number_integer() || item.get<std::int64_t>() < 0 ||
            item.get<std::int64_t>() > 255)
            return invalid(name, "an array of bytes");
        out.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
    }
    return out;
}

Json bytes_json(const std::vector<std::uint8_t>& bytes) {
    Json out = Json::array();
    for (std::uint8_t b : bytes) out.push_back(b);
    return out;
}

Error unknown_operation(std::string_view service, std::string_view operation) {
    return error("Command plugin:" + std::string(service) + "|" + std::string(operation) +
                 " not found");
}

Result<bool> bool_arg(const Json& args, std::string_view name) {
    const Json* value = find(args, name);
    // Nothing is converted: 0, 1, "true" and null are all errors.
    if (!value || !value->is_boolean()) return invalid(name, "true or false");
    return value->get<bool>();
}

Result<std::int32_t> int32_arg(const Json& args, std::string_view name) {
    const Json* value = find(args, name);
    // An absent argument takes the same path as a wrong one, since both leave n empty.
    const auto n = value ? whole(*value, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max())
                         : std::nullopt;
    if (!n) return invalid(name, "a whole number");
    return std::int32_t(*n);
}

Result<std::optional<Icon>> icon_arg(const Json& args, std::string_view name) {
    const Json* value = find(args, name);
    if (!value || value->is_null()) return std::optional<Icon>{};
    constexpr std::string_view EXPECTED = "image bytes or {\"rgba\", \"width\", \"height\"}";
    Icon out;
    if (value->is_array()) {
        // Encoded bytes are passed on without being decoded, so no size is checked in this form.
        out.bytes = FW_TRY(bytes_arg(args, name));
        return std::optional<Icon>(std::move(out));
    }
    if (!value->is_object()) return invalid(name, EXPECTED);
    // The key is tested first because reading a missing key of a const object is undefined in this
    // JSON library.
    const auto width = value->contains("width") ? whole((*value)["width"], 1, 4096) : std::nullopt;
    const auto height =
        value->contains("height") ? whole((*value)["height"], 1, 4096) : std::nullopt;
    if (!width || !height) return invalid(name, "a width and height of 1 to 4096");
    out.encoding = Icon::Encoding::Rgba;
    out.width = std::uint32_t(*width);
    out.height = std::uint32_t(*height);
    out.bytes = FW_TRY(bytes_arg(*value, "rgba"));
    // The dimensions must describe the buffer exactly: 16 x 16 needs 1024 bytes. The limit of 4096
    // a side keeps the product at 67108864 or less.
    if (out.bytes.size() != std::size_t(out.width) * out.height * 4)
        return invalid(name,
                       "width x height x 4 bytes of RGBA, not " + std::to_string(out.bytes.size()));
    return std::optional<Icon>(std::move(out));
}

Result<fw::BackendWindow*> window_arg(const fw::AppHandle& app, const PageCall& call,
                                      std::string_view name) {
    // Only an absent or null label falls back to the caller's window; an empty string is looked up
    // as it is.
    const std::string label =
        FW_TRY(optional_string_arg(call.args, name)).value_or(call.caller.window);
    fw::BackendWindow* window = app.runtime().find_window(label);
    if (!window) return fw::error("no window labelled \"" + label + "\"");
    return window;
}

}  // namespace services
