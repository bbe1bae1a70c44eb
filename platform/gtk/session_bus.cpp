/*
 * Takes the address from the environment when set and not empty, else builds one from the socket
 * file if that exists.
 */
#include "session_bus.h"

#include <glib.h>

namespace fw::gtk {

std::optional<std::string> session_bus_address() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return std::string(address);
    const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
    if (g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return "unix:path=" + socket;
    return std::nullopt;
}

}  // namespace fw::gtk
