#include "render_mode.h"

#include <filesystem>

namespace fw::gtk {

bool has_render_node() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

AccelerationPolicy choose_acceleration_policy(RenderNode render_node,
                                              std::optional<std::string_view> disable_compositing_env) {
    // The engine reads the same variable itself; an explicit choice of the user is kept as given.
    if (disable_compositing_env)
        return *disable_compositing_env == "0" ? AccelerationPolicy::EngineDefault : AccelerationPolicy::Never;
    // Without a render node compositing would run GL in software, which costs start-up time and memory.
    return render_node == RenderNode::Present ? AccelerationPolicy::EngineDefault : AccelerationPolicy::Never;
}

std::vector<EnvironmentVariable> start_up_environment(
    AccelerationPolicy policy, const std::function<std::optional<std::string_view>(const char*)>& env) {
    if (policy != AccelerationPolicy::Never) return {};
    static constexpr EnvironmentVariable WITHOUT_COMPOSITING[] = {
        {"GTK_OVERLAY_SCROLLING", "0"},
        {"GDK_GL", "disable"},
        {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    };
    std::vector<EnvironmentVariable> variables;
    for (const EnvironmentVariable& variable : WITHOUT_COMPOSITING)
        if (!env(variable.name)) variables.push_back(variable);
    return variables;
}

}  // namespace fw::gtk
