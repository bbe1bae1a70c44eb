#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace fw::gtk {

// Turns the signals with which a desktop session ends its programs (SIGTERM at logout or shutdown,
// SIGHUP when the terminal or session goes, SIGINT for Ctrl+C) into a call on the main loop, so
// that the program ends through its own exit path instead of on the spot. While it lives, the
// process no longer ends by these signals.
class SessionSignals {
  public:
    explicit SessionSignals(std::function<void(int signal)> on_signal);
    ~SessionSignals();
    SessionSignals(const SessionSignals&) = delete;
    SessionSignals& operator=(const SessionSignals&) = delete;

  private:
    struct Watch;
    static int signal_cb(void* data);  // a GSourceFunc
    std::function<void(int)> m_on_signal;
    std::vector<std::unique_ptr<Watch>> m_watches;
};

}  // namespace fw::gtk
