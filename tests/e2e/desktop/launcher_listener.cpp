// Stands in for the desktop's dock on a private session bus. As a listener it writes every
// com.canonical.Unity.LauncherEntry Update signal as one JSON line to the log; as a dock it takes a
// dock's bus name, as a dock that starts does. Once it listens (or owns the name) it writes "ready"
// to the ready file.
//
//   vara-e2e-launcher listen LOG READY_FILE
//   vara-e2e-launcher dock NAME READY_FILE      (the bus comes from DBUS_SESSION_BUS_ADDRESS)
#include <gio/gio.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

void update_cb(GDBusConnection*, const char* sender, const char* path, const char*, const char*,
               GVariant* parameters, gpointer data) {
    auto& log = *static_cast<std::ofstream*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) {
        log << nlohmann::json{{"malformed", g_variant_get_type_string(parameters)}}.dump() << '\n'
            << std::flush;
        return;
    }
    const char* app_uri = nullptr;
    GVariant* properties = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &app_uri, &properties);
    nlohmann::json line = {{"app_uri", app_uri}, {"path", path}, {"sender", sender}};
    gint64 count = 0;
    gboolean visible = FALSE;
    if (g_variant_lookup(properties, "count", "x", &count)) line["count"] = count;
    if (g_variant_lookup(properties, "count-visible", "b", &visible))
        line["count_visible"] = bool(visible);
    g_variant_unref(properties);
    log << line.dump() << '\n' << std::flush;
}

void name_acquired_cb(GDBusConnection*, const char*, gpointer ready_file) {
    std::ofstream(static_cast<const char*>(ready_file)) << "ready\n";
}

void name_lost_cb(GDBusConnection*, const char* name, gpointer) {
    std::cerr << "vara-e2e-launcher: cannot own " << name << "\n";
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "listen" && mode != "dock") {
        std::cerr << "usage: vara-e2e-launcher listen LOG READY_FILE | dock NAME READY_FILE\n";
        return 2;
    }
    if (mode == "dock") {
        g_bus_own_name(G_BUS_TYPE_SESSION, argv[2], G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                       name_acquired_cb, name_lost_cb, argv[3], nullptr);
    } else {
        GError* failure = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
        if (!bus) {
            std::cerr << "vara-e2e-launcher: " << failure->message << "\n";
            return 1;
        }
        static std::ofstream log(argv[2], std::ios::app);
        g_dbus_connection_signal_subscribe(bus, nullptr, "com.canonical.Unity.LauncherEntry",
                                           "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                           update_cb, &log, nullptr);
        // The bus has taken the match rule once it answers a call made after it.
        GVariant* id = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
            nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (id) g_variant_unref(id);
        std::ofstream(argv[3]) << "ready\n";
    }
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
