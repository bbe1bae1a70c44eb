#pragma once

// Reading the arguments of the window-system services' calls, beside the readers in args.h, with
// the same error texts.

#include <cstdint>
#include <optional>
#include <string>

#include "framework/config.h"
#include "framework/json.h"
#include "framework/page_call.h"
#include "framework/result.h"

namespace fw::page {

Result<bool> bool_arg(const Json& args, std::string_view name);
Result<std::int32_t> int32_arg(const Json& args, std::string_view name);
// An image: an array of the bytes of an encoded image (PNG), or {"rgba": [bytes], "width", "height"}.
// Absent or null gives none.
Result<std::optional<Icon>> icon_arg(const Json& args, std::string_view name);
// The window named by the argument, else the caller's own.
Result<std::string> window_arg(const PageCall& call, std::string_view name = "label");

}  // namespace fw::page
