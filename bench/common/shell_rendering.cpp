/*
 * Asks the GTK layer's own policy functions what this machine calls for and flattens the answer to
 * a mode word and "NAME=value" strings.
 */
#include "shell_rendering.h"

#include <optional>

#include "gtk/render_mode.h"

namespace bench {

RenderingSettings shell_rendering_settings() {
    const fw::gtk::AccelerationPolicy policy = fw::gtk::choose_acceleration_policy(
        fw::gtk::has_render_node() ? fw::gtk::RenderNode::Present : fw::gtk::RenderNode::Absent,
        std::nullopt);
    RenderingSettings settings;
    settings.mode = policy == fw::gtk::AccelerationPolicy::Never ? "never" : "default";
    // The lookup answers nullopt for every name, so no value already set reaches the function
    // through it.
    for (const fw::gtk::EnvironmentVariable& variable : fw::gtk::start_up_environment(
             policy,
             fw::gtk::has_drm_device() ? fw::gtk::DrmDevice::Present : fw::gtk::DrmDevice::Absent,
             [](const char*) { return std::nullopt; }))
        settings.env.push_back(std::string(variable.name) + "=" + variable.value);
    return settings;
}

}  // namespace bench
