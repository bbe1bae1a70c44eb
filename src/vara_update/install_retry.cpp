/*
 * Reads the record of a failed install and decides whether the same version must still wait. The
 * file's text gives the version and its modification time gives the moment of failure, so writing
 * the file again restarts the wait. Without a usable record nothing is held back.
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
    return failed_install_from(
        std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()),
        status.st_mtim);
}

std::optional<FailedInstall> failed_install_from(std::string text,
                                                 const struct timespec& modified) {
    // A text without its final newline, an empty one included, counts as no record; "1.2.0" with a
    // newline gives version "1.2.0".
    if (!text.ends_with('\n')) return std::nullopt;
    text.pop_back();
    using Clock = std::chrono::system_clock;
    // Whole seconds first: a far date overflows the clock's finer unit.
    constexpr auto earliest = std::chrono::floor<std::chrono::seconds>(Clock::time_point::min());
    constexpr auto latest = std::chrono::floor<std::chrono::seconds>(Clock::time_point::max());
    const std::chrono::sys_seconds seconds{std::chrono::seconds(modified.tv_sec)};
    Clock::time_point when;
    // The limits themselves are clamped too, since adding nanoseconds in the last second could
    // overflow.
    if (seconds <= earliest)
        when = Clock::time_point::min();
    else if (seconds >= latest)
        when = Clock::time_point::max();
    else
        when = seconds + std::chrono::nanoseconds(modified.tv_nsec);
    return FailedInstall{std::move(text), when};
}

bool install_held_back(const std::optional<FailedInstall>& failed, std::string_view version,
                       std::chrono::system_clock::time_point now) {
    // Another version is never held back by this record.
    if (!failed || failed->version != version) return false;
    // Compared without subtracting the record's time, which may be the clock's earliest.
    return failed->when <= now && failed->when > now - INSTALL_RETRY_AFTER;
}

}  // namespace shell
