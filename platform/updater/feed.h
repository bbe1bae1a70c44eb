#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"
#include "framework/semver.h"

namespace updater {

// What this build is: operating system, architecture and installer kind. An empty installer kind
// means that the build does not know it.
struct Target {
    std::string os;
    std::string arch;
    std::string bundle_type;
};

// This Linux build: "linux", "x86_64", a Debian package.
Target linux_target();
// The Windows build packaged as an NSIS installer.
Target windows_nsis_target();
// The target of the build this code is compiled into.
Target build_target();

// The platform keys to look for in a static manifest, most specific first.
std::vector<std::string> platform_keys(const Target& target);

// The running version as it goes into a URL: control characters, "+", DEL and non-ASCII bytes are
// percent-encoded.
std::string encode_version_for_url(std::string_view version);

// Replaces the percent-encoded placeholders, then the plain ones, in an endpoint's text.
std::string replace_placeholders(std::string_view endpoint, std::string_view current_version,
                                 const Target& target);

// Where a release's package is and how it is signed.
struct PlatformEntry {
    std::string url;
    std::string signature;  // base64 of the whole text of a Minisign signature file
    bool operator==(const PlatformEntry&) const = default;
};

// A release manifest as the feed serves it.
struct Manifest {
    std::string version_text;
    fw::SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // Static form: entries by platform key. Absent in the dynamic form, which uses `entry`.
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    PlatformEntry entry;
    fw::Json raw;
};

// Reads a manifest from a response body. Never throws; the error text says what is wrong.
fw::Result<Manifest> parse_manifest(std::string_view body);

// The entry for this build: the dynamic entry, or the first platform key present.
fw::Result<PlatformEntry> choose_platform_entry(const Manifest& manifest, const Target& target);

// RFC 3339 date-time ("2026-01-02T03:04:05Z", fractions and offsets allowed), with range checks.
bool is_rfc3339_date_time(std::string_view text);

enum class Downgrades { Refuse, Allow };

// Whether a release is offered: strictly newer, or any other version when downgrades are allowed.
bool should_offer(const fw::SemVer& release, const fw::SemVer& current, Downgrades downgrades);

}  // namespace updater
