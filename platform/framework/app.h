#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_badge.h"
#include "backend.h"
#include "config.h"
#include "events.h"
#include "json.h"
#include "menu.h"
#include "page_call.h"
#include "profile_lock.h"
#include "result.h"
#include "service.h"
#include "window.h"

namespace fw {

class AppInner;

// A page command of the application's own: its answer or the text the call is rejected with.
// Returns nothing for a name it does not know. `caller` is the calling page as the engine saw it.
using CommandHandler = std::function<std::optional<Result<Json>>(
    const AppHandle& app, const Caller& caller, const std::string& command, const Json& args)>;
using SetupStep = std::function<Result<void>(const AppHandle& app)>;
using WindowEventListener = std::function<void(const Window& window, const WindowEvent& event)>;
using MenuEventListener = std::function<void(const AppHandle& app, const std::string& id)>;
using RunEventHandler = std::function<void(const AppHandle& app, const RunEvent& event)>;
// Another launch of the application handed over to this one.
using LaunchHandler = std::function<void(const AppHandle& app, const Launch& launch)>;

// A cheap, copyable handle to the running application. Safe to copy into handlers and threads.
class AppHandle {
  public:
    explicit AppHandle(std::shared_ptr<AppInner> inner) : m_inner(std::move(inner)) {}

    const Context& context() const;
    const AppConfig& config() const { return context().config; }
    const PackageInfo& package_info() const { return context().package_info; }

    // Looks the label up now; nothing when no such window exists. Main thread only.
    std::optional<Window> get_window(std::string_view label) const;
    std::vector<std::string> window_labels() const;
    std::vector<MonitorRect> monitors() const;

    // Runs the task at once when called on the main thread, otherwise queues it to the event loop.
    Result<void> run_on_main_thread(std::function<void()> task) const;
    bool is_main_thread() const;

    // Sends an event to the pages of every window labelled `label`. Any thread.
    Result<void> emit_to(std::string_view label, std::string_view event, const Json& payload) const;

    Result<std::filesystem::path> app_config_dir() const;

    // Main thread only.
    void set_menu(const Menu& menu) const;
    // See Runtime::set_badge. Main thread only.
    void set_badge(const AppBadge& badge) const;
    void on_menu_event(MenuEventListener listener) const;
    // Calls `listener` on the main thread each time the system reports the network available after
    // a change; fails where the platform has no network monitor. Main thread only.
    Result<void> on_network_back(std::function<void()> listener) const;

    // Ends the event loop; the exit events follow.
    void exit() const;

    const std::shared_ptr<AppInner>& inner() const { return m_inner; }
    // The backend, for the framework's own services.
    Runtime& runtime() const;

  private:
    std::shared_ptr<AppInner> m_inner;
};

// The application's owner. Windows' handlers hold handles to the application, so the owner breaks
// that cycle when it goes: its destructor releases the backend, the windows and the services.
class App {
  public:
    explicit App(std::shared_ptr<AppInner> inner) : m_inner(std::move(inner)) {}
    App(App&&) noexcept = default;
    App& operator=(App&&) noexcept = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    AppHandle handle() const { return AppHandle(m_inner); }

    // Runs the event loop on this thread and ends the process when it is over.
    [[noreturn]] void run(RunEventHandler handler);
    // The same, but returns once the loop has ended and the exit event was delivered.
    void run_until_exit(RunEventHandler handler);

  private:
    std::shared_ptr<AppInner> m_inner;
};

class Builder {
  public:
    explicit Builder(RuntimeFactory runtime);

    // A service of the framework's, shared with whoever it was handed to when it was made.
    Builder& service(std::shared_ptr<Service> service);
    // A service that pages reach through the bridge, as far as the permission set lets them.
    Builder& page_service(std::unique_ptr<PageService> service);
    Builder& command_handler(CommandHandler handler);
    Builder& setup(SetupStep step);
    Builder& on_window_event(WindowEventListener listener);
    // The application holds `lock` while it lives and answers later launches with `on_launch`.
    Builder& single_instance(ProfileLock lock, LaunchHandler on_launch);

    // Sets up the services in order and creates the backend. A failing service names its section.
    Result<App> build(Context context);

  private:
    RuntimeFactory m_runtime;
    std::vector<std::shared_ptr<Service>> m_services;
    std::vector<std::unique_ptr<PageService>> m_page_services;
    CommandHandler m_commands;
    SetupStep m_setup;
    std::vector<WindowEventListener> m_window_listeners;
    std::optional<ProfileLock> m_profile_lock;
    LaunchHandler m_on_launch;
};

// Writes the message to the standard error stream and ends the process with a failure status.
[[noreturn]] void fatal(std::string_view message);

// $XDG_CONFIG_HOME/<identifier>, else $HOME/.config/<identifier>. `getenv` is passed in for tests.
Result<std::filesystem::path> resolve_app_config_dir(
    std::string_view identifier, const std::function<const char*(const char*)>& getenv);
// $XDG_DATA_HOME/<identifier>, else $HOME/.local/share/<identifier>: where the web engine keeps the
// profile's cookies and storage.
Result<std::filesystem::path> resolve_app_data_dir(
    std::string_view identifier, const std::function<const char*(const char*)>& getenv);

}  // namespace fw
