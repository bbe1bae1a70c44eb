/*
 * Gives a test its own dbus-daemon and runs helper processes on it that record what programs send.
 * start() brings the daemon up first and then the notification server, because the server needs
 * the socket to connect to; the launcher listener and the dock are added later on request. The
 * helpers and the test meet only in files in the bus folder: a ready file that is waited for after
 * each spawn, and logs with one JSON value per line, which are parsed afresh on every query.
 */
#include "session_bus.h"

#include <sstream>

namespace desktop {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fw::Result<SessionBus> SessionBus::start(const fs::path& folder) {
    fs::create_directories(folder);
    SessionBus bus;
    bus.m_folder = folder;
    bus.m_launcher_log = folder / "launcher.jsonl";
    const fs::path socket = folder / "bus";
    // The address comes from the folder, so a folder /tmp/t/session gives
    // unix:path=/tmp/t/session/bus. Linux limits the path of a Unix socket to about 107 bytes, so
    // the folder must not be nested too deeply.
    bus.m_address = "unix:path=" + socket.string();
    bus.m_log = folder / "notifications.jsonl";
    // No service folders: nothing on this bus is started on demand.
    const fs::path config = folder / "bus.conf";
    FW_TRY(e2e::write_file(
        config,
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>" +
            bus.m_address +
            "</listen>"
            "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
            "eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n"));
    // With --nofork the spawned process is the daemon itself, so m_daemon holds the bus and not a
    // parent that exits after forking.
    bus.m_daemon =
        FW_TRY(e2e::Process::spawn({{"dbus-daemon", "--nofork", "--config-file=" + config.string()},
                                    {"PATH=/usr/bin:/bin"},
                                    folder / "dbus.out",
                                    folder / "dbus.err",
                                    {}}));
    // A successful spawn does not mean that the socket is there yet. The error code keeps a
    // failing lookup from throwing out of the polling loop; it just counts as not there.
    std::error_code ec;
    if (!e2e::wait_until([&] { return fs::exists(socket, ec); }, 30s))
        return fw::error("the session bus did not start: " + e2e::read_file(folder / "dbus.err"));
    // Use a fresh folder for each start: the wait below checks only that the file exists, so one
    // left by an earlier server would end it at once.
    const fs::path ready = folder / "notifications.ready";
    bus.m_server =
        FW_TRY(e2e::Process::spawn({{NOTIFICATION_SERVER, bus.m_log.string(), ready.string()},
                                    {bus.address_env()},
                                    folder / "notifications.out",
                                    folder / "notifications.err",
                                    {}}));
    if (!e2e::wait_until([&] { return fs::exists(ready, ec); }, 30s))
        return fw::error("the notification server did not start: " +
                         e2e::read_file(folder / "notifications.err"));
    return bus;
}

namespace {

// Parsing runs with exceptions off and drops lines that are not valid JSON. A line read while it
// is still being written is thus skipped now and picked up by a later read.
std::vector<nlohmann::json> json_lines(const fs::path& log) {
    std::vector<nlohmann::json> out;
    std::istringstream lines(e2e::read_file(log));
    std::string line;
    while (std::getline(lines, line))
        if (auto json = nlohmann::json::parse(line, nullptr, false); !json.is_discarded())
            out.push_back(json);
    return out;
}

}  // namespace

std::vector<nlohmann::json> SessionBus::calls() const { return json_lines(m_log); }

std::vector<nlohmann::json> SessionBus::launcher_updates() const {
    return json_lines(m_launcher_log);
}

// `what` names both the output files and the error text: "dock" gives dock.out and dock.err.
// `ready` must be the same path that the caller put into `argv`, or the wait runs its full 30
// seconds and fails. The caller has to keep the returned process.
fw::Result<e2e::Process> SessionBus::start_helper(const std::string& what,
                                                  std::vector<std::string> argv,
                                                  const fs::path& ready) {
    e2e::Process process = FW_TRY(e2e::Process::spawn({std::move(argv),
                                                       {address_env()},
                                                       m_folder / (what + ".out"),
                                                       m_folder / (what + ".err"),
                                                       {}}));
    std::error_code ec;
    if (!e2e::wait_until([&] { return fs::exists(ready, ec); }, 30s))
        return fw::error("the " + what +
                         " did not start: " + e2e::read_file(m_folder / (what + ".err")));
    return process;
}

fw::Result<void> SessionBus::listen_to_launcher() {
    const fs::path ready = m_folder / "launcher.ready";
    m_launcher = FW_TRY(start_helper(
        "launcher", {LAUNCHER_LISTENER, "listen", m_launcher_log.string(), ready.string()}, ready));
    return fw::ok();
}

// Allows for one dock per bus: m_dock holds a single process, and the ready file is the same
// whatever `name` is.
fw::Result<void> SessionBus::start_dock(const std::string& name) {
    const fs::path ready = m_folder / "dock.ready";
    m_dock = FW_TRY(start_helper("dock", {LAUNCHER_LISTENER, "dock", name, ready.string()}, ready));
    return fw::ok();
}

// Searches the whole log on each poll, so a notification that came before this call counts too,
// and the oldest one wins when several share the summary. Entries lacking either key are passed
// over. The error quotes the raw log, which also shows lines that did not parse.
fw::Result<nlohmann::json> SessionBus::wait_for_notification(const std::string& summary) const {
    nlohmann::json found;
    const bool seen = e2e::wait_until(
        [&] {
            for (const auto& call : calls())
                if (call.value("call", "") == "Notify" && call.value("summary", "") == summary) {
                    found = call;
                    return true;
                }
            return false;
        },
        60s);
    if (!seen)
        return fw::error("no notification \"" + summary +
                         "\"; the server got: " + e2e::read_file(m_log));
    return found;
}

// gdbus finds the session bus through DBUS_SESSION_BUS_ADDRESS, hence address_env() next to the
// PATH. Success means that the server answered the call; what the program does about the click has
// to be waited for separately.
fw::Result<void> SessionBus::click(std::uint32_t id) const {
    FW_TRY(e2e::check_command(
        {"gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
         "/org/freedesktop/Notifications", "--method", "org.vara.E2E.Click", std::to_string(id)},
        {"PATH=/usr/bin:/bin", address_env()}));
    return fw::ok();
}

}  // namespace desktop
