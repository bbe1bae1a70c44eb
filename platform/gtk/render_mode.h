#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace fw::gtk {

enum class RenderNode { Present, Absent };
enum class DrmDevice { Present, Absent };

// Whether this machine has a DRM render node (/dev/dri/renderD*), that is a GPU the engine can use.
bool has_render_node();
// Whether it has any DRM device node at all (/dev/dri/card* or renderD*): a GPU or a display
// controller.
bool has_drm_device();

// How the web engine may use GPU compositing. Never keeps it from running GL in software.
enum class AccelerationPolicy { Never, EngineDefault };

// Decides the engine's rendering mode at start-up. A value of WEBKIT_DISABLE_COMPOSITING_MODE set
// by the user wins ("0" asks for compositing, anything else turns it off); otherwise compositing is
// only left on when a DRM render node exists.
AccelerationPolicy choose_acceleration_policy(
    RenderNode render_node, std::optional<std::string_view> disable_compositing_env);

struct EnvironmentVariable {
    const char* name;
    const char* value;
};

// The variables to set before GTK and the engine start, which both read then (the engine's web
// processes inherit them). Without compositing:
// - classic scrollbars instead of overlay ones, which appear on a page that scrolls and fade out
//   again: every step of that fade repaints the whole page in software, for seconds after each
//   load;
// - no GL renderer in this process: pages reach the window as plain images that GTK draws with
//   cairo, yet GTK probes GLX when it opens the display and the engine draws through GL in its
//   DMA-BUF renderer, each loading the GL driver (in software, Mesa with LLVM) on the way to the
//   first paint for nothing;
// - and on a machine without any DRM device, a render device for the web processes that names no
//   device: the engine otherwise looks for one when it starts its first web process, through an
//   EGL display in this process, which loads the GL driver too, and finds none.
// A variable the user set is kept as given.
std::vector<EnvironmentVariable> start_up_environment(
    AccelerationPolicy policy, DrmDevice drm_device,
    const std::function<std::optional<std::string_view>(const char*)>& env);

}  // namespace fw::gtk
