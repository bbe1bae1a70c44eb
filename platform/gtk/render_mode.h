#pragma once

#include <optional>
#include <string_view>

namespace fw::gtk {

enum class RenderNode { Present, Absent };

// How the web engine may use GPU compositing. Never keeps it from running GL in software.
enum class AccelerationPolicy { Never, EngineDefault };

// Decides the engine's rendering mode at start-up. A value of WEBKIT_DISABLE_COMPOSITING_MODE set by
// the user wins ("0" asks for compositing, anything else turns it off); otherwise compositing is only
// left on when a DRM render node exists.
AccelerationPolicy choose_acceleration_policy(RenderNode render_node,
                                              std::optional<std::string_view> disable_compositing_env);

}  // namespace fw::gtk
