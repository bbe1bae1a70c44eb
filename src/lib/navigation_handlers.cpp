#include <cassert>

#include "lib/navigation.h"
#include "services/opener.h"

namespace shell {

void open_externally(const fw::AppHandle& app, const std::string& url) {
    if (auto* opener = app.service<services::OpenerService>()) (void)opener->open_url(url);
}

fw::NavigationHandler main_navigation_handler(fw::AppHandle app, std::optional<Url> app_url) {
    return [app = std::move(app), app_url = std::move(app_url)](const std::string& text) {
        assert(app.is_main_thread());
        switch (decide_main_navigation(Url::parse(text), app_url)) {
        case MainNavigation::Load:
            return true;
        case MainNavigation::CancelAndOpenExternally:
            open_externally(app, text);
            return false;
        case MainNavigation::Cancel:
            break;
        }
        return false;
    };
}

fw::PermissionHandler main_permission_handler(fw::AppHandle app, Url app_url) {
    return [app = std::move(app), app_url = std::move(app_url)](const std::string& page_url,
                                                                fw::PermissionKind kind) {
        assert(app.is_main_thread());
        return decide_main_permission(Url::parse(page_url), app_url, kind);
    };
}

fw::ExternalLinks main_external_links(fw::AppHandle app, Url app_url) {
    return {[app_url](const std::string& text) { return is_foreign_link(Url::parse(text), app_url); },
            [app = std::move(app)](const std::string& text) { open_externally(app, text); }};
}

}  // namespace shell
