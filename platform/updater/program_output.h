#pragma once

#include <string>
#include <vector>

#include "framework/result.h"

namespace updater {

// The environment of every program that the update step runs, and nothing else: whatever the user's
// environment holds (PATH, TMPDIR, loader variables) changes nothing, and output is not translated.
inline constexpr const char* FIXED_ENVIRONMENT[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                                    "DEBIAN_FRONTEND=noninteractive", "LC_ALL=C.UTF-8", nullptr};

// Runs a program with FIXED_ENVIRONMENT, named by its absolute path (nothing is looked up in PATH), to its end and returns its standard output, or an error when it
// cannot start or ends with another status than 0.
fw::Result<std::string> program_output(const std::vector<std::string>& arguments);

}  // namespace updater
