#include "cookie_storage.h"

#include <glib/gstdio.h>

namespace fw::gtk {

void keep_cookies(WebKitWebsiteDataManager* data_manager, const std::filesystem::path& data_dir) {
    // Cookies hold sign-in sessions: the folder is the user's alone when we make it.
    g_mkdir_with_parents(data_dir.c_str(), 0700);
    const std::filesystem::path file = data_dir / "cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_manager),
                                                 file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace fw::gtk
