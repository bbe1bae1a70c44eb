/*
 * Checks how a saved Entry, the present monitors and a set of flags become a RestorePlan, and how
 * an Entry is kept up to date from the geometry a window reports. corner_on_monitor judges the
 * position and usable_size the size, and the plans expected of plan_restore show both rules at
 * work. In the other direction follow_move, follow_resize and refresh change an Entry in place, so
 * successive calls on one Entry build on each other. Monitors and geometries are plain values
 * here; no window is opened.
 */
#include "window_state/restore_plan.h"

#include <gtest/gtest.h>

#include "unit/window_state/live_geometry.h"

namespace {

using window_state_test::live;

using fw::MonitorRect;
using window_state::Entry;
using window_state::Point;
using window_state::RestorePlan;
using window_state::Size;

// The members are x, y, width and height, so this monitor covers x from 0 up to but not including
// 1920.
const std::vector<MonitorRect> ONE = {{0, 0, 1920, 1080}};
// A second monitor to the left of the first one.
const std::vector<MonitorRect> TWO = {{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}};

Entry normal(std::int32_t x, std::int32_t y, std::uint32_t width = 800,
             std::uint32_t height = 600) {
    Entry e;
    e.x = x;
    e.y = y;
    e.width = width;
    e.height = height;
    return e;
}

// The current position is 0,0, as a maximized window would report it; only prev_x and prev_y tell
// where the window belongs once it is normal again.
Entry maximized(std::int32_t prev_x, std::int32_t prev_y) {
    Entry e = normal(0, 0);
    e.prev_x = prev_x;
    e.prev_y = prev_y;
    e.maximized = true;
    return e;
}

TEST(CornerOnMonitor, OneCornerOnAPresentMonitorIsEnough) {
    struct Case {
        const char* what;
        Entry entry;
        std::vector<MonitorRect> monitors;
        bool on;
    };
    // The default size is 800x600, so normal(-700, -500) ends at 100,100 and has just its
    // bottom-right corner on the monitor, while normal(-700, 1000) ends at 100,1600 and has just
    // the top-right one there. An x of 1920 is already outside, as the right edge is exclusive.
    // For a maximized entry prev_x and prev_y are judged in place of x and y.
    for (const Case& c : std::vector<Case>{
             {"inside", normal(100, 100), ONE, true},
             {"only the bottom-right corner", normal(-700, -500), ONE, true},
             {"only the top-right corner", normal(-700, 1000), ONE, true},
             {"right of the only monitor", normal(1920, 100), ONE, false},
             {"on a monitor that has gone", normal(-1000, 100, 800, 600), ONE, false},
             {"on the left monitor", normal(-1000, 100, 800, 600), TWO, true},
             {"below every monitor", normal(100, 1080), TWO, false},
             {"no monitor known", normal(100, 100), {}, false},
             {"maximized: where it was before", maximized(-1000, 100), TWO, true},
             {"maximized: before it was off every monitor", maximized(3000, 100), ONE, false},
         }) {
        EXPECT_EQ(window_state::corner_on_monitor(c.entry, c.monitors), c.on) << c.what;
    }
}

TEST(UsableSize, KeepsASavedSizeBetweenTheMinimumAndTheMonitors) {
    struct Case {
        const char* what;
        Size saved;
        Size minimum;
        std::vector<MonitorRect> monitors;
        std::optional<Size> usable;
    };
    // The upper limit is the area all monitors span together: TWO reaches from x -1280 to 1920 and
    // from y 0 to 1080, so 4000x2000 becomes 3200x1080. The minimum is applied last and may exceed
    // the monitor, which turns 800x600 into 2000x640. Without monitors there is no upper limit,
    // and a zero on either side gives no size at all, even when a minimum is set.
    for (const Case& c : std::vector<Case>{
             {"fits", {1200, 800}, {1000, 640}, ONE, Size{1200, 800}},
             {"below the minimum", {20, 10}, {1000, 640}, ONE, Size{1000, 640}},
             {"one side below the minimum", {1200, 10}, {1000, 640}, ONE, Size{1200, 640}},
             {"far beyond the monitor", {60000, 40000}, {0, 0}, ONE, Size{1920, 1080}},
             {"across two monitors side by side", {3000, 900}, {0, 0}, TWO, Size{3000, 900}},
             {"beyond both monitors", {4000, 2000}, {0, 0}, TWO, Size{3200, 1080}},
             {"the minimum wins over the monitor", {800, 600}, {2000, 640}, ONE, Size{2000, 640}},
             {"no monitor known", {60000, 40000}, {0, 0}, {}, Size{60000, 40000}},
             {"no width", {0, 800}, {1000, 640}, ONE, std::nullopt},
             {"no height", {1200, 0}, {0, 0}, ONE, std::nullopt},
         }) {
        EXPECT_EQ(window_state::usable_size(c.saved, c.minimum, c.monitors), c.usable) << c.what;
    }
}

TEST(PlanRestore, AppliesEachEnabledPartOfTheEntry) {
    // The position 0,0 is the one held while full screen; the plan must use 300,200, the position
    // from before.
    Entry framed_fullscreen = normal(0, 0, 1000, 700);
    framed_fullscreen.prev_x = 300;
    framed_fullscreen.prev_y = 200;
    framed_fullscreen.fullscreen = true;
    framed_fullscreen.decorated = false;
    struct Case {
        const char* what;
        Entry entry;
        std::uint32_t flags;
        std::vector<MonitorRect> monitors;
        RestorePlan plan;
    };
    // A plan lists decorated, position, size, maximized and fullscreen. What its flag leaves out
    // stays empty, except maximized, which is then false: with SIZE alone, a maximized entry is
    // planned with maximized false but with decorated and fullscreen empty.
    for (const Case& c : std::vector<Case>{
             {"normal",
              normal(100, 50, 1200, 800),
              window_state::ALL,
              ONE,
              {true, Point{100, 50}, Size{1200, 800}, false, false}},
             {"maximized: moved to where it was before, then maximized",
              maximized(120, 80),
              window_state::ALL,
              ONE,
              {true, Point{120, 80}, Size{800, 600}, true, false}},
             {"full screen: likewise",
              framed_fullscreen,
              window_state::ALL,
              ONE,
              {false, Point{300, 200}, Size{1000, 700}, false, true}},
             {"on a monitor that has gone: size only",
              normal(-1000, 100),
              window_state::ALL,
              ONE,
              {true, std::nullopt, Size{800, 600}, false, false}},
             {"size flag only",
              maximized(120, 80),
              window_state::SIZE,
              ONE,
              {std::nullopt, std::nullopt, Size{800, 600}, false, std::nullopt}},
             {"no size or position flag",
              maximized(120, 80),
              window_state::MAXIMIZED | window_state::FULLSCREEN | window_state::VISIBLE,
              ONE,
              {std::nullopt, std::nullopt, std::nullopt, true, false}},
         }) {
        EXPECT_EQ(window_state::plan_restore(c.entry, c.flags, {0, 0}, c.monitors), c.plan)
            << c.what;
    }
    // The minimum passed to plan_restore reaches the planned size, so a saved 10x10 comes back as
    // 1000x640.
    EXPECT_EQ(
        window_state::plan_restore(normal(0, 0, 10, 10), window_state::ALL, {1000, 640}, ONE).size,
        (Size{1000, 640}));
}

TEST(FollowEvents, AMaximizeLeavesTheNormalRectangleBehind) {
    Entry entry = normal(100, 50, 1200, 800);
    // A move pushes the old position, 100,50, into prev_x and prev_y before it stores the new one.
    window_state::follow_move(entry, window_state::ALL, live(300, 200, 1200, 800));
    EXPECT_EQ(entry, (Entry{1200, 800, 300, 200, 100, 50}));

    // The window manager moves and resizes the window into its maximized state, on the way through
    // a position of its own; the order in which the moves and the resize arrive does not matter.
    fw::WindowGeometry max = live(-1, -1, 1920, 1050);
    max.maximized = true;
    window_state::follow_move(entry, window_state::ALL, max);
    window_state::follow_resize(entry, window_state::ALL, max);
    // This second move while maximized goes from -1,-1 to 0,0. It must not push -1,-1 into prev_x
    // and prev_y, or the 300,200 from before the maximize would be lost. The maximized size of
    // 1920x1050 is not stored either.
    max.x = max.y = 0;
    window_state::follow_move(entry, window_state::ALL, max);
    window_state::follow_move(entry, window_state::ALL,
                              max);  // the same place again changes nothing
    EXPECT_EQ(entry, (Entry{1200, 800, 0, 0, 300, 200, true}));

    // Leaving the maximized state is a move like any other.
    window_state::follow_move(entry, window_state::ALL, live(301, 201, 1920, 1050));
    // The move clears the maximized flag and pushes 0,0 into prev_x and prev_y, but leaves the
    // size alone: the window still reports 1920x1050 here, and the entry keeps 1200x800.
    EXPECT_EQ(entry, (Entry{1200, 800, 301, 201, 0, 0}));
}

TEST(FollowEvents, FullScreenAndMinimizedWindowsKeepTheirNormalSizeAndPosition) {
    const Entry before = normal(100, 50, 1200, 800);
    struct Case {
        const char* what;
        fw::WindowGeometry now;
        Entry after_refresh;
    };
    fw::WindowGeometry fullscreen = live(0, 0, 1920, 1080);
    fullscreen.fullscreen = true;
    fw::WindowGeometry minimized = live(-32000, -32000, 0, 0);
    minimized.minimized = true;
    minimized.visible = false;
    fw::WindowGeometry undecorated = live(10, 20, 640, 480);
    undecorated.decorated = false;
    Entry fullscreen_after = before;
    fullscreen_after.fullscreen = true;
    Entry minimized_after = before;
    minimized_after.visible = false;
    for (const Case& c : std::vector<Case>{
             {"full screen", fullscreen, fullscreen_after},
             {"minimized", minimized, minimized_after},
             {"normal, without a frame", undecorated,
              Entry{640, 480, 10, 20, 0, 0, false, true, false, false}},
         }) {
        Entry entry = before;
        window_state::follow_resize(entry, window_state::ALL, c.now);
        if (!c.now.fullscreen && !c.now.minimized)
            EXPECT_EQ(entry.width, c.now.width) << c.what;
        else
            EXPECT_EQ(entry, before) << c.what;
        // Starts again from the untouched entry, so that refresh is judged without the resize
        // before it.
        entry = before;
        // For a full-screen or minimized window refresh updates the flags only. For a normal one
        // it also takes size and position, but unlike follow_move it does not push the old 100,50
        // into prev_x and prev_y, which stay 0,0.
        window_state::refresh(entry, window_state::ALL, c.now);
        EXPECT_EQ(entry, c.after_refresh) << c.what;
    }
    // A minimized window's move is none; a full-screen one's is, so that prev_x/prev_y hold where
    // the window was before.
    Entry entry = before;
    window_state::follow_move(entry, window_state::ALL, minimized);
    EXPECT_EQ(entry, before);
    window_state::follow_move(entry, window_state::ALL, fullscreen);
    EXPECT_EQ(entry, (Entry{1200, 800, 0, 0, 100, 50, false, true, true, true}));
}

// A single zero side rejects the whole size: the 700 beside a zero width is dropped, and so is the
// 900 beside a zero height.
TEST(FollowEvents, ASizeOfZeroIsNeverTaken) {
    Entry entry = normal(100, 50, 1200, 800);
    window_state::follow_resize(entry, window_state::ALL, live(100, 50, 0, 700));
    window_state::refresh(entry, window_state::ALL, live(100, 50, 900, 0));
    EXPECT_EQ(entry.width, 1200u);
    EXPECT_EQ(entry.height, 800u);
}

}  // namespace
