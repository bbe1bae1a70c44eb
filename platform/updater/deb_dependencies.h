#pragma once

// Whether a Debian package's dependencies are installed. apt resolves them itself; where only dpkg
// is there, the install checks them first, because dpkg unpacks a package over the installed
// version before it finds a dependency missing and leaves neither version working.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"

namespace updater {

// One package a relation accepts: a name and, optionally, a version condition (`op` is one of
// "<<", "<=", "=", ">=", ">>"; empty for none).
struct DebRelation {
    std::string name;
    std::string op;
    std::string version;
};

// A dependency: the alternatives separated by "|", any one of which will do.
using DebDependency = std::vector<DebRelation>;

// Parses a Depends or Pre-Depends field ("a, b (>= 1.2) | c:any"). Architecture qualifiers are
// dropped.
fw::Result<std::vector<DebDependency>> parse_deb_dependencies(std::string_view field);

struct InstalledPackage {
    std::string version;
    // Virtual packages it provides, with the version each is provided at (empty: none given).
    std::map<std::string, std::string> provides;
};

// Whether `version op required` holds by Debian's version order.
using DebVersionCheck = std::function<bool(const std::string& version, const std::string& op,
                                           const std::string& required)>;

// The dependencies that no installed package meets, each as "a | b (>= 1)".
std::vector<std::string> unmet_dependencies(
    const std::vector<DebDependency>& dependencies,
    const std::map<std::string, InstalledPackage>& installed, const DebVersionCheck& check);

// Reads the package file's Pre-Depends and Depends with dpkg-deb, the installed packages with
// dpkg-query and compares versions with dpkg. Fails naming what is missing.
fw::Result<void> check_dependencies_installed(const std::filesystem::path& package);

}  // namespace updater
