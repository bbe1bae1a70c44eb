#pragma once

// A package's bytes in a sealed memory file: nothing can change them once written, and programs
// read exactly these bytes through path(), so what was verified is what they see.

#include <cstdint>
#include <span>
#include <string>

#include "framework/result.h"

namespace updater {

class SealedPackage {
  public:
    static fw::Result<SealedPackage> create(std::span<const std::uint8_t> bytes);
    SealedPackage(SealedPackage&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    SealedPackage& operator=(SealedPackage&&) = delete;
    SealedPackage(const SealedPackage&) = delete;
    ~SealedPackage();

    int fd() const { return m_fd; }
    // A path by which a program that this process starts opens the bytes: /proc/<pid>/fd/<fd>.
    std::string path() const;

  private:
    explicit SealedPackage(int fd) : m_fd(fd) {}
    int m_fd;
};

}  // namespace updater
