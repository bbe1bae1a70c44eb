#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gobject_ptr.h"

namespace fw::gtk {

// Desktop notifications through the notification server of the session
// (org.freedesktop.Notifications on the session bus), shown under the application's name and icon.
// Without a session bus or a server, nothing is shown and nothing fails. Main thread only.
class DesktopNotifier {
  public:
    using Id = std::uint64_t;

    // `desktop_entry` names the application's desktop file without ".desktop"; `icon` may be null.
    DesktopNotifier(std::string app_name, std::string desktop_entry, GdkPixbuf* icon);
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Shows a notification; both texts are plain text. `on_click` runs when the user clicks it,
    // `on_gone` once it has gone for any reason other than close() (clicked, dismissed, expired,
    // refused).
    Id show(const std::string& title, const std::string& body, std::function<void()> on_click,
            std::function<void()> on_gone = {});
    // Takes the notification away; its callbacks no longer run.
    void close(Id id);

  private:
    struct Entry {
        std::uint32_t server_id = 0;  // 0 until the server has answered
        std::function<void()> on_click, on_gone;
    };
    struct Pending {
        Id id;
        std::string title, body;
    };

    void connect_bus();
    void send(Id id, const std::string& title, const std::string& body);
    void forget(Id id, bool report_gone);
    Id find_by_server_id(std::uint32_t server_id) const;
    GVariant* hints() const;

    static void bus_ready_cb(GObject*, GAsyncResult* result, gpointer self);
    static void notify_done_cb(GObject* source, GAsyncResult* result, gpointer data);
    static void signal_cb(GDBusConnection*, const char*, const char*, const char*,
                          const char* signal, GVariant* parameters, gpointer self);

    std::string m_app_name;
    std::string m_desktop_entry;
    GObjectPtr<GdkPixbuf> m_icon;
    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<GDBusConnection> m_bus;
    bool m_connecting = false;
    bool m_unavailable = false;
    guint m_subscription = 0;
    Id m_next_id = 1;
    std::map<Id, Entry> m_entries;
    std::vector<Pending> m_waiting_for_bus;
};

}  // namespace fw::gtk
