#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "framework/app.h"
#include "framework/url.h"
#include "services/opener.h"

namespace shell {

inline constexpr std::string_view WINDOW_STATE_FILE = ".window-state.json";

// The app URL: the entry's address when it is an absolute https URL. Without one the shell runs in
// local mode and shows pages the framework serves itself.
std::optional<fw::Url> settle_app_url(const fw::WindowUrl& address);

// How the main window starts: shown, or minimised as when the desktop session starts the program.
enum class StartWindow { Shown, Minimized };

// A successful metadata query counts as existing; any failure as not existing.
bool file_exists(const std::filesystem::path& path);

// Builds the main window from the entry labelled "main", with the navigation policy attached. In
// hosted mode it starts on `start_page` (a page of the app a link asked for) instead of the app
// URL, unless it starts on the first-run page. Links that leave the application go to `opener`;
// none drops them.
fw::Result<void> create_main_window(const fw::AppHandle& app,
                                    std::shared_ptr<services::Opener> opener,
                                    const std::optional<fw::Url>& start_page = std::nullopt,
                                    StartWindow start = StartWindow::Shown);

}  // namespace shell
