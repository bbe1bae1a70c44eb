#pragma once

#include <glib.h>
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <string>

namespace fw::gtk {

// The engine's sandbox for web processes (bubblewrap, with xdg-dbus-proxy for the session bus). The
// engine aborts when bubblewrap fails to start a web process, so bubblewrap is tried once first,
// with the namespaces the engine asks for. The try starts with the program and is waited for only
// before the first web view, so it runs while the rest of the program sets up.
class WebSandbox {
  public:
    WebSandbox();
    ~WebSandbox();
    WebSandbox(const WebSandbox&) = delete;
    WebSandbox& operator=(const WebSandbox&) = delete;

    // Before the context's first web view: turns the sandbox on when bubblewrap ran, else leaves
    // pages unsandboxed and says so in one line on stderr. Later calls do nothing.
    void apply(WebKitWebContext* context);

  private:
    // Empty when bubblewrap ran; otherwise why it did not.
    std::string wait_for_try();

    enum class State { Trying, Skipped, Applied };
    State m_state = State::Trying;
    pid_t m_pid = 0;
    int m_stderr = -1;
    std::string m_failure;
};

}  // namespace fw::gtk
