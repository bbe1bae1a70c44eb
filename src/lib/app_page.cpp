#include "lib/app_page.h"

#include "lib/main_window.h"
#include "lib/navigation.h"

namespace shell {

fw::Result<void> require_app_page(std::string_view command, const fw::Caller& caller,
                                  const std::optional<fw::Url>& app_url) {
    const std::string name(command);
    if (caller.window != fw::MAIN_WINDOW_LABEL || !caller.top_frame || caller.local)
        return fw::error(
            name +
            ": only the app's page in the main window may call it, not a frame or another window");
    const std::optional<fw::Url> page = fw::Url::parse(caller.page_url);
    if (!page || !is_app_host_url(*page, app_url))
        return fw::error(name + ": the calling page is not on the app's host");
    return fw::ok();
}

}  // namespace shell
