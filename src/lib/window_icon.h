#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "framework/config.h"

namespace shell {

// The icon that windows without one of their own show. On Linux it is the edition's PNG embedded in
// the program; on Windows the executable's icon resource at the system's large-icon size. Nothing
// when it cannot be loaded.
std::optional<fw::Icon> load_default_window_icon(std::span<const std::uint8_t> png);

// The system's large-icon size as the icon load uses it: a value below 1 counts as 32.
int large_icon_size(int reported);

}  // namespace shell
