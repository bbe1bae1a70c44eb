#pragma once

// The Debian version of a release, and Debian's order of versions. A semantic pre-release
// X.Y.Z-PRE is packaged as X.Y.Z~PRE: dpkg sorts '~' before anything, even the end of the text, so
// 1.0.2~rc.1 comes before 1.0.2 as 1.0.2-rc.1 comes before 1.0.2, where 1.0.2-rc.1 itself would
// come after it.

#include <compare>
#include <string>
#include <string_view>

#include "framework/result.h"
#include "framework/semver.h"

namespace updater {

// X.Y.Z as it is, X.Y.Z-PRE as X.Y.Z~PRE with the dots of PRE kept. Refused: a build part (dpkg
// would order by it, where semantic versions ignore it, so one release could have two packages
// of different order) and a hyphen in PRE (in a Debian version without a revision, a hyphen starts
// the revision).
fw::Result<std::string> debian_version(const fw::SemVer& version);
fw::Result<std::string> debian_version(std::string_view semver_text);

// The semantic version that a Debian version made by debian_version stands for; any other Debian
// version is an error naming it.
fw::Result<fw::SemVer> semver_of_debian(std::string_view debian);

// dpkg's order of two versions that have neither epoch nor revision, as debian_version makes
// them: runs of digits compared as numbers, the text between them character by character with
// '~' first, then the end of the text, then letters, then every other character.
std::strong_ordering compare_debian_versions(std::string_view a, std::string_view b);

}  // namespace updater
