#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/app_badge.h"
#include "gobject_ptr.h"

namespace fw::gtk {

// The application's entry in the desktop's dock or launcher, as docks follow it: Update signals of
// com.canonical.Unity.LauncherEntry on the session bus for application://<desktop id>, carrying a
// count and whether it shows. The signals come from a connection of its own that lasts as long as
// the object, as some docks drop what a connection sent once it closes. Nothing is connected or
// sent before the first badge, and nothing at all where the session has no bus. A dock that
// appears later (takes its name on the bus) is sent the badge again. Main thread only.
class LauncherEntry {
  public:
    // `desktop_id` is the desktop file's name, such as "com.velmora.desktop.desktop".
    explicit LauncherEntry(std::string desktop_id);
    ~LauncherEntry();
    LauncherEntry(const LauncherEntry&) = delete;
    LauncherEntry& operator=(const LauncherEntry&) = delete;

    void show(const AppBadge& badge);

  private:
    void connect();
    void send();
    static void connected_cb(GObject*, GAsyncResult* result, gpointer self);
    static void dock_appeared_cb(GDBusConnection*, const char*, const char*, const char*,
                                 const char*, GVariant* parameters, gpointer self);

    std::string m_app_uri;
    std::string m_path;
    std::optional<AppBadge> m_badge;  // none until the first show()
    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<GDBusConnection> m_bus;
    bool m_connecting = false;
    std::vector<guint> m_subscriptions;
};

}  // namespace fw::gtk
