#include "restore_plan.h"

#include <algorithm>

namespace window_state {

namespace {

bool on_monitor(std::int64_t x, std::int64_t y, const fw::MonitorRect& m) {
    return x >= m.x && x < std::int64_t(m.x) + m.width && y >= m.y &&
           y < std::int64_t(m.y) + m.height;
}

// A window that is maximized or in full screen covers its monitor; its own rectangle is the one it
// had before, which it goes back to when it leaves that state.
bool covers_monitor(const Entry& entry) { return entry.maximized || entry.fullscreen; }

Point restore_point(const Entry& entry) {
    return covers_monitor(entry) ? Point{entry.prev_x, entry.prev_y} : Point{entry.x, entry.y};
}

bool in_normal_state(const fw::WindowGeometry& now) {
    return !now.maximized && !now.minimized && !now.fullscreen;
}

}  // namespace

bool corner_on_monitor(const Entry& entry, const std::vector<fw::MonitorRect>& monitors) {
    const Point at = restore_point(entry);
    const std::int64_t left = at.x, top = at.y;
    const std::int64_t right = left + entry.width, bottom = top + entry.height;
    return std::any_of(monitors.begin(), monitors.end(), [&](const fw::MonitorRect& m) {
        return on_monitor(left, top, m) || on_monitor(right, top, m) ||
               on_monitor(left, bottom, m) || on_monitor(right, bottom, m);
    });
}

std::optional<Size> usable_size(Size saved, Size minimum,
                                const std::vector<fw::MonitorRect>& monitors) {
    if (saved.width == 0 || saved.height == 0) return std::nullopt;
    Size size = saved;
    if (!monitors.empty()) {
        std::int64_t left = monitors.front().x, top = monitors.front().y;
        std::int64_t right = left + monitors.front().width, bottom = top + monitors.front().height;
        for (const fw::MonitorRect& m : monitors) {
            left = std::min<std::int64_t>(left, m.x);
            top = std::min<std::int64_t>(top, m.y);
            right = std::max<std::int64_t>(right, std::int64_t(m.x) + m.width);
            bottom = std::max<std::int64_t>(bottom, std::int64_t(m.y) + m.height);
        }
        size.width = std::uint32_t(std::min<std::int64_t>(size.width, right - left));
        size.height = std::uint32_t(std::min<std::int64_t>(size.height, bottom - top));
    }
    size.width = std::max(size.width, minimum.width);
    size.height = std::max(size.height, minimum.height);
    return size;
}

RestorePlan plan_restore(const Entry& entry, std::uint32_t flags, Size minimum,
                         const std::vector<fw::MonitorRect>& monitors) {
    RestorePlan plan;
    if (flags & DECORATIONS) plan.decorated = entry.decorated;
    if ((flags & POSITION) && corner_on_monitor(entry, monitors))
        plan.position = restore_point(entry);
    if (flags & SIZE) plan.size = usable_size({entry.width, entry.height}, minimum, monitors);
    if (flags & MAXIMIZED) plan.maximize = entry.maximized;
    if (flags & FULLSCREEN) plan.fullscreen = entry.fullscreen;
    return plan;
}

void follow_resize(Entry& entry, std::uint32_t flags, const fw::WindowGeometry& now) {
    if (!(flags & SIZE) || !in_normal_state(now) || now.width == 0 || now.height == 0) return;
    entry.width = now.width;
    entry.height = now.height;
}

void follow_move(Entry& entry, std::uint32_t flags, const fw::WindowGeometry& now) {
    // A move to where the window already is says nothing and must not lose the previous position.
    if (!(flags & POSITION) || now.minimized || (now.x == entry.x && now.y == entry.y)) return;
    // The window manager may move a window more than once on its way into maximized or full-screen
    // state; prev_x/prev_y keep the position from before the first of those moves.
    const bool was_covering = covers_monitor(entry);
    const bool covering = now.maximized || now.fullscreen;
    // With MAXIMIZED enabled, maximizing from (100,100) to (0,0) stores (100,100) in
    // prev_x/prev_y, and a further move to (0,30) while maximized keeps it. The move back out
    // stores (0,30), which restore_point then ignores.
    if (!(was_covering && covering)) {
        entry.prev_x = entry.x;
        entry.prev_y = entry.y;
    }
    entry.x = now.x;
    entry.y = now.y;
    if (flags & MAXIMIZED) entry.maximized = now.maximized;
    if (flags & FULLSCREEN) entry.fullscreen = now.fullscreen;
}

void refresh(Entry& entry, std::uint32_t flags, const fw::WindowGeometry& now) {
    if (flags & MAXIMIZED) entry.maximized = now.maximized;
    if (flags & FULLSCREEN) entry.fullscreen = now.fullscreen;
    if (flags & DECORATIONS) entry.decorated = now.decorated;
    if (flags & VISIBLE) entry.visible = now.visible;
    // A minimized, maximized or full-screen window has no normal rectangle to offer, so the entry
    // keeps its last size and position.
    if (!in_normal_state(now)) return;
    if ((flags & SIZE) && now.width > 0 && now.height > 0) {
        entry.width = now.width;
        entry.height = now.height;
    }
    if (flags & POSITION) {
        entry.x = now.x;
        entry.y = now.y;
    }
}

}  // namespace window_state
