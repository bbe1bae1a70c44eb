#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace fw::gtk {

// The engine keeps cookies in memory unless told otherwise, which signs the user out at every quit.
// This keeps them in an SQLite file in `data_dir`, for every view of the data manager: the windows
// and the popups that share their session.
void keep_cookies(WebKitWebsiteDataManager* data_manager, const std::filesystem::path& data_dir);

}  // namespace fw::gtk
