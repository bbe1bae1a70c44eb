#pragma once

// Whether the system's package manager updates this shell: its package is known to apt from the
// maker's repository (the sources file that the package installed, enabled and read by apt). Then
// the shell neither downloads nor installs; it only tells the user what the system will install.

#include <string>
#include <string_view>

namespace shell {

// Whether `policy`, the output of `apt-cache policy <package>`, lists a version of the package
// from the repository at `repository_url`.
bool offered_by_repository(std::string_view policy, std::string_view repository_url);

// Asks apt whether the maker's repository at `repository_url` offers `package`; false where apt
// cannot be asked.
bool system_updates_package(const std::string& package, const std::string& repository_url);

}  // namespace shell
