#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace updater {

// How the Windows installer runs: with a progress bar only, silently, or with its basic dialogs.
enum class WindowsInstallMode { Passive, Quiet, BasicUi };

// The "updater" settings section of the edition record.
struct Config {
    std::vector<std::string> endpoints;
    // Base64 of the whole text of a Minisign public key file.
    std::string pubkey;
    WindowsInstallMode install_mode = WindowsInstallMode::Passive;
    bool allow_downgrades = false;
    // Extra request headers, in the order the section gives them.
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> installer_args;
    // The product whose releases the signatures name (see check_signed_release). Not part of the
    // section: the service takes it from the package information.
    std::string product;

    // Reads the section. Unknown keys are ignored; error texts name the offending key.
    static fw::Result<Config> parse(const fw::Json& section);
};

}  // namespace updater
