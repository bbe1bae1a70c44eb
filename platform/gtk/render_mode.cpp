#include "render_mode.h"

namespace fw::gtk {

AccelerationPolicy choose_acceleration_policy(RenderNode render_node,
                                              std::optional<std::string_view> disable_compositing_env) {
    // The engine reads the same variable itself; an explicit choice of the user is kept as given.
    if (disable_compositing_env)
        return *disable_compositing_env == "0" ? AccelerationPolicy::EngineDefault : AccelerationPolicy::Never;
    // Without a render node compositing would run GL in software, which costs start-up time and memory.
    return render_node == RenderNode::Present ? AccelerationPolicy::EngineDefault : AccelerationPolicy::Never;
}

bool wants_overlay_scrollbars(AccelerationPolicy policy, std::optional<std::string_view> overlay_scrolling_env) {
    if (overlay_scrolling_env) return *overlay_scrolling_env != "0";
    return policy == AccelerationPolicy::EngineDefault;
}

}  // namespace fw::gtk
