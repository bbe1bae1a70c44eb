#pragma once

#include "framework/window.h"

namespace window_state_test {

// What a window in its normal state reports: its frame's position and its web view's size.
inline fw::WindowGeometry live(std::int32_t x, std::int32_t y, std::uint32_t width,
                               std::uint32_t height) {
    fw::WindowGeometry g;
    g.x = x;
    g.y = y;
    g.width = width;
    g.height = height;
    return g;
}

}  // namespace window_state_test
