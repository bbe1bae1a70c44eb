#pragma once

// The bar that tells the user in the main window that an update is ready, and the restart that
// installs it now.

#include <memory>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "updater/install.h"

namespace shell {

inline constexpr std::string_view UPDATE_NOTICE_ID = "vara-update-ready";

// "<product> <version> is ready. It is installed when you quit.", saying so when the install will
// ask for the administrator's password; in the user's language.
std::string update_notice_text(std::string_view product, std::string_view version,
                               updater::InstallRights rights);

// With whose rights the install at quit runs in this process.
updater::InstallRights own_install_rights();

// Whether the user closed the bar; it stays away until the next start. Main thread only.
struct UpdateNoticeState {
    bool dismissed = false;
};

// Shows (or updates) the bar in the main window unless the user has closed it. Main thread.
void show_update_notice(const fw::AppHandle& app, const std::shared_ptr<UpdateNoticeState>& state,
                        const std::string& version);

// "<product> <version> is available. Your system's updates will install it.", in the user's
// language.
std::string available_notice_text(std::string_view product, std::string_view version);

// Shows (or updates) the bar that tells of a release the system will install, without a button
// but its close button, unless the user has closed it. Main thread.
void show_available_notice(const fw::AppHandle& app,
                           const std::shared_ptr<UpdateNoticeState>& state,
                           const std::string& version);

// Quits as the user does by closing every window: each hears its close request (the main window's
// state is saved), the exit follows, and the pending update is installed and the shell started
// again. Main thread.
void restart_to_update(const fw::AppHandle& app);

}  // namespace shell
