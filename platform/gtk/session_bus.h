#pragma once

#include <optional>
#include <string>

namespace fw::gtk {

// The address of the desktop session's message bus: DBUS_SESSION_BUS_ADDRESS, else the bus socket
// in the user's runtime folder. Nothing where the session has no bus, so that no bus is started on
// the fly for a desktop that has none.
std::optional<std::string> session_bus_address();

}  // namespace fw::gtk
