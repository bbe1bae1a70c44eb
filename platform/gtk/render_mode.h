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

// Whether GTK and the engine draw overlay scrollbars, which appear on a page that scrolls and fade
// out again. Without compositing every step of that fade repaints the whole page in software, for
// seconds after each load; classic scrollbars are drawn once. A value of GTK_OVERLAY_SCROLLING set by
// the user is kept as given.
bool wants_overlay_scrollbars(AccelerationPolicy policy, std::optional<std::string_view> overlay_scrolling_env);

}  // namespace fw::gtk
