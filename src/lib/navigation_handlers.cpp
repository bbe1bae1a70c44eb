/*
 * Wraps the main window's decision functions in the callback types the framework takes. Handlers
 * receive URLs as text and parse them on each call; text that does not parse travels on as an
 * empty optional, which the decisions refuse. The navigation handler only returns a verdict, while
 * the callback made by main_external_links hands URLs to the opener.
 */
#include <cassert>

#include "framework/diagnostics.h"
#include "lib/navigation.h"
#include "services/opener.h"

namespace shell {
namespace {

// The framework's decision that carries out the main window's.
fw::NavigationDecision navigation_decision(MainNavigation decision) {
    switch (decision) {
        case MainNavigation::Load:
            return fw::NavigationDecision::Load;
        case MainNavigation::CancelAndOpenExternally:
            return fw::NavigationDecision::CancelAndOpenExternally;
        case MainNavigation::Cancel:
            // Leaves the switch for the final return, which also covers a value outside the enum.
            break;
    }
    return fw::NavigationDecision::Cancel;
}

}  // namespace

// The pointer is borrowed for this call only; a null one makes the call do nothing.
void open_externally(services::Opener* opener, const std::string& url) {
    if (!opener) return;
    if (fw::Result<void> opened = opener->open_url(url); !opened)
        fw::diagnose(fw::Voice::Shell, opened.error());
}

fw::NavigationHandler main_navigation_handler(fw::AppHandle app, std::optional<fw::Url> app_url) {
    return [app = std::move(app), app_url = std::move(app_url)](const std::string& text) {
        assert(app.is_main_thread());
        return navigation_decision(decide_main_navigation(fw::Url::parse(text), app_url));
    };
}

fw::PermissionHandler main_permission_handler(fw::AppHandle app, fw::Url app_url) {
    return [app = std::move(app), app_url = std::move(app_url)](const std::string& page_url,
                                                                fw::PermissionKind kind) {
        assert(app.is_main_thread());
        return decide_main_permission(fw::Url::parse(page_url), app_url, kind);
    };
}

fw::ExternalLinks main_external_links(std::shared_ptr<services::Opener> opener,
                                      const std::optional<fw::Url>& app_url) {
    // The callback shares ownership of the opener, keeping it alive as long as the callback
    // exists. The foreign-link test starts out null and stays so in local mode.
    fw::ExternalLinks links{nullptr, [opener = std::move(opener)](const std::string& text) {
                                open_externally(opener.get(), text);
                            }};
    if (app_url)
        links.is_external = [app_url = *app_url](const std::string& text) {
            return is_foreign_link(fw::Url::parse(text), app_url);
        };
    return links;
}

}  // namespace shell
