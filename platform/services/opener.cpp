#include "services/opener.h"

#include <gio/gio.h>

namespace services {

fw::Result<void> Opener::open_url(const std::string& url) {
    g_autofree char* scheme = g_uri_parse_scheme(url.c_str());
    if (scheme == nullptr) return fw::error("cannot open \"" + url + "\": not an absolute URL");

    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        return fw::error("cannot open \"" + url + "\": " + error->message);
    return fw::ok();
}

}  // namespace services
