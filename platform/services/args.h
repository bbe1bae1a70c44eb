#pragma once

// Reading the arguments of a page call. Pages send any JSON they like: every reader checks the type
// and answers a clear error instead of throwing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/config.h"
#include "framework/json.h"
#include "framework/page_call.h"
#include "framework/result.h"

namespace fw {
class BackendWindow;
}

namespace services {

fw::Result<std::string> string_arg(const fw::Json& args, std::string_view name);
// Nothing when the argument is absent or null.
fw::Result<std::optional<std::string>> optional_string_arg(const fw::Json& args,
                                                           std::string_view name);
fw::Result<std::uint64_t> uint_arg(const fw::Json& args, std::string_view name, std::uint64_t max);
fw::Result<std::optional<std::uint64_t>> optional_uint_arg(const fw::Json& args,
                                                           std::string_view name,
                                                           std::uint64_t max);
fw::Result<std::vector<std::string>> string_list_arg(const fw::Json& args, std::string_view name);
// An array of numbers from 0 to 255.
fw::Result<std::vector<std::uint8_t>> bytes_arg(const fw::Json& args, std::string_view name);

// A JSON array of numbers, the form in which bytes travel to the page.
fw::Json bytes_json(const std::vector<std::uint8_t>& bytes);

// The answer to an operation the service does not have.
fw::Error unknown_operation(std::string_view service, std::string_view operation);

fw::Result<bool> bool_arg(const fw::Json& args, std::string_view name);
fw::Result<std::int32_t> int32_arg(const fw::Json& args, std::string_view name);
// An image: an array of the bytes of an encoded image (PNG), or {"rgba": [bytes], "width",
// "height"}. Absent or null gives none.
fw::Result<std::optional<fw::Icon>> icon_arg(const fw::Json& args, std::string_view name);
// The window named by the argument, else the caller's own; fails when there is no such window.
fw::Result<fw::BackendWindow*> window_arg(const fw::AppHandle& app, const fw::PageCall& call,
                                          std::string_view name = "label");

}  // namespace services
