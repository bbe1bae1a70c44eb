#include "launcher_entry.h"

#include "session_bus.h"

namespace fw::gtk {
namespace {

constexpr const char* INTERFACE = "com.canonical.Unity.LauncherEntry";
// The bus names under which docks and launchers follow launcher entries: Unity's launcher, KDE
// Plasma's task manager, GNOME Shell with its dock extensions. One of them taking its name is a
// dock (re)starting, which has not seen what was sent before.
constexpr const char* DOCK_NAMES[] = {"com.canonical.Unity", "org.kde.plasmashell",
                                      "org.gnome.Shell"};

// An object path of the application's own: the desktop id's characters that a path element cannot
// hold become "_".
std::string object_path(const std::string& desktop_id) {
    std::string path = "/com/canonical/unity/launcherentry/";
    for (const char c : desktop_id) path += g_ascii_isalnum(c) ? c : '_';
    return path;
}

}  // namespace

LauncherEntry::LauncherEntry(std::string desktop_id)
    : m_app_uri("application://" + desktop_id),
      m_path(object_path(desktop_id)),
      m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

LauncherEntry::~LauncherEntry() {
    g_cancellable_cancel(m_cancellable.get());
    for (const guint subscription : m_subscriptions)
        g_dbus_connection_signal_unsubscribe(m_bus.get(), subscription);
    if (m_bus) g_dbus_connection_flush_sync(m_bus.get(), nullptr, nullptr);
}

void LauncherEntry::show(const AppBadge& badge) {
    m_badge = badge;
    if (m_bus)
        send();
    else
        connect();
}

void LauncherEntry::connect() {
    if (m_connecting) return;
    const std::optional<std::string> address = session_bus_address();
    if (!address) return;
    m_connecting = true;
    g_dbus_connection_new_for_address(
        address->c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, m_cancellable.get(), connected_cb, this);
}

void LauncherEntry::connected_cb(GObject*, GAsyncResult* result, gpointer self) {
    g_autoptr(GError) failure = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &failure);
    if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the entry is gone
    auto* entry = static_cast<LauncherEntry*>(self);
    entry->m_connecting = false;
    // A bus that cannot be reached shows no badge in this run.
    if (!bus) return;
    entry->m_bus = GObjectPtr<GDBusConnection>::adopt(bus);
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    for (const char* name : DOCK_NAMES)
        entry->m_subscriptions.push_back(g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", name, G_DBUS_SIGNAL_FLAGS_NONE, dock_appeared_cb, entry,
            nullptr));
    entry->send();
}

void LauncherEntry::dock_appeared_cb(GDBusConnection*, const char*, const char*, const char*,
                                     const char*, GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const char* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
    if (new_owner && *new_owner) static_cast<LauncherEntry*>(self)->send();
}

void LauncherEntry::send() {
    if (!m_bus || !m_badge) return;
    const LauncherCount shown = launcher_count(*m_badge);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(shown.count));
    g_variant_builder_add(&properties, "{sv}", "count-visible",
                          g_variant_new_boolean(shown.visible));
    g_dbus_connection_emit_signal(m_bus.get(), nullptr, m_path.c_str(), INTERFACE, "Update",
                                  g_variant_new("(sa{sv})", m_app_uri.c_str(), &properties),
                                  nullptr);
}

}  // namespace fw::gtk
