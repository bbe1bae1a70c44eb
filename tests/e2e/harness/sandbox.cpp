/*
 * Builds a throwaway environment as root and runs programs in it: a network namespace with its own
 * hosts file and certificates, a private home, a test server and, on request, an X or Wayland
 * display. Sandbox::create runs set_up, whose steps build on each other, and the destructor undoes
 * them, ending the programs before the services they use. Tests steer the server through files in
 * its control folder and read its request log back, while links opened outside a program end up in
 * recorder.log. The waits poll such files, the processes and the windows, and on failure put what
 * they last saw into the error text.
 */
#include "harness/sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "support/test_certificates.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

// The test process's pid and a counter follow this prefix, and remove_stale_namespaces reads the
// pid back out of the name.
const char* const NETNS_PREFIX = "vara-e2e-";
const char* const SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// For error texts: 1500 ms becomes "1.5 s".
std::string seconds(std::chrono::milliseconds timeout) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(timeout.count()) / 1000.0);
    return text;
}

// A minimal environment, so helpers see none of the variables the test run itself was started
// with.
std::vector<std::string> system_env() {
    return {std::string("PATH=") + SYSTEM_PATH, "LANG=C.UTF-8"};
}

// Keeps the last `max` bytes, the part of a log nearest to the failure, and marks the cut with
// "...".
std::string tail(const std::string& text, size_t max = 4000) {
    return text.size() <= max ? text : "..." + text.substr(text.size() - max);
}

// Namespaces and /etc/netns folders left by a test process that died without its destructors (for
// instance killed by a timeout) are removed by the next sandbox.
void remove_stale_namespaces() {
    std::error_code ec;
    // With an error code a missing /etc/netns gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator("/etc/netns", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(NETNS_PREFIX, 0) != 0) continue;
        const std::string rest = name.substr(std::strlen(NETNS_PREFIX));
        pid_t owner = 0;
        try {
            // stoi stops at the first character that is not a digit: "vara-e2e-4711-0" leaves
            // "4711-0", which gives 4711.
            owner = std::stoi(rest);
        } catch (const std::exception&) {
            continue;
        }
        // Signal 0 only asks whether the process exists. Only ESRCH proves that the owner is gone;
        // any other outcome leaves the namespace alone, since another test process may be using
        // it.
        if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
        (void)run_command({"ip", "netns", "delete", name}, system_env());
        // `ip netns delete` leaves the /etc/netns folder in place, so it is removed separately.
        fs::remove_all(entry.path(), ec);
    }
}

// Each host name points at loopback, the one interface that is up in the namespace, so a request
// to any of them stays inside the sandbox.
std::string hosts_file(const std::vector<std::string>& hosts) {
    std::string text = "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n";
    for (const auto& host : hosts) text += "127.0.0.1\t" + host + "\n";
    return text;
}

// Reads the display number that Xvfb writes to its -displayfd pipe once it accepts connections.
fw::Result<std::string> read_display_number(int fd, Process& xvfb,
                                            std::chrono::milliseconds timeout) {
    // The number may arrive in pieces, so it is collected until the newline that ends it.
    std::string number;
    const auto deadline = Clock::now() + timeout;
    while (number.find('\n') == std::string::npos) {
        if (!xvfb.running()) return fw::error("Xvfb ended before it was ready");
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return fw::error("Xvfb did not report its display in time");
        pollfd p{fd, POLLIN, 0};
        // Each poll lasts at most 200 ms, so that an Xvfb that has died is noticed by the check
        // above long before the deadline.
        if (::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 200))) > 0) {
            char buffer[32];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return fw::error("Xvfb closed its display pipe");
            number.append(buffer, static_cast<size_t>(n));
        }
    }
    return number.substr(0, number.find('\n'));
}

// Applies changes in order: "NAME=value" replaces each entry of that name, and a bare "NAME"
// removes it. For example, {A=1, B=2} with the changes {A=3, B} becomes {A=3}.
std::vector<std::string> merge_env(std::vector<std::string> base,
                                   const std::vector<std::string>& changes) {
    for (const auto& change : changes) {
        const auto eq = change.find('=');
        // Without '=' eq is npos and the whole change is the name.
        const std::string name = change.substr(0, eq);
        std::erase_if(base, [&](const std::string& entry) {
            return entry.substr(0, entry.find('=')) == name;
        });
        if (eq != std::string::npos) base.push_back(change);
    }
    return base;
}

// The private /tmp/.X11-unix of a display is a tmpfs mounted onto this folder, which a machine
// where no X server ever ran lacks. It is made as an X server makes it: root's, world-writable and
// sticky.
fw::Result<void> make_x11_socket_dir() {
    const fs::path dir = "/tmp/.X11-unix";
    if (::mkdir(dir.c_str(), 01777) == 0)
        ::chmod(dir.c_str(), 01777);  // the umask has cut the mode mkdir was given
    else if (errno != EEXIST)
        return fw::error("cannot make " + dir.string() + ": " + std::strerror(errno));
    // mkdir also reports EEXIST when the name belongs to a file, which could not serve as a mount
    // point for a folder.
    if (!fs::is_directory(dir)) return fw::error(dir.string() + " is not a folder");
    return fw::ok();
}

