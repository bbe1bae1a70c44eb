#include "web_sandbox.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/diagnostics.h"

namespace fw::gtk {
namespace {

// Where Debian's engine looks for bubblewrap; it does not search PATH.
constexpr const char* BWRAP = "/usr/bin/bwrap";
// The engine's own switch for running without the sandbox.
constexpr const char* SANDBOX_OFF_VARIABLE = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

// Why bubblewrap failed: the first line it wrote, else how it ended.
std::string failure_text(const std::string& output, int status) {
    if (const std::string line = output.substr(0, output.find('\n')); !line.empty()) return line;
    if (WIFEXITED(status))
        return std::string(BWRAP) + " exited with status " + std::to_string(WEXITSTATUS(status));
    return std::string(BWRAP) + " ended by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace

WebSandbox::WebSandbox() {
    if (g_getenv(SANDBOX_OFF_VARIABLE)) {
        m_state = State::Skipped;
        return;
    }
    // The namespaces the engine unshares for a web process; without privileges bubblewrap adds a
    // user namespace, as it does for the engine.
    const char* argv[] = {BWRAP,           "--unshare-pid",
                          "--unshare-ipc", "--unshare-uts",
                          "--unshare-net", "--die-with-parent",
                          "--ro-bind",     "/usr",
                          "/usr",          "--symlink",
                          "usr/lib",       "/lib",
                          "--symlink",     "usr/lib64",
                          "/lib64",        "--",
                          "/usr/bin/true", nullptr};
    // Spawned without copying this process's memory map (as a fork would, which takes milliseconds
    // of the start-up's main thread); the child keeps no descriptor of ours but its output.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        m_failure = std::string("a pipe for ") + BWRAP + ": " + std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const int spawned =
        ::posix_spawn(&m_pid, BWRAP, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        m_failure = std::string(BWRAP) + ": " + std::strerror(spawned);
        ::close(pipe_fds[0]);
        m_pid = 0;
        return;
    }
    m_stderr = pipe_fds[0];
}

WebSandbox::~WebSandbox() { (void)wait_for_try(); }

std::string WebSandbox::wait_for_try() {
    if (m_pid) {
        std::string err;
        char buffer[512];
        for (ssize_t n; (n = read(m_stderr, buffer, sizeof buffer)) != 0;) {
            if (n > 0)
                err.append(buffer, std::size_t(n));
            else if (errno != EINTR)
                break;
        }
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = 0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) m_failure = failure_text(err, status);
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
        diagnose(Voice::Shell,
                 "web pages run without a sandbox: bubblewrap cannot run here (" + failure + ")");
        return;
    }
    webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace fw::gtk
