#pragma once

#include <string>
#include <vector>

#include "framework/result.h"

namespace updater {

// Runs a program (found in PATH) to its end and returns its standard output, or an error when it
// cannot start or ends with another status than 0.
fw::Result<std::string> program_output(const std::vector<std::string>& arguments);

}  // namespace updater
