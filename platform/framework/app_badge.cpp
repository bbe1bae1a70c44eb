/*
 * Turns a badge into what each place can show: a signed count for launchers, and a short label
 * that badged_title also appends to window titles.
 */
#include "app_badge.h"

#include <limits>

namespace fw {

LauncherCount launcher_count(const AppBadge& badge) {
    if (badge.kind != AppBadge::Kind::Count) return {};
    constexpr auto MOST = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Counts above the signed maximum are capped, since 2^63 would otherwise convert to a negative
    // number.
    return {static_cast<std::int64_t>(badge.count < MOST ? badge.count : MOST), true};
}

std::string badge_label(const AppBadge& badge) {
    switch (badge.kind) {
        case AppBadge::Kind::Count:
            return std::to_string(badge.count);
        case AppBadge::Kind::Flag:
            return "\u2022";
        case AppBadge::Kind::None:
            break;
    }
    return {};
}

std::string badged_title(const std::string& title, const AppBadge& badge) {
    const std::string label = badge_label(badge);
    return label.empty() ? title : title + " (" + label + ")";
}

}  // namespace fw
