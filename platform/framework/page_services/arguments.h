#pragma once

// Reading the arguments of a page call. Pages send anything: every reader checks the type and
// answers with an error that names the argument.

#include <cstdint>
#include <optional>
#include <string>

#include "framework/config.h"
#include "framework/json.h"
#include "framework/page_call.h"
#include "framework/resource_table.h"
#include "framework/result.h"

namespace fw::page_args {

Result<std::string> string(const Json& args, const char* key);
// Absent or null gives none.
Result<std::optional<std::string>> optional_string(const Json& args, const char* key);
Result<bool> boolean(const Json& args, const char* key);
Result<std::int32_t> int32(const Json& args, const char* key);
Result<ResourceId> resource_id(const Json& args, const char* key);
// An image: an array of the bytes of an encoded image (PNG), or {"rgba": [bytes], "width", "height"}.
// Absent or null gives none.
Result<std::optional<Icon>> icon(const Json& args, const char* key);
// The "label" argument, else the caller's own window.
Result<std::string> window_label(const PageCall& call, const char* key = "label");

}  // namespace fw::page_args
