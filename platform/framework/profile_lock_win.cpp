#include <io.h>

#include "framework/profile_lock.h"

namespace fw {

void UniqueFd::reset(int fd) {
    if (m_fd >= 0) _close(m_fd);
    m_fd = fd;
}

// The Windows builds claim no profile yet (ProfileClaim::claim is not built there), so no
// ProfileLock exists and no later launch waits for an answer.
void ProfileLock::answer_launches(const std::function<void(const Launch&)>&) {}

}  // namespace fw
