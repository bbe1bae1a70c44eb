#pragma once

#include <string>

#include "result.h"

namespace fw {

// The one answer for an operation that exists only on other operating systems.
inline constexpr const char* NOT_SUPPORTED = "not supported on this platform";

inline Error not_supported() { return error(NOT_SUPPORTED); }

}  // namespace fw
