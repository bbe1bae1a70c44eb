#pragma once

// Which release a Debian package file is, by its own control fields. A signature proves who made a
// package, not which release it is: a feed, or anyone between it and us, could otherwise offer any
// package ever signed with the same key (an older release, another edition) as the newest one.

#include <filesystem>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace updater {

struct DebIdentity {
    std::string name;
    std::string version;
    std::string architecture;
};

// Reads the Package, Version and Architecture fields of a package file with dpkg-deb.
fw::Result<DebIdentity> read_deb_identity(const std::filesystem::path& package);

// Reads the same fields from dpkg-deb's listing of them ("Package: x" lines); a field that is
// missing is an error naming it.
fw::Result<DebIdentity> parse_deb_identity(std::string_view fields);

// The architecture that dpkg installs packages for on this machine ("amd64").
fw::Result<std::string> machine_architecture();

// Whether the package is the promised release: the expected name and version exactly, and the
// expected architecture or "all". The error names the first field that differs.
fw::Result<void> check_deb_identity(const DebIdentity& found, const DebIdentity& expected);

// read_deb_identity, then check_deb_identity against `name`, the Debian version of the semantic
// `version` (deb_version.h) and this machine's architecture.
fw::Result<void> check_deb_is_release(const std::filesystem::path& package, std::string_view name,
                                      std::string_view version);

}  // namespace updater
