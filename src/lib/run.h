#pragma once

#include "framework/app.h"

namespace shell {

// Builds the edition record, assembles the application on the framework and runs its event loop.
// Never returns: the process ends when the event loop ends.
[[noreturn]] void run(fw::RuntimeFactory runtime);

// True when the record has an "updater" settings section, whatever it holds.
bool update_service_enabled(const fw::AppConfig& config);

// The shell's own page commands; nothing for a name it does not know.
std::optional<fw::Json> command_handler(const fw::AppHandle& app, const std::string& command,
                                       const fw::Json& args);

fw::Result<void> setup(const fw::AppHandle& app, bool update_service_enabled);
// A later launch of the edition handed over to this shell: its main window comes forward, or the
// window left when the main window was closed.
void second_launch_handler(const fw::AppHandle& app);
void main_close_listener(const fw::Window& window, const fw::WindowEvent& event);
void run_event_handler(const fw::AppHandle& app, const fw::RunEvent& event);

// Sign-in popups are never restored or saved; every other window is.
bool is_tracked_window(const std::string& label);

}  // namespace shell
