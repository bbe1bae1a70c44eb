#pragma once

// The program that root runs to install an update of the Linux build. It trusts nothing the user
// could change after the shell's checks: it takes the package's bytes on its standard input into a
// folder of its own that only root can write, checks there that they are the bytes the shell
// checked (their SHA-256) and the release it was told (the package's own control fields), and
// installs that copy. It takes no program or path from its caller or from the environment.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "updater/program_output.h"

namespace updater {

// Where the helper of the package `package_name` is installed:
// /usr/lib/<package_name>/install-update.
std::filesystem::path install_helper_path(std::string_view package_name);

// What the helper installs and with which programs. The production values are fixed when it is
// built; tests point dpkg at a private root.
struct InstallHelperSettings {
    // The package it installs releases of.
    std::string package_name;
    // The folder under which each install makes its private one (made when missing, root's alone).
    std::filesystem::path work_root;
    // apt-get's path; empty or not there: dpkg installs the package alone, once its dependencies
    // are found installed.
    std::string apt = "/usr/bin/apt-get";
    std::string dpkg = "/usr/bin/dpkg";
    // Options placed before "-i", for instance "--root=<dir>".
    std::vector<std::string> dpkg_options;
    std::size_t max_package_bytes = std::size_t{1} << 30;
};

// The SHA-256 of the bytes in lower-case hex, as the helper's argument carries it.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The helper's arguments after its name: the version the package must carry and its SHA-256. The
// error is the usage text.
struct InstallHelperRequest {
    std::string version;
    std::string sha256;
};
fw::Result<InstallHelperRequest> parse_install_helper_arguments(
    std::span<const std::string> arguments);

// Copies the package from `package_fd` into a new folder under the work root, checks the copy
// (size, SHA-256, Package, Version and Architecture, and its dependencies where dpkg installs it
// alone), installs the copy with apt-get ("install -y -q --no-remove -- <copy>") or dpkg
// ("<options> -i -- <copy>"), then removes it. Any failure installs nothing; the error names it.
fw::Result<void> run_install_helper(const InstallHelperSettings& settings,
                                    const InstallHelperRequest& request, int package_fd);

// The helper program's whole body: the arguments, the install, a "vara-update: install-update: ..."
// line on the standard error stream for a failure, and the exit status (0 installed, 1 not, 2
// usage).
int install_helper_main(const InstallHelperSettings& settings,
                        std::span<const std::string> arguments);

}  // namespace updater
