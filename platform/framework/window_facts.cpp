#include "window_facts.h"

namespace fw {

std::optional<std::size_t> monitor_at_point(const std::vector<MonitorFacts>& monitors,
                                            Position point) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const MonitorFacts& m = monitors[i];
        // 64-bit sums: a monitor at the far edge of the coordinate range must not wrap.
        const std::int64_t right = std::int64_t(m.position.x) + m.size.width;
        const std::int64_t bottom = std::int64_t(m.position.y) + m.size.height;
        if (point.x >= m.position.x && point.x < right && point.y >= m.position.y &&
            point.y < bottom)
            return i;
    }
    return std::nullopt;
}

}  // namespace fw
