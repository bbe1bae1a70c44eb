/*
 * Builds the main window from a copy of its configuration entry: the start state and address are
 * settled first, then the handlers are attached, then the window is built. Whether the address
 * yields an app URL decides the mode. Without one, the window gets only navigation, external links
 * and failure recovery; with one, it also gets new-window, permission, script and commit handling.
 */
#include "main_window.h"

#include <algorithm>
#include <filesystem>

#include "lib/badge.h"
#include "lib/first_run.h"
#include "lib/foreign_page.h"
#include "lib/link_script.h"
#include "lib/navigation.h"

namespace shell {

// The error_code overload reports a failed query through ec instead of throwing, so the caller
// gets false.
bool file_exists(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
}

std::optional<fw::Url> settle_app_url(const fw::WindowUrl& address) {
    if (address.kind != fw::WindowUrl::Kind::External) return std::nullopt;
    std::optional<fw::Url> url = fw::Url::parse(address.value);
    if (!url || url->scheme() != "https") return std::nullopt;
    return url;
}

fw::Result<void> create_main_window(const fw::AppHandle& app,
                                    std::shared_ptr<services::Opener> opener,
                                    const std::optional<fw::Url>& start_page, StartWindow start) {
    const auto& windows = app.config().windows;
    const auto found = std::find_if(windows.begin(), windows.end(), [](const fw::WindowConfig& w) {
        return w.label == fw::MAIN_WINDOW_LABEL;
    });
    if (found == windows.end())
        return fw::error("vara.conf.json declares no window labelled \"main\"");
    // A copy, so the changes below leave the loaded configuration as it is.
    fw::WindowConfig entry = *found;

    // Once a saved window state exists, it alone decides whether the window opens maximized.
    if (entry.maximized) {
        // Without a configuration directory there is no file to look for, and the entry's own
        // setting stands.
        if (auto dir = app.app_config_dir(); dir && file_exists(*dir / WINDOW_STATE_FILE))
            entry.maximized = false;
    }

    entry.minimized = start == StartWindow::Minimized;

    const std::optional<fw::Url> app_url = settle_app_url(entry.url);
    // The first-run decision stands before the start_page test, so it is made even when no page
    // was asked for.
    if (app_url && !first_run_decision(app, *app_url, entry) && start_page)
        entry.url = fw::WindowUrl::external(start_page->text());

    fw::WindowBuilder builder = fw::WindowBuilder::from_config(app, entry);
    builder.on_navigation(main_navigation_handler(app, app_url))
        .external_links(main_external_links(opener, app_url))
        .page_failure(fw::PageFailure::Recover);
    if (app_url) {
        builder.on_new_window(main_new_window_handler(app, opener, *app_url))
            .initialization_script(render_link_script(*app_url), fw::ScriptFrames::TopOnly)
            .on_permission(main_permission_handler(app, *app_url))
            .initialization_script(render_badge_script(*app_url), fw::ScriptFrames::TopOnly)
            .on_committed(main_commit_handler(app, opener, *app_url));
    }
    FW_TRY(builder.build());
    return fw::ok();
}

}  // namespace shell
