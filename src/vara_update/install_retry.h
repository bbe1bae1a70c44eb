#pragma once

// An update whose install failed is not tried again at every quit: the failed install restarts
// the old version, which downloads the same update again, and each quit would fail and restart
// the shell once more. The failed version is remembered in a file of the configuration folder and
// left alone at quit for a day; it is still downloaded and verified meanwhile.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct timespec;

namespace shell {

inline constexpr std::string_view FAILED_INSTALL_FILE = ".update-failed";
inline constexpr std::chrono::hours INSTALL_RETRY_AFTER{24};

// The version whose install failed, and when: the record's text and its modification time.
struct FailedInstall {
    std::string version;
    std::chrono::system_clock::time_point when;
};

// The record at `path`, or nothing when it is missing or unreadable.
std::optional<FailedInstall> read_failed_install(const std::filesystem::path& path);

// The record made of the file's text and modification time, or nothing when the text is not one
// whole line. A time beyond what the clock can hold (a file dated centuries away) is taken as the
// clock's earliest or latest time.
std::optional<FailedInstall> failed_install_from(std::string text, const struct timespec& modified);

// Whether installing `version` at `now` waits: it failed to install less than INSTALL_RETRY_AFTER
// ago. A failure time after `now` means the clock was set back, and does not hold the install.
bool install_held_back(const std::optional<FailedInstall>& failed, std::string_view version,
                       std::chrono::system_clock::time_point now);

}  // namespace shell
