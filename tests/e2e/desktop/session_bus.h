#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/result.h"
#include "harness/process.h"

namespace desktop {

// A private D-Bus session bus in a folder of the sandbox, with the stand-in notification server on
// it. Programs reach it through `address_env()`. Both processes end with the object.
class SessionBus {
  public:
    static fw::Result<SessionBus> start(const std::filesystem::path& folder);

    // "DBUS_SESSION_BUS_ADDRESS=unix:path=..."
    std::string address_env() const { return "DBUS_SESSION_BUS_ADDRESS=" + m_address; }
    // The Notify and CloseNotification calls the server got, in order.
    std::vector<nlohmann::json> calls() const;
    // Waits until a Notify call with this summary has arrived; yields it.
    fw::Result<nlohmann::json> wait_for_notification(const std::string& summary) const;
    // Acts as the user clicking notification `id`.
    fw::Result<void> click(std::uint32_t id) const;

    // Starts recording the launcher entries' Update signals on the bus; returns once it listens.
    fw::Result<void> listen_to_launcher();
    // The Update signals recorded so far, in order: {"app_uri", "count", "count_visible", ...}.
    std::vector<nlohmann::json> launcher_updates() const;
    // A dock starts: a process takes the bus name `name`; returns once it owns it.
    fw::Result<void> start_dock(const std::string& name);

  private:
    fw::Result<e2e::Process> start_helper(const std::string& what, std::vector<std::string> argv,
                                          const std::filesystem::path& ready);

    std::filesystem::path m_folder;
    std::string m_address;
    std::filesystem::path m_log;
    std::filesystem::path m_launcher_log;
    e2e::Process m_daemon;
    e2e::Process m_server;
    e2e::Process m_launcher;
    e2e::Process m_dock;
};

}  // namespace desktop
