#include "render_mode.h"

#include <filesystem>
#include <initializer_list>
#include <string>

namespace fw::gtk {

namespace {

bool has_dri_node(const std::initializer_list<std::string_view> prefixes) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        const std::string name = entry.path().filename().string();
        for (const std::string_view prefix : prefixes)
            if (name.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace

bool has_render_node() { return has_dri_node({"renderD"}); }

bool has_drm_device() { return has_dri_node({"card", "renderD"}); }

AccelerationPolicy choose_acceleration_policy(
    RenderNode render_node, std::optional<std::string_view> disable_compositing_env) {
    // The engine reads the same variable itself; an explicit choice of the user is kept as given.
    if (disable_compositing_env)
        return *disable_compositing_env == "0" ? AccelerationPolicy::EngineDefault
                                               : AccelerationPolicy::Never;
    // Without a render node compositing would run GL in software, which costs start-up time and
    // memory.
    return render_node == RenderNode::Present ? AccelerationPolicy::EngineDefault
                                              : AccelerationPolicy::Never;
}

std::vector<EnvironmentVariable> start_up_environment(
    AccelerationPolicy policy, DrmDevice drm_device,
    const std::function<std::optional<std::string_view>(const char*)>& env) {
    if (policy != AccelerationPolicy::Never) return {};
    static constexpr EnvironmentVariable WITHOUT_COMPOSITING[] = {
        {"GTK_OVERLAY_SCROLLING", "0"},
        {"GDK_GL", "disable"},
        {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    };
    // The engine reads an empty value as unset; a node name that /dev/dri never holds is no device.
    static constexpr EnvironmentVariable NO_RENDER_DEVICE{"WEBKIT_WEB_RENDER_DEVICE_FILE",
                                                          "/dev/dri/none"};
    std::vector<EnvironmentVariable> variables;
    for (const EnvironmentVariable& variable : WITHOUT_COMPOSITING)
        if (!env(variable.name)) variables.push_back(variable);
    if (drm_device == DrmDevice::Absent && !env(NO_RENDER_DEVICE.name))
        variables.push_back(NO_RENDER_DEVICE);
    return variables;
}

}  // namespace fw::gtk
