#pragma once

// A verified update kept between runs in the edition's state folder, which the web engine binds
// into no web process. A run that ends with an update pending (the session ended, the shell was
// killed) leaves it there, and the next start verifies it again from disk instead of downloading it
// again. What is read there is taken as outside input: the folder must be this user's alone, and
// only regular files no larger than the package limit are read, once each.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "framework/semver.h"
#include "updater/config.h"
#include "updater/updater.h"

namespace shell {

// The folder under the edition's state folder that holds the kept update (earlier builds kept it
// under the cache folder), and its two files: the package as downloaded and a record of the feed's
// version and signature for it.
inline constexpr std::string_view KEPT_UPDATE_FOLDER = "update";
inline constexpr std::string_view KEPT_PACKAGE_FILE = "package.deb";
inline constexpr std::string_view KEPT_RECORD_FILE = "package.json";

// Where a verified update is kept, and the package name that a kept package must carry.
struct UpdateKeeping {
    // Empty: nothing is kept (no state folder, or a build whose packages have no identity check).
    std::filesystem::path folder;
    std::string package_name;
    // Where earlier builds kept it; moved to `folder` at the start. Empty: nowhere.
    std::filesystem::path old_folder;
    std::size_t max_package_bytes = std::size_t{1} << 30;
};

// A verified update waiting for the shell to quit: the release as the feed described it and the
// package's bytes.
struct PendingUpdate {
    updater::Update update;
    std::vector<std::uint8_t> installer;
};

// Writes the package (mode 0600) and then its record into the folder (mode 0700, made when missing;
// refused when it is a link or another user's), each through a temporary file renamed over the
// old one. A kept update is replaced whole: a crash
// between the two renames leaves a record that the package does not match, which then fails
// verification and is deleted.
fw::Result<void> keep_update(const std::filesystem::path& folder, const updater::Update& update,
                             std::span<const std::uint8_t> installer);

// Whether the package is the release `update` names: its own control fields name the expected
// package, the version and this machine's architecture (the check the install step makes).
fw::Result<void> check_kept_identity(const UpdateKeeping& keeping, const updater::Update& update,
                                     std::span<const std::uint8_t> package);

// The kept update, read once and verified again: its signature and the release it names
// (updater::verify_release), its identity on the same bytes, and a version that the running one
// (`current`) would still be offered. Nothing when nothing is kept. A kept update that fails any of
// this, or whose folder or files are not what the shell writes (a link, a pipe, a file too large,
// a folder open to others), is deleted, with one "vara-update: ..." line through `write_line`
// unless it is merely no longer newer than the running version.
std::optional<PendingUpdate> load_kept_update(
    const UpdateKeeping& keeping, const updater::Config& config, const fw::SemVer& current,
    const std::function<void(const std::string&)>& write_line);

// At the first start that keeps updates in `keeping.folder` (the folder is not there yet): makes
// it, moves a kept update from `keeping.old_folder` into it, reading it under the rules of
// load_kept_update, and removes the old folder. Later starts leave the old folder alone. A failure
// is written through `write_line`.
void move_kept_update(const UpdateKeeping& keeping,
                      const std::function<void(const std::string&)>& write_line);

// Deletes the kept package and its record; a missing one is no error.
void forget_kept_update(const std::filesystem::path& folder);

}  // namespace shell
