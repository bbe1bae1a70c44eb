#pragma once

#include <optional>

#include "framework/window.h"

namespace fw::gtk {

// One answer for a user-media request from the answers for its parts; a part the request does not
// ask for is nothing. Allowed only when every asked part is allowed, denied when any is denied,
// otherwise left to the engine.
fw::PermissionAnswer combine_media_answers(std::optional<fw::PermissionAnswer> microphone,
                                           std::optional<fw::PermissionAnswer> camera);

}  // namespace fw::gtk
