#pragma once

#include <gio/gio.h>

#include <functional>

namespace fw::gtk {

// Calls a function on the main loop each time the system's network monitor reports the network
// available after a change, until it is destroyed.
class NetworkWatch {
  public:
    explicit NetworkWatch(std::function<void()> on_back);
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

  private:
    static void network_changed_cb(GNetworkMonitor* monitor, gboolean available, gpointer self);

    std::function<void()> m_on_back;
    GNetworkMonitor* m_monitor;  // the process's monitor, which outlives the watch
    gulong m_handler = 0;
};

}  // namespace fw::gtk
