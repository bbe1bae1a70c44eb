/*
 * Hands each watched signal to one handler through GLib main loop sources. A source's data points
 * at its heap-allocated Watch, which stays put as m_watches grows and is freed after the
 * destructor has removed the source.
 */
#include "session_signals.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

namespace fw::gtk {

struct SessionSignals::Watch {
    const SessionSignals* owner;
    int signal;
    guint source = 0;
};

int SessionSignals::signal_cb(void* data) {
    const auto* watch = static_cast<const Watch*>(data);
    watch->owner->m_on_signal(watch->signal);
    // Keeps the source, so a second signal is reported too.
    return G_SOURCE_CONTINUE;
}

SessionSignals::SessionSignals(std::function<void(int signal)> on_signal)
    : m_on_signal(std::move(on_signal)) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        auto watch = std::make_unique<Watch>(Watch{this, signal});
        watch->source = g_unix_signal_add(signal, signal_cb, watch.get());
        m_watches.push_back(std::move(watch));
    }
}

SessionSignals::~SessionSignals() {
    for (const auto& watch : m_watches)
        if (watch->source) g_source_remove(watch->source);
}

}  // namespace fw::gtk
