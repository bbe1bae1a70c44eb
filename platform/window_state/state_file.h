#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace window_state {

// The recorded state of one window. Sizes are the web view's area and positions the outer frame's
// top-left corner, all in physical pixels.
struct Entry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // The position before the last move: after a maximize, where the window was before it.
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const Entry&) const = default;
    // An entry equal to the default one means that nothing was recorded.
    bool empty() const { return *this == Entry{}; }
};

// Window label to entry.
using Entries = std::map<std::string, Entry, std::less<>>;

// Reads the file's text. Anything but a JSON object whose every value is a complete entry with
// numbers in range gives no entries at all: a damaged file counts as no file.
Entries parse_entries(std::string_view text);

// The file's text: an object of entries, two-space indentation, the keys of each entry in a fixed
// order.
std::string serialise_entries(const Entries& entries);

}  // namespace window_state
