#pragma once

#include <string>
#include <vector>

#include "framework/result.h"

namespace updater {

// The environment of every program that the update step runs, and nothing else: whatever the user's
// environment holds (PATH, TMPDIR, loader variables) changes nothing, and output is not translated.
inline constexpr const char* FIXED_ENVIRONMENT[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                                    "DEBIAN_FRONTEND=noninteractive",
                                                    "LC_ALL=C.UTF-8", nullptr};

enum class ProgramEnvironment {
    // FIXED_ENVIRONMENT, the program named by its absolute path (nothing is looked up in PATH): for
    // what the update step runs, as the user or as root.
    Fixed,
    // The caller's own environment and PATH: for the maker's tools, which may ask on a terminal.
    Callers,
};

// Runs a program to its end and returns its standard output, or an error when it cannot start or
// ends with another status than 0.
fw::Result<std::string> program_output(const std::vector<std::string>& arguments,
                                       ProgramEnvironment environment = ProgramEnvironment::Fixed);

}  // namespace updater
