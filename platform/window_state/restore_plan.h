#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/window.h"
#include "window_state/state_file.h"

namespace window_state {

// Which parts of a window's state are recorded and restored.
enum StateFlags : std::uint32_t {
    SIZE = 1,
    POSITION = 2,
    MAXIMIZED = 4,
    VISIBLE = 8,
    DECORATIONS = 16,
    FULLSCREEN = 32,
    ALL = 63,
};

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// What restoring a saved entry does to a window, step by step in this order: frame, position,
// size, maximize, full screen; the window is shown and focused afterwards in every case.
struct RestorePlan {
    std::optional<bool> decorated;
    std::optional<Point> position;
    std::optional<Size> size;
    bool maximize = false;
    std::optional<bool> fullscreen;

    bool operator==(const RestorePlan&) const = default;
};

// Whether a corner of the saved rectangle (outer position, inner size) lies on one of the monitors.
bool corner_on_monitor(const Entry& entry, const std::vector<fw::MonitorRect>& monitors);

// A saved size the window can be used at: no smaller than its minimum and no larger than the area
// that all present monitors span together. A size with a zero side is no size.
std::optional<Size> usable_size(Size saved, Size minimum,
                                const std::vector<fw::MonitorRect>& monitors);

// The steps that bring a window back to `entry`, for the enabled `flags`. The position is applied
// only when the saved rectangle still touches a present monitor; a maximized window goes to where
// it was before its maximize, so that leaving the maximized state returns there.
RestorePlan plan_restore(const Entry& entry, std::uint32_t flags, Size minimum,
                         const std::vector<fw::MonitorRect>& monitors);

// Follows a resize into the entry: only the size of a window in its normal state is kept.
void follow_resize(Entry& entry, std::uint32_t flags, const fw::WindowGeometry& now);
// Follows a move into the entry: the old position goes to prev_x/prev_y first, except between two
// moves of a maximized or full-screen window, and the entry learns the window's state.
void follow_move(Entry& entry, std::uint32_t flags, const fw::WindowGeometry& now);
// Takes the whole state from the live window, as before a save.
void refresh(Entry& entry, std::uint32_t flags, const fw::WindowGeometry& now);

}  // namespace window_state
