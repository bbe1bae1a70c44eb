/*
 * Turns the JSON arguments of a page's call into typed values, or into an error that names the
 * argument and what was expected. The optional readers take a missing argument and a null one
 * alike as empty, and the required string and number readers build on them, making that emptiness
 * an error. The list readers refuse the whole list at its first bad item.
 */
#include "framework/page_services/args.h"

namespace fw::page {
namespace {

// The pointer leads into `args`, so it holds only while `args` lives unchanged. An argument that
// is present but null still gives a pointer, which is why the optional readers test for null as
// well.
const Json* find(const Json& args, std::string_view name) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(name);
    return it == args.end() ? nullptr : &*it;
}

Error invalid(std::string_view name, std::string_view expected) {
    return error("invalid argument \"" + std::string(name) + "\": expected " + std::string(expected));
}

}  // namespace

Result<std::optional<std::string>> optional_string_arg(const Json& args, std::string_view name) {
    const Json* value = find(args, name);
    if (!value || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return invalid(name, "a string");
    return std::optional<std::string>(value->get<std::string>());
}

Result<std::string> string_arg(const Json& args, std::string_view name) {
    std::optional<std::string> value = FW_TRY(optional_string_arg(args, name));
    if (!value) return invalid(name, "a string");
    return std::move(*value);
}

Result<std::optional<std::uint64_t>> optional_uint_arg(const Json& args, std::string_view name,
                                                       std::uint64_t max) {
    const Json* value = find(args, name);
    if (!value || value->is_null()) return std::optional<std::uint64_t>();
    const std::string expected = "a whole number from 0 to " + std::to_string(max);
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= max)
        return std::optional<std::uint64_t>(value->get<std::uint64_t>());
    // Takes non-negative numbers stored as signed. An unsigned number above `max` gets here too,
    // as is_number_integer() covers both kinds, and fails again: it is still above `max` or,
    // beyond the signed range, reads as negative. A number stored as floating point, such as 3.0,
    // is refused.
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
        // The range is checked before the cast, which would otherwise wrap 256 to 0: 0 and 255
        // pass, while -1, 256 and 1.0 refuse the list.
        if (!item.is_number_integer() || item.get<std::int64_t>() < 0 || item.get<std::int64_t>() > 255)
            return invalid(name, "an array of bytes");
        out.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
    }
    return out;
}

// Gives the form bytes_arg() reads: the bytes 0 and 255 become [0,255], and no bytes give an empty
// array, not null.
Json bytes_json(const std::vector<std::uint8_t>& bytes) {
    Json out = Json::array();
    for (std::uint8_t b : bytes) out.push_back(b);
    return out;
}

Error unknown_operation(std::string_view service, std::string_view operation) {
    return error("Command plugin:" + std::string(service) + "|" + std::string(operation) + " not found");
}

}  // namespace fw::page
