#include "web_sandbox.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace fw::gtk {
namespace {

// Where Debian's engine looks for bubblewrap; it does not search PATH.
constexpr const char* BWRAP = "/usr/bin/bwrap";
// The engine's own switch for running without the sandbox.
constexpr const char* SANDBOX_OFF_VARIABLE = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

std::string first_line(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? "no reason given" : line;
}

}  // namespace

WebSandbox::WebSandbox() {
    if (g_getenv(SANDBOX_OFF_VARIABLE)) {
        m_state = State::Skipped;
        return;
    }
    // The namespaces the engine unshares for a web process; without privileges bubblewrap adds a
    // user namespace, as it does for the engine.
    const char* argv[] = {BWRAP,        "--unshare-pid",  "--unshare-ipc", "--unshare-uts", "--unshare-net",
                          "--die-with-parent", "--ro-bind", "/usr",          "/usr",          "--symlink",
                          "usr/lib",    "/lib",           "--symlink",     "usr/lib64",     "/lib64",
                          "--",         "/usr/bin/true",  nullptr};
    GError* error = nullptr;
    const auto flags = GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_CLOEXEC_PIPES);
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, flags, nullptr, nullptr, &m_pid,
                                  nullptr, nullptr, &m_stderr, &error)) {
        m_failure = std::string(BWRAP) + ": " + error->message;
        g_error_free(error);
        m_pid = 0;
    }
}

WebSandbox::~WebSandbox() { (void)wait_for_try(); }

std::string WebSandbox::wait_for_try() {
    if (m_pid) {
        std::string err;
        char buffer[512];
        for (ssize_t n; (n = read(m_stderr, buffer, sizeof buffer)) != 0;) {
            if (n > 0) err.append(buffer, std::size_t(n));
            else if (errno != EINTR) break;
        }
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        g_spawn_close_pid(m_pid);
        m_pid = 0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) m_failure = first_line(err);
    }
    if (m_stderr >= 0) {
        close(m_stderr);
        m_stderr = -1;
    }
    return m_failure;
}

void WebSandbox::apply(WebKitWebContext* context) {
    if (m_state != State::Trying) return;
    m_state = State::Applied;
    if (const std::string failure = wait_for_try(); !failure.empty()) {
        std::fprintf(stderr, "vara: web pages run without a sandbox: bubblewrap cannot run here (%s)\n",
                     failure.c_str());
        return;
    }
    webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace fw::gtk
