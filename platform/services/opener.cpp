#include "services/opener.h"

#include <gio/gio.h>

#include "services/outgoing_url.h"

namespace services {

fw::Result<void> OpenerService::open_url(const std::string& url) {
    const fw::Result<OutgoingUrl> outgoing = outgoing_url(url);
    if (!outgoing) return fw::error("cannot open \"" + url + "\": " + outgoing.error());
    return launch(outgoing->text);
}

fw::Result<void> OpenerService::launch(const std::string& url) {
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        return fw::error("cannot open \"" + url + "\": " + error->message);
    return fw::ok();
}

}  // namespace services
