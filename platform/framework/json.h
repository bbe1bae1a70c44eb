#pragma once

#include <nlohmann/json.hpp>

namespace fw {
// Settings sections keep their key order, as the edition file gives it.
using Json = nlohmann::ordered_json;
}  // namespace fw
