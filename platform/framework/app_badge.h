#pragma once

#include <cstdint>
#include <string>

namespace fw {

// What the application's icon shows beside it, on the dock, in the tray and at the end of the main
// window's title: nothing, a mark without a number, or a count.
struct AppBadge {
    enum class Kind { None, Flag, Count };
    Kind kind = Kind::None;
    std::uint64_t count = 0;  // Count only, never 0

    static AppBadge none() { return {}; }
    static AppBadge flag() { return {Kind::Flag, 0}; }
    // A count of 0 shows nothing.
    static AppBadge of(std::uint64_t count) {
        return count == 0 ? none() : AppBadge{Kind::Count, count};
    }
    bool operator==(const AppBadge&) const = default;
};

// The properties of a launcher entry that carry a badge: docks show `count` while `visible`. A dock
// has no mark without a number, so a flag shows nothing there.
struct LauncherCount {
    std::int64_t count = 0;
    bool visible = false;
    bool operator==(const LauncherCount&) const = default;
};
LauncherCount launcher_count(const AppBadge& badge);

// The text beside the tray icon: the count, a dot for a flag, empty for none.
std::string badge_label(const AppBadge& badge);

// `title` with the badge's label at its end in parentheses: "Velmora (3)"; `title` alone for none.
std::string badged_title(const std::string& title, const AppBadge& badge);

}  // namespace fw