// A file that cannot be opened gives no lines, the same as an empty one.
std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace

// A hosts file has no wildcards, so each subdomain needs an entry of its own.
std::vector<std::string> default_hosts() {
    return {
        "app.velmora.com",
        "velmora.com",
        "www.velmora.com",
        "velmora-releases.s3.amazonaws.com",
        "accounts.google.com",
        "accounts.youtube.com",
        "appleid.apple.com",
        "www.google.com",
        "ssl.gstatic.com",
        "www.gstatic.com",
        "whop.com",
        "sub.whop.com",
        "checkout.stripe.com",
        "hooks.stripe.com",
        "proj.supabase.co",
        "example.com",
        "app.testbed.test",
        "testbed.test",
        "www.testbed.test",
        "releases.testbed.test",
    };
}

// ---------------------------------------------------------------------------------------------------
// App

std::string App::failure_context() const { return "; stderr so far: " + tail(stderr_text()); }

// Describes a program that a wait has given up on: its stderr and, while it lives, the stacks of
// its threads and of its web processes. It runs gdb once per process, so it can take a while and
// is meant for failures only.
std::string App::activity() const {
    const pid_t process = pid();
    if (::kill(process, 0) != 0)
        return "; process " + std::to_string(process) + " has ended" + failure_context();
    std::string text = failure_context() + "\nthreads of process " + std::to_string(process) +
                       ":\n" + tail(thread_stacks(process), 16000);
    // The engine's web processes, which the program may be waiting for.
    for (const pid_t web : web_processes_of(process))
        text += "threads of its web process " + std::to_string(web) + ":\n" +
                tail(thread_stacks(web), 8000);
    return text;
}

// The condition looks at the text alone, so a program that ends early does not shorten the wait.
fw::Result<void> App::wait_for_stderr(std::string_view needle, std::chrono::milliseconds timeout) {
    if (wait_until([&] { return stderr_text().find(needle) != std::string::npos; }, timeout))
        return fw::ok();
    return fw::error("\"" + std::string(needle) + "\" did not appear on stderr within " +
                     seconds(timeout) + failure_context());
}

fw::Result<int> App::wait_for_exit(std::chrono::milliseconds timeout) {
    // This tests whether a status is there, not its value, so exit code 0 counts as ended too.
    if (auto status = m_process.wait_for_exit(timeout)) return *status;
    return fw::error("the process did not end within " + seconds(timeout) + failure_context());
}

// Succeeds only when the program ends with status 0 after the window was closed; a different
// status or a timeout is an error that carries its stderr.
fw::Result<void> App::close_to_normal_exit(const Window& window,
                                           std::chrono::milliseconds timeout) {
    FW_TRY(window.close());
    const int status = FW_TRY(wait_for_exit(timeout));
    if (status != 0)
        return fw::error("the process ended with status " + std::to_string(status) +
                         failure_context());
    return fw::ok();
}

fw::Result<void> App::close_to_normal_exit(const std::string& title,
                                           std::chrono::milliseconds timeout) {
    // The search for the window has its own default time limit; `timeout` applies only to the exit
    // that follows.
    const Window window = FW_TRY(wait_for_window_titled(title));
    return close_to_normal_exit(window, timeout);
}

// Reaches the program's own process only, unlike Process::terminate, which signals the whole
// group.
void App::send_signal(int signal) const { ::kill(m_process.pid(), signal); }

