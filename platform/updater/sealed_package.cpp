#include "updater/sealed_package.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace updater {

fw::Result<SealedPackage> SealedPackage::create(std::span<const std::uint8_t> bytes) {
    SealedPackage sealed(::memfd_create("vara-update-package", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (sealed.m_fd < 0)
        return fw::error(std::string("cannot hold the package: ") + std::strerror(errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(sealed.m_fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            return fw::error(std::string("cannot hold the package: ") + std::strerror(errno));
        written += static_cast<std::size_t>(n);
    }
    if (::fcntl(sealed.m_fd, F_ADD_SEALS,
                F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
        ::lseek(sealed.m_fd, 0, SEEK_SET) != 0)
        return fw::error(std::string("cannot seal the package: ") + std::strerror(errno));
    return sealed;
}

SealedPackage::~SealedPackage() {
    if (m_fd >= 0) ::close(m_fd);
}

std::string SealedPackage::path() const {
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(m_fd);
}

}  // namespace updater
