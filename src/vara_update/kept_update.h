#pragma once

// A verified update kept between runs in the edition's cache folder. A run that ends with an update
// pending (the session ended, the shell was killed) leaves it there, and the next start verifies it
// again from disk instead of downloading it again.

#include <cstdint>
#include <filesystem>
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

// The folder under the edition's cache folder that holds the kept update, and its two files: the
// package as downloaded and a record of the feed's version and signature for it.
inline constexpr std::string_view KEPT_UPDATE_FOLDER = "update";
inline constexpr std::string_view KEPT_PACKAGE_FILE = "package.deb";
inline constexpr std::string_view KEPT_RECORD_FILE = "package.json";

// Where a verified update is kept, and the package name that a kept package must carry.
struct UpdateKeeping {
    // Empty: nothing is kept (no cache folder, or a build whose packages have no identity check).
    std::filesystem::path folder;
    std::string package_name;
};

// A verified update waiting for the shell to quit: the release as the feed described it and the
// package's bytes.
struct PendingUpdate {
    updater::Update update;
    std::vector<std::uint8_t> installer;
};

// Writes the package (mode 0600) and then its record into the folder (mode 0700, made when missing),
// each through a temporary file renamed over the old one. A kept update is replaced whole: a crash
// between the two renames leaves a record that the package does not match, which then fails
// verification and is deleted.
fw::Result<void> keep_update(const std::filesystem::path& folder, const updater::Update& update,
                             std::span<const std::uint8_t> installer);

// Whether the kept package is the release `update` names: its own control fields name the expected
// package, the version and this machine's architecture (the check the install step makes).
fw::Result<void> check_kept_identity(const UpdateKeeping& keeping, const updater::Update& update);

// The kept update, verified again from disk: its signature with the configured public key, its
// identity, and a version that the running one (`current`) would still be offered. Nothing when
// nothing is kept, and nothing when the kept update fails any of these: it is then deleted (an
// installed release, a damaged or changed file).
std::optional<PendingUpdate> load_kept_update(const UpdateKeeping& keeping, const updater::Config& config,
                                              const fw::SemVer& current);

// Deletes the kept package and its record; a missing one is no error.
void forget_kept_update(const std::filesystem::path& folder);

}  // namespace shell
