/*
 * Reads call arguments by key and reports failures as text that names the key. Required values go
 * through field(), which tells a missing argument from one of the wrong type; the optional readers
 * test for absence and null themselves and return none. Numbers pass through whole(), so 3.0 is
 * accepted wherever 3 is, image bytes included.
 */
#include "arguments.h"

#include <cmath>
#include <limits>

namespace fw::page_args {

namespace {

Result<const Json*> field(const Json& args, const char* key) {
    // A null member counts as present, so it passes here and is refused by the caller's type
    // check. The pointer leads into `args` and is valid only while that lives.
    if (!args.is_object() || !args.contains(key)) return error(std::string("missing argument `") + key + "`");
    return &args[key];
}

Error wrong_type(const char* key, const char* expected) {
    return error(std::string("argument `") + key + "` must be " + expected);
}

// A JSON number that is a whole number within [low, high].
std::optional<std::int64_t> whole(const Json& value, std::int64_t low, std::int64_t high) {
    if (!value.is_number()) return std::nullopt;
    const double d = value.get<double>();
    // Fractions and out-of-range numbers are dropped before the cast, which is undefined for a
    // double that does not fit.
    if (!std::isfinite(d) || d != std::floor(d) || d < double(low) || d > double(high)) return std::nullopt;
    return std::int64_t(d);
}

}  // namespace

Result<std::string> string(const Json& args, const char* key) {
    const Json* value = FW_TRY(field(args, key));
    if (!value->is_string()) return wrong_type(key, "a string");
    return value->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains(key) || args[key].is_null()) return std::optional<std::string>{};
    if (!args[key].is_string()) return wrong_type(key, "a string or null");
    return std::optional<std::string>(args[key].get<std::string>());
}

Result<bool> boolean(const Json& args, const char* key) {
    const Json* value = FW_TRY(field(args, key));
    if (!value->is_boolean()) return wrong_type(key, "true or false");
    return value->get<bool>();
}

Result<std::int32_t> int32(const Json& args, const char* key) {
    const Json* value = FW_TRY(field(args, key));
    const auto n = whole(*value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    if (!n) return wrong_type(key, "a whole number");
    return std::int32_t(*n);
}

Result<ResourceId> resource_id(const Json& args, const char* key) {
    const Json* value = FW_TRY(field(args, key));
    // Ids start at 1, so 0 is refused as a wrong type.
    const auto n = whole(*value, 1, std::numeric_limits<ResourceId>::max());
    if (!n) return wrong_type(key, "a resource id");
    return ResourceId(*n);
}

Result<std::optional<Icon>> icon(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains(key) || args[key].is_null()) return std::optional<Icon>{};
    const Json& value = args[key];
    // Points at the array to copy: the value itself for an encoded image, or its "rgba" member for
    // raw pixels. One loop then serves both forms.
    const Json* bytes = &value;
    Icon out;
    if (value.is_object()) {
        if (!value.contains("rgba") || !value["rgba"].is_array()) return wrong_type(key, "image bytes or RGBA pixels");
        out.encoding = Icon::Encoding::Rgba;
        bytes = &value["rgba"];
        const auto width = value.contains("width") ? whole(value["width"], 1, 4096) : std::nullopt;
        const auto height = value.contains("height") ? whole(value["height"], 1, 4096) : std::nullopt;
        if (!width || !height) return error(std::string("argument `") + key + "` needs a width and height of 1 to 4096");
        out.width = std::uint32_t(*width);
        out.height = std::uint32_t(*height);
    } else if (!value.is_array()) {
        return wrong_type(key, "image bytes or RGBA pixels");
    }
    out.bytes.reserve(bytes->size());
    for (const Json& byte : *bytes) {
        // 255 and 255.0 pass; 256, -1 and 0.5 refuse the whole image.
        const auto b = whole(byte, 0, 255);
        if (!b) return wrong_type(key, "an array of bytes");
        out.bytes.push_back(std::uint8_t(*b));
    }
    // Only raw pixels have a size to compare with. A 2x2 image must hold 16 bytes; the first
    // factor is widened so that the product is computed as a size_t.
    if (out.encoding == Icon::Encoding::Rgba && out.bytes.size() != std::size_t(out.width) * out.height * 4)
        return error(std::string("argument `") + key + "` holds " + std::to_string(out.bytes.size()) +
                     " bytes, not width x height x 4");
    return std::optional<Icon>(std::move(out));
}

Result<std::string> window_label(const PageCall& call, const char* key) {
    // Absent or null means the caller's own window, while any other value that is not a string is
    // an error.
    if (!call.args.is_object() || !call.args.contains(key) || call.args[key].is_null()) return call.caller.window;
    return string(call.args, key);
}

}  // namespace fw::page_args
