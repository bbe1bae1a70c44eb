// Feeds arbitrary bytes to the window-state file reader: what it accepts is written back and read
// again to the same entries.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "window_state/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const window_state::Entries entries =
        window_state::parse_entries(std::string_view(reinterpret_cast<const char*>(data), size));
    if (window_state::parse_entries(window_state::serialise_entries(entries)) != entries)
        std::abort();
    return 0;
}
