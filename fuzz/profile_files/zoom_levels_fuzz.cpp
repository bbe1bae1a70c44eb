// Feeds arbitrary bytes to the reader of zoom-levels.json: every level it keeps is one of the
// usable ones, and what it accepts is written back and read again to the same levels.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gtk/page/zoom_levels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::map<std::string, double> levels =
        fw::gtk::parse_zoom_levels(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& [host, level] : levels)
        if (!(level >= 0.29 && level <= 3.01) || level == 1.0) std::abort();
    if (fw::gtk::parse_zoom_levels(fw::gtk::zoom_levels_text(levels)) != levels) std::abort();
    return 0;
}
