#include "window_state.h"

namespace window_state {

fw::Result<void> WindowStateStore::save(const fw::AppHandle& /*app*/, std::uint32_t /*flags*/) {
    // Recording and restoring geometry is not built yet; saving succeeds without writing.
    return fw::ok();
}

}  // namespace window_state
