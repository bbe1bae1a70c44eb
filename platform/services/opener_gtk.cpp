#include <gio/gio.h>

#include "services/opener.h"

namespace services {

// GIO starts the default handler for the URL's scheme, as the desktop's settings name it.
fw::Result<void> Opener::launch(const std::string& url) {
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        return fw::error("cannot open \"" + url + "\": " + error->message);
    return fw::ok();
}

}  // namespace services
