#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/url.h"
#include "lib/main_window.h"
#include "services/opener.h"
#include "vara_update/update.h"
#include "window_state/window_state.h"

namespace shell {

// Builds the edition record, assembles the application on the framework and runs its event loop.
// Never returns: the process ends when the event loop ends. `link` is a link of the edition's
// scheme that the command line asked to open: handed to the running shell when there is one,
// otherwise the main window's start page.
// `start` tells how the main window starts.
[[noreturn]] void run(fw::RuntimeFactory runtime, std::optional<std::string> link,
                      StartWindow start = StartWindow::Shown);

// True when the record has an "updater" settings section, whatever it holds.
bool update_service_enabled(const fw::AppConfig& config);

// The shell's own page commands, the sign-in one through `opener` and the update status from
// `ready` (none without the update service); nothing for a name it does not know.
fw::CommandHandler command_handler(std::shared_ptr<services::Opener> opener,
                                   std::shared_ptr<const Ready> ready = nullptr);

// The desktop's token for raising a window on behalf of this launch: XDG_ACTIVATION_TOKEN
// (Wayland), else DESKTOP_STARTUP_ID (X11); empty without either.
std::string activation_token(const std::function<const char*(const char*)>& getenv);

// The page of the app that a link of the edition's scheme opens; nothing when it is refused or the
// edition has no link scheme or no app URL.
std::optional<fw::Url> link_target(const fw::AppHandle& app, std::string_view link);

fw::Result<void> setup(const fw::AppHandle& app, std::shared_ptr<services::Opener> opener,
                       const std::optional<Updates>& updates,
                       const std::optional<std::string>& link = std::nullopt,
                       StartWindow start = StartWindow::Shown);
// A later launch of the edition handed over to this shell: the main window loads the page its link
// names, if any, and comes forward with the launch's activation token; without a main window the
// window left comes forward. A launch with --minimized (the session's) brings nothing forward.
void second_launch_handler(const fw::AppHandle& app, const fw::Launch& launch);
// The main window's close request saves the window state into `store`.
fw::WindowEventListener main_close_listener(std::shared_ptr<window_state::WindowStateStore> store);
// The exit request saves the window state into `store`; the exit finishes the pending update of
// `updates`, when the update service runs.
fw::RunEventHandler run_event_handler(std::shared_ptr<window_state::WindowStateStore> store,
                                      std::optional<Updates> updates);

// Sign-in popups are never restored or saved; every other window is.
bool is_tracked_window(const std::string& label);

}  // namespace shell
