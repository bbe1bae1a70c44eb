#include "gtk/render_mode.h"

#include <gtest/gtest.h>

namespace {

using fw::gtk::AccelerationPolicy;
using fw::gtk::RenderNode;

struct Case {
    RenderNode node;
    std::optional<std::string_view> env;
    AccelerationPolicy expected;
};

TEST(GtkRenderMode, ChoosesCompositingFromRenderNodeAndUserChoice) {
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
            << (c.node == RenderNode::Present ? "node" : "no node") << " env=" << c.env.value_or("<unset>");
}

TEST(GtkRenderMode, OverlayScrollbarsOnlyWithCompositingUnlessTheUserChose) {
    using fw::gtk::wants_overlay_scrollbars;
    EXPECT_TRUE(wants_overlay_scrollbars(AccelerationPolicy::EngineDefault, std::nullopt));
    EXPECT_FALSE(wants_overlay_scrollbars(AccelerationPolicy::Never, std::nullopt));
    EXPECT_TRUE(wants_overlay_scrollbars(AccelerationPolicy::Never, "1"));
    EXPECT_FALSE(wants_overlay_scrollbars(AccelerationPolicy::EngineDefault, "0"));
}

}  // namespace
