// Which monitor holds a point.

#include "framework/window_facts.h"

#include <gtest/gtest.h>

namespace {

fw::MonitorFacts monitor(std::int32_t x, std::int32_t y, std::uint32_t width,
                         std::uint32_t height) {
    fw::MonitorFacts m;
    m.position = {x, y};
    m.size = {width, height};
    return m;
}

TEST(MonitorAtPoint, FindsTheMonitorWhoseAreaHoldsThePoint) {
    // A monitor left of and above the primary one, as desktops arrange them, and a gap between two.
    const std::vector<fw::MonitorFacts> monitors = {
        monitor(0, 0, 1920, 1080), monitor(-1280, -200, 1280, 1024), monitor(2000, 0, 800, 600)};
    struct Case {
        fw::Position point;
        std::optional<std::size_t> expected;
    };
    const std::vector<Case> cases = {
        {{0, 0}, 0},
        {{1919, 1079}, 0},
        {{1920, 0}, std::nullopt},
        {{-1, 0}, 1},
        {{-1280, -200}, 1},
        {{-1281, 0}, std::nullopt},
        {{-1, 824}, std::nullopt},
        {{1990, 10}, std::nullopt},
        {{2799, 599}, 2},
        {{2800, 599}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fw::monitor_at_point(monitors, c.point), c.expected)
            << c.point.x << "," << c.point.y;
    EXPECT_EQ(fw::monitor_at_point({}, {0, 0}), std::nullopt);
    // The far edge of the coordinate range does not wrap around to the other side.
    EXPECT_EQ(fw::monitor_at_point({monitor(INT32_MAX - 10, 0, 100, 100)}, {INT32_MIN, 0}),
              std::nullopt);
}

}  // namespace
