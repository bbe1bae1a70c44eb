#pragma once

// A call as the page side of the bridge posts it: the command, its arguments, and what the page
// side adds from where the page cannot reach (the document it runs in and whether it is the top
// frame).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json.h"
#include "result.h"

namespace fw {

struct BridgeMessage {
    std::optional<std::uint64_t> page;  // the top frame's document; none from a frame inside it
    bool top_frame = false;
    std::string command;
    Json args;  // null when the page passed none
};

// Reads a message of the form {"page": id or null, "top": bool, "cmd": string, "args": any}.
// Anything else is refused with "invalid bridge message"; never throws.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

}  // namespace fw
