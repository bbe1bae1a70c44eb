// A stand-in for the desktop's notification server on a private session bus. It owns
// org.freedesktop.Notifications, writes every Notify and CloseNotification call as one JSON line to
// the log, and on the test's call org.vara.E2E.Click(id) acts as if the user clicked notification
// id. Once it owns its name it writes "ready" to the ready file.
//
//   vara-e2e-notifications LOG READY_FILE      (the bus comes from DBUS_SESSION_BUS_ADDRESS)
#include <gio/gio.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Everything runs as callbacks on the GLib main loop that main starts last, and they share one
// Server, passed to them by address as user data. GLib calls bus_acquired_cb first, which puts
// both interfaces of the XML on one object path, and name_acquired_cb after it, so the ready file
// appears only when calls can be answered. From then on method_cb handles each call: it logs what
// the test needs to see, emits the signals the call leads to, and replies.
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACES = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="org.vara.E2E">
    <method name="Click"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

struct Server {
    std::ofstream log;
    std::string ready_file;
    // Starts at 1 because 0 in a Notify call means that no notification is replaced.
    guint32 next_id = 1;
};

// The flush lets a test that polls the log see each line at once, and keeps lines from being lost
// when std::exit skips main's destructors.
void write(Server& server, const nlohmann::json& line) {
    server.log << line.dump() << '\n' << std::flush;
}

// The null destination broadcasts the signal to every subscriber. The call consumes a floating
// parameters value, so callers pass g_variant_new results without unreferencing them.
void emit(GDBusConnection* bus, const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(bus, nullptr, PATH, "org.freedesktop.Notifications", signal,
                                  parameters, nullptr);
}

// One handler serves both interfaces and tells calls apart by method name alone, so names must
// stay distinct between them. GDBus checks arguments against the XML before calling it, so the
// format strings here must match the XML.
void method_cb(GDBusConnection* bus, const char*, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& server = *static_cast<Server*>(data);
    const std::string name = method;
    if (name == "Notify") {
        const char *app_name, *app_icon, *summary, *body;
        guint32 replaces;
        gint32 timeout;
        GVariantIter* actions;
        GVariant* hints;
        // The "&s" strings point into parameters and are not freed, while the iterator and the
        // hints are owned here and must be released.
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app_name, &replaces, &app_icon, &summary,
                      &body, &actions, &hints, &timeout);
        // The id is logged before the reply increments it, so both agree: the first Notify logs 1,
        // returns 1 and leaves next_id at 2.
        nlohmann::json line = {{"call", "Notify"},     {"id", server.next_id},
                               {"app_name", app_name}, {"summary", summary},
                               {"body", body},         {"actions", nlohmann::json::array()}};
        const char* action;
        while (g_variant_iter_next(actions, "&s", &action)) line["actions"].push_back(action);
        g_variant_iter_free(actions);
        const char* entry = nullptr;
        if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) line["desktop_entry"] = entry;
        // Only the size is logged, as in "64x48". A hint that is absent or of another type leaves
        // "image" out of the line.
        if (GVariant* image =
                g_variant_lookup_value(hints, "image-data", G_VARIANT_TYPE("(iiibiiay)"))) {
            gint32 width, height;
            g_variant_get_child(image, 0, "i", &width);
            g_variant_get_child(image, 1, "i", &height);
            line["image"] = std::to_string(width) + "x" + std::to_string(height);
            g_variant_unref(image);
        }
        g_variant_unref(hints);
        // Written before the reply, so a caller that has its id can already find the line in the
        // log.
        write(server, line);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", server.next_id++));
    } else if (name == "CloseNotification") {
        guint32 id;
        g_variant_get(parameters, "(u)", &id);
        write(server, {{"call", "CloseNotification"}, {"id", id}});
        // Reason 3 says the notification was closed by a CloseNotification call.
        emit(bus, "NotificationClosed", g_variant_new("(uu)", id, 3u));
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "GetCapabilities") {
        const char* capabilities[] = {"actions", "body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "stand-in", "vara", "1", "1.2"));
    } else if (name == "Click") {
        guint32 id;
        g_variant_get(parameters, "(u)", &id);
        // The action goes out before the close, so the app hears of the click while it still holds
        // the notification. Reason 2 means dismissed by the user.
        emit(bus, "ActionInvoked", g_variant_new("(us)", id, "default"));
        emit(bus, "NotificationClosed", g_variant_new("(uu)", id, 2u));
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

void bus_acquired_cb(GDBusConnection* bus, const char*, gpointer data) {
    static const GDBusInterfaceVTable VTABLE = {method_cb, nullptr, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTERFACES, nullptr);
    // The array ends with a null pointer. Each registration keeps its own reference to the
    // interface, so the node can be released afterwards.
    for (GDBusInterfaceInfo** interface = node->interfaces; *interface; ++interface)
        g_dbus_connection_register_object(bus, PATH, *interface, &VTABLE, data, nullptr, nullptr);
    g_dbus_node_info_unref(node);
}

void name_acquired_cb(GDBusConnection*, const char*, gpointer data) {
    std::ofstream(static_cast<Server*>(data)->ready_file) << "ready\n";
}

// GLib also calls this when there is no bus connection or the name is lost later; each case ends
// the process with status 1.
void name_lost_cb(GDBusConnection*, const char*, gpointer) {
    std::cerr << "vara-e2e-notifications: cannot own org.freedesktop.Notifications\n";
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vara-e2e-notifications LOG READY_FILE\n";
        return 2;
    }
    // Lives on main's stack for as long as the loop runs, which keeps the pointer given to the
    // callbacks valid. Append mode keeps lines already in the log.
    Server server{std::ofstream(argv[1], std::ios::app), argv[2]};
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                   bus_acquired_cb, name_acquired_cb, name_lost_cb, &server, nullptr);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
