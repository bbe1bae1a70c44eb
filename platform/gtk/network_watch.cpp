/*
 * Listens to GLib's shared network monitor from construction to destruction, so the plain `this`
 * given to the handler stays valid.
 */
#include "network_watch.h"

#include <utility>

#include "boundary.h"

namespace fw::gtk {

NetworkWatch::NetworkWatch(std::function<void()> on_back)
    : m_on_back(std::move(on_back)), m_monitor(g_network_monitor_get_default()) {
    m_handler =
        g_signal_connect(m_monitor, "network-changed", G_CALLBACK(network_changed_cb), this);
}

NetworkWatch::~NetworkWatch() { g_signal_handler_disconnect(m_monitor, m_handler); }

void NetworkWatch::network_changed_cb(GNetworkMonitor*, gboolean available, gpointer self) {
    auto* watch = static_cast<NetworkWatch*>(self);
    // No earlier state is compared: switching between two working networks also calls the
    // function.
    if (available) at_boundary("network-changed", [&] { watch->m_on_back(); });
}

}  // namespace fw::gtk
