#pragma once

// A small tmpfs mounted over a folder in a mount namespace of the calling thread alone, for tests
// of what a full disk does: the rest of the machine, and the other threads of the test, never see
// it. It needs root (as the tests run in CI). The mount goes with the object.

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/result.h"

namespace test_support {

class SmallDisk {
  public:
    enum class Writes { Allowed, Refused };

    // Mounts a tmpfs of `size` (as mount's "size=" takes it, e.g. "256k") over `folder`, which must
    // exist; with Writes::Refused it is read-only (and empty).
    static fw::Result<SmallDisk> mount(const std::filesystem::path& folder, const std::string& size,
                                       Writes writes = Writes::Allowed) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return fw::error(std::string("no mount namespace of its own: ") + std::strerror(errno));
        const unsigned long flags = writes == Writes::Refused ? MS_RDONLY : 0;
        if (::mount("tmpfs", folder.c_str(), "tmpfs", flags, ("size=" + size).c_str()) != 0)
            return fw::error("cannot mount a tmpfs on " + folder.string() + ": " +
                             std::strerror(errno));
        return SmallDisk(folder);
    }
    SmallDisk(SmallDisk&& other) noexcept : m_folder(std::exchange(other.m_folder, {})) {}
    SmallDisk& operator=(SmallDisk&&) = delete;
    ~SmallDisk() {
        if (!m_folder.empty()) ::umount2(m_folder.c_str(), MNT_DETACH);
    }

    // Fills what is left of the file system with a file named `FILLER`.
    void fill() const {
        std::ofstream filler(m_folder / FILLER, std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }

    static constexpr const char* FILLER = "filler";

  private:
    explicit SmallDisk(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    std::filesystem::path m_folder;
};

}  // namespace test_support
