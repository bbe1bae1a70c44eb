/*
 * Checks how the GTK backend decides on accelerated compositing and which environment variables
 * follow from it. One function weighs the presence of a render node against the user's setting;
 * the other lists the variables to set when compositing is off, leaving out those the user has
 * already set. Both receive the environment as an argument, so the tests do not change the
 * process's real one.
 */
#include "gtk/render_mode.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using fw::gtk::AccelerationPolicy;
using fw::gtk::RenderNode;

struct Case {
    RenderNode node;
    // nullopt means the variable is not set at all; an empty string is a value the user gave.
    std::optional<std::string_view> env;
    AccelerationPolicy expected;
};

TEST(GtkRenderMode, ChoosesCompositingFromRenderNodeAndUserChoice) {
    // Without a setting the render node decides. With one, "0" leaves the choice to the engine and
    // anything else, including the empty string and "yes", turns compositing off.
    const Case cases[] = {
        {RenderNode::Absent, std::nullopt, AccelerationPolicy::Never},
        {RenderNode::Present, std::nullopt, AccelerationPolicy::EngineDefault},
        // The user's explicit setting wins in both directions.
        {RenderNode::Present, "1", AccelerationPolicy::Never},
        {RenderNode::Present, "", AccelerationPolicy::Never},
        {RenderNode::Absent, "0", AccelerationPolicy::EngineDefault},
        {RenderNode::Present, "0", AccelerationPolicy::EngineDefault},
        {RenderNode::Absent, "yes", AccelerationPolicy::Never},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fw::gtk::choose_acceleration_policy(c.node, c.env), c.expected)
            << (c.node == RenderNode::Present ? "node" : "no node")
            << " env=" << c.env.value_or("<unset>");
}

TEST(GtkRenderMode, WithoutCompositingSetsWhatTheUserLeftUnset) {
    using fw::gtk::DrmDevice;
    using Variables = std::vector<std::pair<std::string, std::string>>;
    // Runs start_up_environment against a made-up user environment and copies the result into
    // owned strings, so it can be compared after the call.
    const auto set = [](AccelerationPolicy policy, DrmDevice device,
                        std::map<std::string, std::string> user) {
        Variables out;
        const auto env = [&](const char* name) -> std::optional<std::string_view> {
            const auto it = user.find(name);
            // The view points into the map's own string, which outlives the call because "user" is
            // the lambda's parameter.
            return it == user.end() ? std::nullopt : std::optional<std::string_view>(it->second);
        };
        for (const auto& variable : fw::gtk::start_up_environment(policy, device, env))
            out.emplace_back(variable.name, variable.value);
        return out;
    };
    // The result is compared as a list, so the order counts as well as the values.
    const Variables without_compositing = {{"GTK_OVERLAY_SCROLLING", "0"},
                                           {"GDK_GL", "disable"},
                                           {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
    // A missing DRM device adds one variable at the end and leaves the first three as they are.
    Variables without_device = without_compositing;
    without_device.emplace_back("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/none");
    EXPECT_EQ(set(AccelerationPolicy::Never, DrmDevice::Present, {}), without_compositing);
    EXPECT_EQ(set(AccelerationPolicy::Never, DrmDevice::Absent, {}), without_device);
    // Compositing asked for on a machine without a GPU is left to the engine whole.
    EXPECT_EQ(set(AccelerationPolicy::EngineDefault, DrmDevice::Absent, {}), Variables{});
    EXPECT_EQ(set(AccelerationPolicy::EngineDefault, DrmDevice::Present, {}), Variables{});
    // A value the user set, even an empty one, is theirs.
    EXPECT_EQ(set(AccelerationPolicy::Never, DrmDevice::Absent,
                  {{"GTK_OVERLAY_SCROLLING", "1"},
                   {"GDK_GL", ""},
                   {"WEBKIT_WEB_RENDER_DEVICE_FILE", ""}}),
              (Variables{{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}));
    // With compositing left to the engine nothing is added, whatever the user has set.
    EXPECT_EQ(set(AccelerationPolicy::EngineDefault, DrmDevice::Present, {{"GDK_GL", "gles"}}),
              Variables{});
}

}  // namespace
