#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "harness/process.h"
#include "harness/request_log.h"
#include "harness/x11.h"

namespace e2e {

// Every host the test server answers for; each maps to 127.0.0.1 inside the sandbox.
std::vector<std::string> default_hosts();

// The display server of the sandbox: Xvfb with openbox, or Debian's weston compositor, headless.
enum class DisplaySystem { X11, Wayland };

struct SandboxOptions {
    std::vector<std::string> hosts = default_hosts();
    // Fixture pages: <fixtures>/<host>/<path>. Defaults to the source tree's tests/e2e/fixtures.
    std::filesystem::path fixtures;
    // The test server executable. Defaults to the one built beside the harness.
    std::filesystem::path server;
    std::vector<int> https_ports = {443, 8443};
    int http_port = 80;
    // Start Xvfb and openbox. Without a display, apps get no DISPLAY.
    bool display = true;
    std::string screen = "1920x1200x24";
    // With Wayland, programs get WAYLAND_DISPLAY and no DISPLAY, so GTK takes Wayland as on a
    // Wayland desktop. weston draws with its pixman renderer, which works without a GPU. There are
    // no X tools there: tests learn window geometry from the pages (window.innerWidth and the
    // like).
    DisplaySystem display_system = DisplaySystem::X11;
};

// A canned answer that a test puts in place of a fixture while it runs.
struct Response {
    std::string body;
    int status = 200;
    std::string content_type;          // empty: chosen from the path's extension
    std::vector<std::string> headers;  // "Name: value"
};

// A program started inside the sandbox. Its standard output and error go to files in the sandbox
// folder. The sandbox owns it; it is terminated with its process group when the sandbox goes.
class App {
  public:
    pid_t pid() const { return m_process.pid(); }
    const std::filesystem::path& stdout_path() const { return m_stdout; }
    const std::filesystem::path& stderr_path() const { return m_stderr; }
    std::string stdout_text() const { return read_file(m_stdout); }
    std::string stderr_text() const { return read_file(m_stderr); }

    bool running() { return m_process.running(); }
    // Sends `signal` to the program alone, as a session manager does at logout.
    void send_signal(int signal) const;
    // Waits until `needle` appears in the standard error stream.
    fw::Result<void> wait_for_stderr(std::string_view needle,
                                     std::chrono::milliseconds timeout = 30s);
    // Waits for the process to end; yields its status (exit code, or 128 + signal).
    fw::Result<int> wait_for_exit(std::chrono::milliseconds timeout = 30s);
    // Closes `window` as its title-bar button does and waits for the process to end with status 0;
    // another status is an error that carries the standard error stream.
    fw::Result<void> close_to_normal_exit(const Window& window,
                                          std::chrono::milliseconds timeout = 30s);
    // The same for its visible window titled exactly `title`, once that shows.
    fw::Result<void> close_to_normal_exit(const std::string& title,
                                          std::chrono::milliseconds timeout = 30s);
    // Waits until the process shows a visible top-level window (the first one found).
    fw::Result<Window> wait_for_window(std::chrono::milliseconds timeout = 60s);
    // Waits until the process shows a visible window whose title is exactly `title`.
    fw::Result<Window> wait_for_window_titled(const std::string& title,
                                              std::chrono::milliseconds timeout = 60s);
    // The names of the process's threads right now (/proc/<pid>/task/*/comm), e.g. "vara-update".
    std::vector<std::string> thread_names() const;
    // The process's visible top-level windows right now.
    std::vector<Window> windows() const;
    // SIGTERM to the process group, SIGKILL after a grace period.
    void terminate() { m_process.terminate(); }

  private:
    friend class Sandbox;
    App(Process process, std::filesystem::path out, std::filesystem::path err, Display display)
        : m_process(std::move(process)),
          m_stdout(std::move(out)),
          m_stderr(std::move(err)),
          m_display(std::move(display)) {}
    std::string failure_context() const;
    // What the program was doing when a wait for its window ran out: its threads' stacks, those of
    // its web processes, and the end of its standard error.
    std::string activity() const;

    Process m_process;
    std::filesystem::path m_stdout;
    std::filesystem::path m_stderr;
    Display m_display;
};

// A program started in the sandbox with the window that it showed.
struct Started {
    App& app;
    Window window;
};

// The end-to-end sandbox: a network namespace of its own whose /etc/hosts maps every sandbox host
// to 127.0.0.1 and whose CA bundle holds only a throwaway CA; the https test server inside it; Xvfb
// with openbox; fresh HOME and XDG folders whose default handler for https, http and mailto is a
// recorder. Everything is torn down when the object goes, also when a test fails. Needs root.
class Sandbox {
  public:
    static fw::Result<std::unique_ptr<Sandbox>> create(SandboxOptions options = {});
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& netns() const { return m_netns; }
    // The virtual display (name ":N" and the namespace its clients run in); empty without a
    // display.
    const Display& display() const { return m_display; }
    // The Wayland socket's name in runtime_dir() (WAYLAND_DISPLAY); empty without weston.
    const std::string& wayland_display() const { return m_wayland_display; }

