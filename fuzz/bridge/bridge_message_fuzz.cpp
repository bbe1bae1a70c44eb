// Any text may be posted by the relay on behalf of a page: reading it never throws, what is read
// keeps the rule that only a top frame names its document, and the permission decision for its
// command grants nothing outside the window "main" or to a page that is not local.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/bridge_message.h"
#include "framework/permissions.h"

namespace {

const fw::PermissionSet SET = fw::edition_permissions({"a.example"}, {"b.example"});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fw::Result<fw::BridgeMessage> message = fw::parse_bridge_message(text);
    if (!message) {
        if (message.error() != "invalid bridge message") std::abort();
        return 0;
    }
    if (message->top_frame != message->page.has_value()) std::abort();
    const std::string& command = message->command;
    if (!SET.matching(command, "signin-0", "signin-0", fw::PageKind::Local).empty()) std::abort();
    if (!SET.matching(command, "main", "main", fw::PageKind::Hosted).empty()) std::abort();
    const auto granted = SET.matching(command, "main", "main", fw::PageKind::Local);
    if (!granted.empty() && !fw::parse_bridge_name(command)) std::abort();
    return 0;
}
