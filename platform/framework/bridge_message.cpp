/*
 * Checks the outer shape of a posted message and copies its parts out; whether the command exists
 * or its arguments make sense is left to later steps.
 */
#include "bridge_message.h"

namespace fw {

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
    // The last argument turns exceptions off: malformed text yields a discarded value, tested
    // below.
    const Json message = Json::parse(text, nullptr, false);
    const auto invalid = [] { return error("invalid bridge message"); };
    if (message.is_discarded() || !message.is_object()) return invalid();
    const auto cmd = message.find("cmd");
    const auto top = message.find("top");
    const auto page = message.find("page");
    if (cmd == message.end() || !cmd->is_string() || top == message.end() || !top->is_boolean())
        return invalid();
    BridgeMessage out;
    out.top_frame = top->get<bool>();
    // The parser stores non-negative integers as unsigned, so 7 passes while -1, 1.5 and "7" are
    // refused.
    if (page != message.end() && page->is_number_unsigned())
        out.page = page->get<std::uint64_t>();
    else if (page != message.end() && !page->is_null())
        return invalid();
    // Only the top frame knows its document, and it always does.
    if (out.top_frame != out.page.has_value()) return invalid();
    out.command = cmd->get<std::string>();
    if (const auto args = message.find("args"); args != message.end()) out.args = *args;
    return out;
}

}  // namespace fw
