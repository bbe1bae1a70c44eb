/*
 * Reduces the answers for microphone and camera to one, testing for nothing asked, then a denial,
 * then full permission.
 */
#include "browser/permission_answer.h"

namespace fw::gtk {

fw::PermissionAnswer combine_media_answers(std::optional<fw::PermissionAnswer> microphone,
                                           std::optional<fw::PermissionAnswer> camera) {
    using fw::PermissionAnswer;
    if (!microphone && !camera) return PermissionAnswer::Default;
    // An empty optional never equals Deny, so a part not asked for cannot deny.
    if (microphone == PermissionAnswer::Deny || camera == PermissionAnswer::Deny)
        return PermissionAnswer::Deny;
    const bool mic_ok = !microphone || *microphone == PermissionAnswer::Allow;
    const bool cam_ok = !camera || *camera == PermissionAnswer::Allow;
    return mic_ok && cam_ok ? PermissionAnswer::Allow : PermissionAnswer::Default;
}

}  // namespace fw::gtk