std::vector<std::string> App::thread_names() const {
    std::vector<std::string> names;
    std::error_code ec;
    // Each thread has a folder under /proc/PID/task whose comm file holds its name and a newline.
    // The kernel cuts names to 15 characters, so longer ones appear shortened.
    for (const auto& task :
         fs::directory_iterator(fs::path("/proc") / std::to_string(pid()) / "task", ec)) {
        std::string name = read_file(task.path() / "comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        names.push_back(name);
    }
    return names;
}

std::vector<Window> App::windows() const {
    std::vector<Window> found;
    // m_display is set only for an X display, so under Wayland or without a display the list is
    // empty.
    if (m_display.empty()) return found;
    for (unsigned long id : visible_windows_of(m_display, m_process.pid()))
        found.emplace_back(m_display, id);
    return found;
}

fw::Result<Window> App::wait_for_window(std::chrono::milliseconds timeout) {
    std::vector<Window> found;
    const bool shown = wait_until(
        [&] {
            // Ends on a window or on the program's end, whichever comes first. `shown` is
            // therefore true in both cases, and `found` has to be checked before it.
            found = windows();
            return !found.empty() || !m_process.running();
        },
        timeout);
    if (!found.empty()) return found.front();
    if (shown) return fw::error("the process ended without showing a window" + failure_context());
    return fw::error("no window appeared within " + seconds(timeout) + activity());
}

fw::Result<Window> App::wait_for_window_titled(const std::string& title,
                                               std::chrono::milliseconds timeout) {
    std::optional<Window> match;
    std::string titles;
    wait_until(
        [&] {
            // Emptied on each round, so the error text lists only the windows of the last look.
            titles.clear();
            for (const auto& window : windows()) {
                auto text = window.title();
                // A window can disappear between being listed and being asked for its title; it is
                // passed over and the next round looks again.
                if (!text.ok()) continue;
                titles += " \"" + *text + "\"";
                if (*text == title) {
                    match = window;
                    return true;
                }
            }
            // Also stops the wait when the program has ended, which is why the outcome is read
            // from `match` and not from wait_until's result.
            return !m_process.running();
        },
        timeout);
    if (match) return *match;
    return fw::error("no window titled \"" + title + "\" appeared within " + seconds(timeout) +
                     " (windows:" + titles + ")" +
                     (m_process.running() ? activity() : failure_context()));
}

// ---------------------------------------------------------------------------------------------------
// Sandbox

fw::Result<std::unique_ptr<Sandbox>> Sandbox::create(SandboxOptions options) {
    if (::geteuid() != 0)
        return fw::error("the end-to-end sandbox needs root (network namespaces, /etc/netns)");
    // Empty paths fall back to the fixtures and the server binary that the build defines.
    if (options.fixtures.empty()) options.fixtures = VARA_E2E_FIXTURES_DIR;
    if (options.server.empty()) options.server = VARA_E2E_SERVER_PATH;
    std::unique_ptr<Sandbox> sandbox(new Sandbox());
    // When a step fails, the half-built sandbox is destroyed on return, and its destructor removes
    // whatever had been made by then.
    FW_TRY(sandbox->set_up(options));
    return sandbox;
}

// The order matters: certificates before the namespace, which installs the CA, and the namespace
// before the server and the display, which run inside it. The server is ready before set_up
// returns, so a program started afterwards can connect at once.
fw::Result<void> Sandbox::set_up(const SandboxOptions& options) {
    char root_template[] = "/tmp/vara-e2e-XXXXXX";
    if (!::mkdtemp(root_template))
        return fw::error(std::string("cannot make the sandbox folder: ") + std::strerror(errno));
    // Stored at once so that the destructor removes the folder even if a later step fails. mkdtemp
    // makes it 0700; the wider mode lets processes of other users reach the files inside.
    m_root = root_template;
    ::chmod(m_root.c_str(), 0755);
    std::error_code ec;
    fs::create_directories(m_root / "artifacts", ec);

    remove_stale_namespaces();
    FW_TRY(test_support::make_test_certificates(m_root / "tls", options.hosts));
    FW_TRY(make_namespace(options));
    FW_TRY(make_profile());
    FW_TRY(start_server(options));
    // At most one of the two display systems is started; without options.display the sandbox has
    // none.
    if (options.display && options.display_system == DisplaySystem::Wayland)
        FW_TRY(start_weston(options));
    else if (options.display)
        FW_TRY(start_display(options));
    return fw::ok();
}

fw::Result<void> Sandbox::make_namespace(const SandboxOptions& options) {
    // Lets one test process own several sandboxes: with pid 4711 they are named vara-e2e-4711-0,
    // vara-e2e-4711-1 and so on.
    static std::atomic<int> counter{0};
    m_netns = NETNS_PREFIX + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const auto env = system_env();
    FW_TRY(check_command({"ip", "netns", "add", m_netns}, env));
    // Set only after the namespace exists, so the destructor does not try to delete one that was
    // never made.
    m_netns_created = true;
    // In a new namespace the loopback interface starts out down, and nothing could connect to
    // 127.0.0.1.
    FW_TRY(check_command({"ip", "-n", m_netns, "link", "set", "lo", "up"}, env));
    // GLib's per-family look-ups fail when 127.0.0.1 is the only IPv4 address; a second loopback
    // address makes WebKit resolve names. Traffic stays on lo.
    FW_TRY(check_command({"ip", "-n", m_netns, "addr", "add", "127.0.0.2/8", "dev", "lo"}, env));

    // `ip netns exec` bind-mounts each entry of /etc/netns/NAME over the same name in /etc, only
    // where that name exists: without /etc/hosts no sandbox host would resolve, while a machine
    // without /etc/resolv.conf already asks a name server on loopback, which the namespace lacks.
    // The ssl folder replaces the whole /etc/ssl: it needs openssl.cnf besides the CA bundle.
    const fs::path etc = fs::path("/etc/netns") / m_netns;
    if (!fs::exists("/etc/hosts"))
        return fw::error(
            "/etc/hosts is missing: the sandbox's host names need one to be mounted over");
    // These files must be in place before the first `ip netns exec`, because the bind mounts are
    // made when each command starts.
    FW_TRY(write_file(etc / "hosts", hosts_file(options.hosts)));
    if (fs::exists("/etc/resolv.conf"))
        FW_TRY(write_file(etc / "resolv.conf",
                          "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"));
    // Replaces the system's CA bundle instead of adding to it, so programs that read this file
    // trust only the sandbox's own CA.
    FW_TRY(write_file(etc / "ssl/certs/ca-certificates.crt", read_file(ca_certificate())));
    std::error_code ec;
    fs::create_directories(etc / "ssl/private", ec);
    if (fs::exists("/etc/ssl/openssl.cnf"))
        fs::copy_file("/etc/ssl/openssl.cnf", etc / "ssl/openssl.cnf", ec);
    if (ec) return fw::error("cannot copy openssl.cnf into " + etc.string() + ": " + ec.message());
    return fw::ok();
}

fw::Result<void> Sandbox::make_profile() {
    std::error_code ec;
    // The runtime folder also gets mode 0700 below, since the XDG rules want it open to its owner
    // alone.
    for (const auto& dir :
         {config_home(), data_home() / "applications", cache_home(), state_home(), runtime_dir()})
        fs::create_directories(dir, ec);
    ::chmod(runtime_dir().c_str(), 0700);

    const fs::path recorder = m_root / "recorder";
    const fs::path log = m_root / "recorder.log";
    FW_TRY(write_file(log, ""));
    // The script prints with '%s\n', so percent signs and backslashes in a URL are logged
    // unchanged and each URL takes one line.
    FW_TRY(
        write_file(recorder,
                   "#!/bin/sh\n# Records every URL handed to the default handler, one per line.\n"
                   "for url in \"$@\"; do printf '%s\\n' \"$url\" >> '" +
                       log.string() + "'; done\n"));
    // The mode is 0755: without the execute bits the desktop entry could not start the script.
    fs::permissions(recorder,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    // %u is replaced by the one URL being opened. The file name is also the entry's id, which the
    // lines in mimeapps.list must repeat exactly.
    FW_TRY(write_file(
        data_home() / "applications/vara-e2e-recorder.desktop",
        "[Desktop Entry]\nType=Application\nName=Vara end-to-end recorder\nExec=" +
            recorder.string() +
            " %u\nTerminal=false\nNoDisplay=true\n"
            "MimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;\n"));
    // The same lines go into both sections below, so that the entry is associated with each scheme
    // and is also its default.
    const std::string defaults =
        "x-scheme-handler/https=vara-e2e-recorder.desktop\n"
        "x-scheme-handler/http=vara-e2e-recorder.desktop\n"
        "x-scheme-handler/mailto=vara-e2e-recorder.desktop\n";
    FW_TRY(write_file(config_home() / "mimeapps.list", "[Default Applications]\n" + defaults +
                                                           "\n[Added Associations]\n" + defaults));
    return fw::ok();
}

fw::Result<void> Sandbox::start_server(const SandboxOptions& options) {
    // `ip netns exec` replaces itself with the command, so the pid kept in m_server is the
    // server's own.
    std::vector<std::string> argv = {"ip",
                                     "netns",
                                     "exec",
                                     m_netns,
                                     options.server.string(),
                                     "--cert",
                                     (m_root / "tls/server.pem").string(),
                                     "--key",
                                     (m_root / "tls/server.key").string(),
                                     "--fixtures",
                                     options.fixtures.string(),
                                     "--control",
                                     control_dir().string()};
    for (int port : options.https_ports) {
        argv.push_back("--https-port");
        argv.push_back(std::to_string(port));
    }
    // Port 0 means that no plain HTTP listener is asked for.
    if (options.http_port) {
        argv.push_back("--http-port");
        argv.push_back(std::to_string(options.http_port));
    }
    m_server = FW_TRY(
        Process::spawn({argv, system_env(), m_root / "server.out", m_root / "server.err", {}}));
    std::error_code ec;
    const bool ready = wait_until(
        [&] { return fs::exists(control_dir() / "ready", ec) || !m_server.running(); }, 20s);
    // The wait also ends when the server dies, so the file is checked once more before the server
    // counts as started.
    if (!ready || !fs::exists(control_dir() / "ready", ec))
        return fw::error("the test server did not start: " +
                         tail(read_file(m_root / "server.err")));
    return fw::ok();
}

fw::Result<void> Sandbox::start_display(const SandboxOptions& options) {
    // The mount command below needs this folder to exist as its target.
    FW_TRY(make_x11_socket_dir());
    int pipe_fds[2];
    // spawn_raw copies the write end to descriptor 3, the one named by -displayfd 3. Close-on-exec
    // keeps the originals out of the child.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return fw::error(std::string("cannot make a pipe: ") + std::strerror(errno));
    // Xvfb runs inside the namespace with the sandbox's own folder as its /tmp/.X11-unix: its
    // clients (the apps, openbox, the helpers) run in the namespace too and reach it by its
    // abstract socket, and no other X server's socket file in the shared /tmp is touched or used.
    // The apps see the same folder (start()), because the engine's sandboxed web process has no
    // network namespace of ours and reaches the display only through the socket file it is given.
    const fs::path x11_dir = x11_socket_dir();
    // Here an existing folder is an error, since the sandbox's root has only just been made.
    if (::mkdir(x11_dir.c_str(), 01777) != 0 || ::chmod(x11_dir.c_str(), 01777) != 0)
        return fw::error("cannot make " + x11_dir.string() + ": " + std::strerror(errno));
    // The argument after the script becomes $0, so the folder's path needs no quoting inside the
    // script text. The mount stays private to this command because `ip netns exec` gives it a
    // mount namespace of its own, and exec lets Xvfb take over the shell's pid, so running() and
    // terminate() act on Xvfb itself.
    m_xvfb = FW_TRY(
        Process::spawn({{"ip", "netns", "exec", m_netns, "sh", "-c",
                         "mount --bind \"$0\" /tmp/.X11-unix && exec Xvfb -displayfd 3 -screen 0 " +
                             options.screen + " -nolisten tcp -noreset",
                         x11_dir.string()},
                        system_env(),
                        m_root / "xvfb.out",
                        m_root / "xvfb.err",
                        pipe_fds[1]}));
    ::close(pipe_fds[1]);
    // The parent's write end is closed by now, so the pipe reports end of file if Xvfb goes away
    // without writing a number.
    auto number = read_display_number(pipe_fds[0], m_xvfb, 60s);
    ::close(pipe_fds[0]);
    if (!number.ok())
        return fw::error(number.error() + ": " + tail(read_file(m_root / "xvfb.err")));
    // Xvfb reports a bare number: "99" becomes the display name ":99".
    m_display = Display{":" + *number, m_netns};
    FW_TRY(write_file(m_root / "display", m_display.name + "\n"));

    // openbox gets a home of its own, so it reads no settings from the machine's user and leaves
    // nothing in the profile under test.
    const fs::path wm_home = m_root / "wm-home";
    std::error_code ec;
    fs::create_directories(wm_home, ec);
    auto wm_env = m_display.env();
    wm_env.push_back("HOME=" + wm_home.string());
    wm_env.push_back("XDG_CONFIG_HOME=" + (wm_home / ".config").string());
    wm_env.push_back("XDG_CACHE_HOME=" + (wm_home / ".cache").string());
    m_window_manager = FW_TRY(Process::spawn({m_display.command({"openbox", "--sm-disable"}),
                                              wm_env,
                                              m_root / "openbox.out",
                                              m_root / "openbox.err",
                                              {}}));
    // openbox is ready once it has announced itself on the root window.
    const bool managed = wait_until(
        [&] {
            // xprop prints a line even when the property is missing, so its output is searched for
            // the window id instead of relying on its status.
            auto out = run_command(
                m_display.command({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}), wm_env);
            return (out.ok() && out->out.find("window id") != std::string::npos) ||
                   !m_window_manager.running();
        },
        20s);
    // `managed` is also true when openbox has died, hence the second test.
    if (!managed || !m_window_manager.running())
        return fw::error("openbox did not start: " + tail(read_file(m_root / "openbox.err")));
    return fw::ok();
}

fw::Result<void> Sandbox::start_weston(const SandboxOptions& options) {
    int width = 0, height = 0;
    // Only the first two numbers are read: "1280x800x24" gives 1280 by 800, and the depth, which
    // Xvfb uses, is ignored.
    if (std::sscanf(options.screen.c_str(), "%dx%d", &width, &height) != 2 || width <= 0 ||
        height <= 0)
        return fw::error("cannot read a screen size from \"" + options.screen + "\"");
    // No panel: the output is the whole work area, as on an X screen without panels.
    const fs::path config = m_root / "weston.ini";
    FW_TRY(write_file(
        config,
        "[core]\nidle-time=0\n[shell]\npanel-position=none\nbackground-color=0xff404040\n"
        "locking=false\n"));
    // From here on environment() hands this name to programs. m_display stays empty, so the X
    // window searches find nothing in a Wayland sandbox.
    m_wayland_display = "wayland-0";
    std::vector<std::string> env = system_env();
    // weston puts its socket into this folder, and environment() gives programs the same one,
    // which is how they find it.
    env.push_back("XDG_RUNTIME_DIR=" + runtime_dir().string());
    env.push_back("HOME=" + (m_root / "wm-home").string());
    // The headless backend with pixman needs neither a screen nor a graphics card.
    m_weston = FW_TRY(
        Process::spawn({{"weston", "--backend=headless-backend.so", "--use-pixman",
                         "--width=" + std::to_string(width), "--height=" + std::to_string(height),
                         "--socket=" + m_wayland_display, "--config=" + config.string()},
                        env,
                        m_root / "weston.out",
                        m_root / "weston.err",
                        {}}));
    // weston listens once its shell is loaded; clients that connect then are served in order.
    std::error_code ec;
    const fs::path socket = runtime_dir() / m_wayland_display;
    const bool listening =
        wait_until([&] { return fs::exists(socket, ec) || !m_weston.running(); }, 20s);
    // The wait also ends when weston dies, and a socket file can outlast its process, so both are
    // checked.
    if (!listening || !m_weston.running())
        return fw::error("weston did not start: " + tail(read_file(m_root / "weston.err")));
    return fw::ok();
}

// Programs end first, the latest one first, so that they do not lose their display or server while
// still running. The namespace goes only after the processes that live in it.
Sandbox::~Sandbox() {
    for (auto it = m_apps.rbegin(); it != m_apps.rend(); ++it) (*it)->terminate();
    // The App pointers that start() handed out become invalid here.
    m_apps.clear();
    m_map_watch.terminate();
    m_window_manager.terminate();
    m_xvfb.terminate();
    m_weston.terminate();
    m_server.terminate();
    if (m_netns_created) (void)run_command({"ip", "netns", "delete", m_netns}, system_env());
    std::error_code ec;
    // Depends on the name and not on m_netns_created, so that the folder goes even if the
    // namespace itself could not be made.
    if (!m_netns.empty()) fs::remove_all(fs::path("/etc/netns") / m_netns, ec);
    // An empty root means that set_up failed before it had a folder; there is nothing to keep or
    // remove.
    if (m_root.empty()) return;
    if (m_keep || std::getenv("VARA_E2E_KEEP"))
        std::cerr << "e2e sandbox kept at " << m_root.string() << "\n";
    else
        fs::remove_all(m_root, ec);
}

// The environment that each program starts with; start() lays its own changes over it through
// merge_env.
std::vector<std::string> Sandbox::environment() const {
    std::vector<std::string> env = system_env();
    env.push_back("HOME=" + home().string());
    env.push_back("XDG_CONFIG_HOME=" + config_home().string());
    env.push_back("XDG_DATA_HOME=" + data_home().string());
    env.push_back("XDG_CACHE_HOME=" + cache_home().string());
    env.push_back("XDG_STATE_HOME=" + state_home().string());
    env.push_back("XDG_RUNTIME_DIR=" + runtime_dir().string());
    // Nothing here creates this socket, so a program fails to connect instead of reaching the
    // session bus of the machine.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (m_root / "no-session-bus").string());
    // Stops GTK from starting its accessibility bridge, which would look for a bus of its own.
    env.push_back("NO_AT_BRIDGE=1");
    if (!m_display.empty()) env.push_back("DISPLAY=" + m_display.name);
    if (!m_wayland_display.empty()) env.push_back("WAYLAND_DISPLAY=" + m_wayland_display);
    return env;
}

// Runs the binary in the namespace with its output going to files in the sandbox folder. Success
// means only that the process was started, not that it shows a window or keeps running.
fw::Result<App*> Sandbox::start(const fs::path& binary, const std::vector<std::string>& args,
                                const std::vector<std::string>& env) {
    // Numbered by order of start: the first program writes app0.stdout and app0.stderr, the second
    // app1.stdout and app1.stderr.
    const std::string name = "app" + std::to_string(m_apps.size());
    std::vector<std::string> argv = {"ip", "netns", "exec", m_netns};
    // With an X display a shell first mounts the sandbox's socket folder, its $0, and then execs
    // the binary and its arguments, "$@". As ip and sh both replace themselves, App::pid() is the
    // program's own pid, which the window search by pid depends on.
    if (!m_display.empty())
        argv.insert(argv.end(), {"sh", "-c", "mount --bind \"$0\" /tmp/.X11-unix && exec \"$@\"",
                                 x11_socket_dir().string()});
    argv.push_back(binary.string());
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path out = m_root / (name + ".stdout");
    const fs::path err = m_root / (name + ".stderr");
    auto process = FW_TRY(Process::spawn({argv, merge_env(environment(), env), out, err, {}}));
    // Held by pointer, so the address returned below stays valid when the vector grows; it lasts
    // as long as the sandbox.
    m_apps.push_back(std::unique_ptr<App>(new App(std::move(process), out, err, m_display)));
    return m_apps.back().get();
}

fw::Result<Started> Sandbox::start_with_window(const fs::path& binary, const std::string& title,
                                               const std::vector<std::string>& args,
                                               const std::vector<std::string>& env) {
    App* app = FW_TRY(start(binary, args, env));
    // If the window does not come, the error is returned but the program stays in m_apps and runs
    // on until the sandbox is destroyed.
    Window window = FW_TRY(app->wait_for_window_titled(title));
    return Started{*app, std::move(window)};
}

// Runs a helper in the namespace with the programs' environment and waits for it. A non-zero exit
// is not an error here; the caller has to look at the status.
fw::Result<CommandOutput> Sandbox::exec(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds timeout) const {
    std::vector<std::string> full = {"ip", "netns", "exec", m_netns};
    full.insert(full.end(), argv.begin(), argv.end());
    return run_command(full, environment(), timeout);
}

fw::Result<Window> Sandbox::wait_for_window_titled(const std::string& title,
                                                   std::chrono::milliseconds timeout) const {
    // Searches the whole display and not one program's windows, so it also finds a window that
    // belongs to a child process. The ids are assigned inside the condition, which leaves the last
    // result here after the wait. Without a display the wait is skipped.
    std::vector<unsigned long> ids;
    if (!m_display.empty())
        wait_until([&] { return !(ids = visible_windows_titled(m_display, title)).empty(); },
                   timeout);
    if (!ids.empty()) return Window(m_display, ids.front());
    std::string titles;
    // The pattern matches any title, so that the error can list what was visible instead.
    for (unsigned long id : visible_windows_titled(m_display, ".*", TitleMatch::Pattern)) {
        auto name = Window(m_display, id).title();
        titles += " \"" + (name.ok() ? *name : name.error()) + "\"";
    }
    return fw::error("no window titled \"" + title + "\" appeared on " + m_display.name +
                     " within " + seconds(timeout) + " (visible windows:" + titles + ")" +
                     apps_activity());
}

// Covers only the programs that still exist, each named after its output file, such as app0.
std::string Sandbox::apps_activity() const {
    std::string text;
    for (const auto& app : m_apps)
        if (::kill(app->pid(), 0) == 0)
            text += "\nprogram " + app->stdout_path().stem().string() + app->activity();
    return text;
}

// Call this before the windows of interest appear: xev reports only the events that come after it
// has subscribed. Its output goes to window-maps.log, which mapped_windows() counts.
fw::Result<void> Sandbox::watch_window_maps() {
    if (m_display.empty()) return fw::error("the sandbox has no display");
    const auto env = m_display.env();
    const fs::path log = m_root / "window-maps.log";
    m_map_watch = FW_TRY(Process::spawn(
        {m_display.command({"xev", "-root", "-event", "substructure", "-event", "property"}),
         env,
         log,
         m_root / "xev.err",
         {}}));
    // The watch is live once it reports a change of a root window property; the change is repeated
    // until it does, since xev subscribes some time after it started.
    const bool live = wait_until(
        [&] {
            (void)run_command(m_display.command({"xprop", "-root", "-f", "_VARA_E2E_SYNC", "8s",
                                                 "-set", "_VARA_E2E_SYNC", "1"}),
                              env);
            // Each round sets the property again and then looks for its name in the log; finding
            // it proves that events are arriving.
            return read_file(log).find("_VARA_E2E_SYNC") != std::string::npos ||
                   !m_map_watch.running();
        },
        10s);
    if (!live || !m_map_watch.running())
        return fw::error("the window map watch did not start: " +
                         tail(read_file(m_root / "xev.err")));
    return fw::ok();
}

int Sandbox::mapped_windows() const {
    // Override-redirect windows (toolkits' 1x1 helper windows, menus) are not windows a user sees
    // as shown: only maps of managed windows count. xev writes "override NO|YES" on the event's
    // second line.
    int count = 0;
    const auto lines = read_lines(m_root / "window-maps.log");
    // Stopping one line before the end leaves out an event whose second line is not written yet; a
    // later call counts it.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        count += lines[i].rfind("MapNotify event", 0) == 0 &&
                 lines[i + 1].find("override NO") != std::string::npos;
    return count;
}

std::vector<Request> Sandbox::requests() const {
    return read_requests(control_dir() / "requests.jsonl");
}

namespace {

// The report's query between "&" marks, so that pairs match whole.
std::optional<std::string> report_query(const Request& request) {
    // Requests for other paths are not reports and yield nothing, which differs from a report with
    // an empty query.
    if (request.path() != "/__report") return std::nullopt;
    const std::size_t mark = request.target.find('?');
    // "/__report?event=load&n=1" becomes "&event=load&n=1&", so the first and last pairs are
    // enclosed like those between them.
    return "&" + (mark == std::string::npos ? std::string() : request.target.substr(mark + 1)) +
           "&";
}

}  // namespace

// "event=load" matches the pair event=load but not event=loaded. A query of several pairs matches
// only if they stand side by side in the same order, and the text is compared as it was sent,
// without decoding %XX.
fw::Result<Request> Sandbox::wait_for_report(const std::string& query,
                                             std::chrono::milliseconds timeout) const {
    return wait_for_request(
        [&](const Request& r) {
            const std::optional<std::string> have = report_query(r);
            return have && have->find("&" + query + "&") != std::string::npos;
        },
        timeout);
}

// Collects the values of a key over all reports in arrival order, repeats included and still
// percent-encoded.
std::vector<std::string> Sandbox::reported(const std::string& key) const {
    std::vector<std::string> values;
    const std::string needle = "&" + key + "=";
    for (const Request& r : requests()) {
        const std::optional<std::string> query = report_query(r);
        // The search resumes just past the last match's first '&', so neighbouring pairs can share
        // a mark: for key "n" the text "&n=1&n=2&" matches at 0 and at 4 and gives "1" and "2".
        for (std::size_t at = query ? query->find(needle) : std::string::npos;
             at != std::string::npos; at = query->find(needle, at + 1)) {
            const std::size_t start = at + needle.size();
            values.push_back(query->substr(start, query->find('&', start) - start));
        }
    }
    return values;
}

// Each poll reads the log from its beginning, so a request that arrived before the call matches
// too, and of several matches the earliest is returned. To wait for a repeat, `match` has to tell
// it from the first one.
fw::Result<Request> Sandbox::wait_for_request(const std::function<bool(const Request&)>& match,
                                              std::chrono::milliseconds timeout) const {
    std::optional<Request> found;
    std::vector<Request> seen;
    wait_until(
        [&] {
            // Kept outside the lambda so that the error can list the requests seen at the last
            // poll.
            seen = requests();
            for (const auto& request : seen)
                if (match(request)) {
                    found = request;
                    return true;
                }
            return false;
        },
        timeout);
    if (found) return *found;
    std::string lines;
    for (const auto& request : seen) lines += "\n  " + request.line();
    return fw::error("no matching request within " + seconds(timeout) +
                     "; requests:" + (lines.empty() ? " none" : lines));
}

fw::Result<Request> Sandbox::wait_for_url(const std::string& url,
                                          std::chrono::milliseconds timeout) const {
    // The whole URL has to be equal, query included; url() leaves out a default port, so ":443"
    // after an https host would never match.
    auto found = wait_for_request([&](const Request& r) { return r.url() == url; }, timeout);
    if (!found.ok()) return fw::error("waiting for " + url + ": " + found.error());
    return found;
}

bool Sandbox::requested(const std::string& url) const {
    for (const auto& request : requests())
        if (request.url() == url) return true;
    return false;
}

// Put the hold in place before the request is made. It lasts until release() is called with the
// same host and path, since both derive the file name with hold_key.
fw::Result<void> Sandbox::hold(const std::string& host, const std::string& path) {
    return write_file(control_dir() / "holds" / hold_key(host, path), "held\n");
}

// Releasing something that is not held does nothing, as the error code is ignored.
void Sandbox::release(const std::string& host, const std::string& path) {
    std::error_code ec;
    fs::remove(control_dir() / "holds" / hold_key(host, path), ec);
}

fs::path Sandbox::override_path(const std::string& host, const std::string& path) const {
    // relative_path drops the leading '/': joining an absolute path would discard the control
    // folder in front of it. "/a/b.js" on example.com becomes overrides/example.com/a/b.js, and
    // "/" becomes overrides/example.com/index.html.
    fs::path file = control_dir() / "overrides" / host / fs::path(path).relative_path();
    if (path.empty() || path.back() == '/') file /= "index.html";
    return file;
}

fw::Result<void> Sandbox::serve(const std::string& host, const std::string& path,
                                const Response& response) {
    const fs::path file = override_path(host, path);
    // The sidecars go first so the server never sees the body without its status.
    FW_TRY(write_file(file.string() + ".__status", std::to_string(response.status)));
    std::error_code ec;
    // Sidecars from an earlier serve() of the same path would otherwise apply to the new body as
    // well.
    fs::remove(file.string() + ".__type", ec);
    fs::remove(file.string() + ".__headers", ec);
    if (!response.content_type.empty())
        FW_TRY(write_file(file.string() + ".__type", response.content_type));
    std::string headers;
    for (const auto& header : response.headers) headers += header + "\n";
    if (!headers.empty()) FW_TRY(write_file(file.string() + ".__headers", headers));
    // Written beside its target and then renamed: within one folder the rename replaces the file
    // in one step, so the server cannot read a half-written body.
    const fs::path staged = file.string() + ".__new";
    FW_TRY(write_file(staged, response.body));
    fs::rename(staged, file, ec);
    if (ec) return fw::error("cannot put " + file.string() + " in place: " + ec.message());
    return fw::ok();
}

void Sandbox::unserve(const std::string& host, const std::string& path) {
    const fs::path file = override_path(host, path);
    std::error_code ec;
    // The body goes before its sidecars, the reverse of serve(), so that it is not left standing
    // without its status.
    fs::remove(file, ec);
    for (const char* suffix : {".__status", ".__type", ".__headers"})
        fs::remove(file.string() + suffix, ec);
}

std::vector<std::string> Sandbox::recorded() const { return read_lines(m_root / "recorder.log"); }

fw::Result<void> Sandbox::wait_for_recorded(const std::string& url,
                                            std::chrono::milliseconds timeout) const {
    std::vector<std::string> lines;
    const bool seen = wait_until(
        [&] {
            // A URL counts only if it fills a whole line of the log, exactly as it was handed
            // over.
            lines = recorded();
            return std::find(lines.begin(), lines.end(), url) != lines.end();
        },
        timeout);
    if (seen) return fw::ok();
    std::string text;
    for (const auto& line : lines) text += "\n  " + line;
    return fw::error(url + " was not handed to the default handler within " + seconds(timeout) +
                     "; recorded:" + (text.empty() ? " nothing" : text));
}

fw::Result<void> Sandbox::mark_returning_user(const std::string& identifier) {
    // write_file makes the missing folders, so this also works before the program has ever run in
    // the sandbox.
    return write_file(app_config_dir(identifier) / ".first-run-done", "1");
}

}  // namespace e2e