    // Folders. root() is a fresh folder under /tmp that holds everything else.
    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path home() const { return m_root / "home"; }
    std::filesystem::path config_home() const { return home() / ".config"; }
    std::filesystem::path data_home() const { return home() / ".local/share"; }
    std::filesystem::path cache_home() const { return home() / ".cache"; }
    std::filesystem::path state_home() const { return home() / ".local/state"; }
    std::filesystem::path runtime_dir() const { return m_root / "runtime"; }
    // The server's control folder: logs, overrides, holds.
    std::filesystem::path control_dir() const { return m_root / "server"; }
    // The shell's per-user folder for an edition identifier: $XDG_CONFIG_HOME/<identifier>.
    std::filesystem::path app_config_dir(const std::string& identifier) const {
        return config_home() / identifier;
    }
    // A path for a file a test wants to leave behind (screenshots and the like).
    std::filesystem::path artifact(const std::string& name) const {
        return m_root / "artifacts" / name;
    }
    // The display's socket folder, mounted as /tmp/.X11-unix for the X server and the apps.
    std::filesystem::path x11_socket_dir() const { return m_root / "x11-unix"; }
    std::filesystem::path ca_certificate() const { return m_root / "tls/ca.pem"; }

    // The environment that programs started in the sandbox get: PATH, LANG, HOME, the XDG folders,
    // DISPLAY and a session bus address that leads nowhere.
    std::vector<std::string> environment() const;

    // Starts `binary` inside the namespace with environment() plus `env` ("NAME=value" replaces or
    // adds a variable, a bare "NAME" removes it).
    fw::Result<App*> start(const std::filesystem::path& binary,
                           const std::vector<std::string>& args = {},
                           const std::vector<std::string>& env = {});
    // Starts `binary` as start() does and waits until it shows a visible window titled exactly
    // `title`; the other half of App::close_to_normal_exit.
    fw::Result<Started> start_with_window(const std::filesystem::path& binary,
                                          const std::string& title,
                                          const std::vector<std::string>& args = {},
                                          const std::vector<std::string>& env = {});

    // Runs a short command inside the namespace with environment() to its end.
    fw::Result<CommandOutput> exec(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds timeout = 30s) const;

    // Waits until any program shows a visible top-level window whose title is exactly `title`.
    fw::Result<Window> wait_for_window_titled(const std::string& title,
                                              std::chrono::milliseconds timeout = 60s) const;

    // Starts watching the display for windows being mapped (shown); returns once the watch is live.
    fw::Result<void> watch_window_maps();
    // How many times a window was mapped on the display since watch_window_maps(), not counting
    // override-redirect windows (toolkit helper windows, menus, tooltips).
    int mapped_windows() const;

    // Requests the server has received so far, in arrival order.
    std::vector<Request> requests() const;
    // Waits until a request matching `match` has arrived; yields the first such request.
    fw::Result<Request> wait_for_request(const std::function<bool(const Request&)>& match,
                                         std::chrono::milliseconds timeout = 30s) const;
    // Waits until a request whose url() equals `url` exactly has arrived.
    fw::Result<Request> wait_for_url(const std::string& url,
                                     std::chrono::milliseconds timeout = 30s) const;
    // Whether a request for exactly this url() has arrived.
    bool requested(const std::string& url) const;
    // Fixture pages tell the test what they saw through /__report?key=value&...
    // Waits for a report whose query holds `query` ("key=value" pairs joined by "&") as a whole
    // run.
    fw::Result<Request> wait_for_report(const std::string& query,
                                        std::chrono::milliseconds timeout = 60s) const;
    // The values of `key` in the reports so far, in arrival order.
    std::vector<std::string> reported(const std::string& key) const;

    // Holds responses for host+path back (the request is logged, the answer waits) until release().
    fw::Result<void> hold(const std::string& host, const std::string& path);
    void release(const std::string& host, const std::string& path);
    // Answers host+path with `response` instead of a fixture, from now on.
    fw::Result<void> serve(const std::string& host, const std::string& path,
                           const Response& response);
    // Drops an answer set with serve().
    void unserve(const std::string& host, const std::string& path);

    // Lines the recorder wrote: one per URL handed to the default https/http/mailto handler.
    std::vector<std::string> recorded() const;
    // Waits until a recorded line equals `url`.
    fw::Result<void> wait_for_recorded(const std::string& url,
                                       std::chrono::milliseconds timeout = 30s) const;

    // Makes the profile one that has launched before: writes the first-run marker ".first-run-done"
    // into the per-user folder of `identifier`.
    fw::Result<void> mark_returning_user(const std::string& identifier);

    // Keeps the sandbox folder (logs, screenshots) after teardown and says where on stderr.
    void keep() { m_keep = true; }

  private:
    Sandbox() = default;
    fw::Result<void> set_up(const SandboxOptions& options);
    fw::Result<void> make_namespace(const SandboxOptions& options);
    fw::Result<void> start_server(const SandboxOptions& options);
    fw::Result<void> start_display(const SandboxOptions& options);
    fw::Result<void> start_weston(const SandboxOptions& options);
    fw::Result<void> make_profile();
    // activity() of every program of the sandbox that still runs.
    std::string apps_activity() const;
    std::filesystem::path override_path(const std::string& host, const std::string& path) const;

    std::filesystem::path m_root;
    std::string m_netns;
    bool m_netns_created = false;
    Display m_display;
    bool m_keep = false;
    Process m_server;
    Process m_xvfb;
    Process m_window_manager;
    Process m_map_watch;
    Process m_weston;
    std::string m_wayland_display;
    std::vector<std::unique_ptr<App>> m_apps;
};

}  // namespace e2e
