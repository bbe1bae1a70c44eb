#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace fw {

// A semantic version (major.minor.patch with optional pre-release and build parts).
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;    // dot-separated pre-release identifiers
    std::vector<std::string> build;  // dot-separated build identifiers; never part of ordering

    // Strict parse; a leading "v" is not accepted. Error texts name what is wrong.
    static Result<SemVer> parse(std::string_view text);
    std::string to_string() const;
};

// Precedence order: numbers, then pre-release (a version without one ranks higher; identifiers
// compared numerically when both are numeric, numeric below alphanumeric, shorter list lower).
// Build metadata is ignored.
std::strong_ordering compare(const SemVer& a, const SemVer& b);
inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
inline bool operator>(const SemVer& a, const SemVer& b) { return compare(a, b) > 0; }
inline bool same_precedence(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }

}  // namespace fw
