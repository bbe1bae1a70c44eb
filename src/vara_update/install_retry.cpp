/*
 * Reads the record of a failed install and decides whether that version must still wait. The
 * file's text gives the version and its modification time the moment of failure.
 */
#include "vara_update/install_retry.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace shell {

std::optional<FailedInstall> read_failed_install(const std::filesystem::path& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The final newline marks a complete record: "1.0.2\n" gives version 1.0.2, while "1.0"
    // without one is ignored.
    if (!text.ends_with('\n')) return std::nullopt;
    text.pop_back();
    const auto when = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec) +
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(
                          std::chrono::nanoseconds(status.st_mtim.tv_nsec));
    return FailedInstall{std::move(text), when};
}

bool install_held_back(const std::optional<FailedInstall>& failed, std::string_view version,
                       std::chrono::system_clock::time_point now) {
    if (!failed || failed->version != version) return false;
    const auto age = now - failed->when;
    // At an age of exactly 24 hours the install is allowed again.
    return age >= std::chrono::system_clock::duration::zero() && age < INSTALL_RETRY_AFTER;
}

}  // namespace shell
