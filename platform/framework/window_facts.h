#pragma once

// What pages may read about windows, web views and monitors. Positions and sizes are physical
// pixels; positions are screen coordinates unless said otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config.h"

namespace fw {

struct Position {
    std::int32_t x = 0, y = 0;
    bool operator==(const Position&) const = default;
};

struct Size {
    std::uint32_t width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct WindowFacts {
    std::string title;
    double scale_factor = 1;
    Position inner_position, outer_position;  // the client area's corner; the frame's corner
    Size inner_size, outer_size;              // the client area (menu bar included); with the frame
    Position webview_position;                // the web view within the client area
    Size webview_size;
    bool fullscreen = false, minimized = false, maximized = false, focused = false;
    bool decorated = true, resizable = true, maximizable = true, minimizable = true,
         closable = true;
    bool visible = true, enabled = true, always_on_top = false;
    Theme theme = Theme::Light;
};

struct MonitorFacts {
    std::string name;
    Position position;
    Size size;
    Position work_position;  // the part that panels leave free
    Size work_size;
    double scale_factor = 1;
    bool primary = false;
};

// The monitor whose area holds the point, by index; none when the point is on no monitor.
std::optional<std::size_t> monitor_at_point(const std::vector<MonitorFacts>& monitors,
                                            Position point);

}  // namespace fw
