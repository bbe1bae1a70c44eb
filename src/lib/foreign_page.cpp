#include "lib/foreign_page.h"

#include <cassert>

#include "framework/i18n.h"
#include "framework/translations.h"
#include "lib/main_window.h"
#include "lib/navigation.h"

namespace shell {

namespace {

// The page goes to the browser; the window goes back to the app's page it came from, or to the app
// URL when its history holds none.
void open_in_browser(const fw::AppHandle& app, services::Opener* opener, const fw::Url& app_url,
                     const std::string& page) {
    open_externally(opener, page);
    const std::optional<fw::Window> main = app.get_window(fw::MAIN_WINDOW_LABEL);
    if (!main) return;
    const fw::Result<bool> back = main->go_back_to([&](const std::string& url) {
        const std::optional<fw::Url> earlier = fw::Url::parse(url);
        return earlier && !foreign_page_host(earlier, app_url) && earlier->scheme() == "https";
    });
    if (!back || !*back) main->navigate(app_url.text());
}

void go_home(const fw::AppHandle& app, const fw::Url& app_url) {
    if (const std::optional<fw::Window> main = app.get_window(fw::MAIN_WINDOW_LABEL))
        main->navigate(app_url.text());
}

}  // namespace

std::optional<std::string> foreign_page_host(const std::optional<fw::Url>& page,
                                             const fw::Url& app_url) {
    if (!page || page->scheme() != "https" || !page->has_host() || is_own_url(*page, app_url))
        return std::nullopt;
    return page->host();
}

fw::CommitHandler main_commit_handler(fw::AppHandle app, std::shared_ptr<services::Opener> opener,
                                      fw::Url app_url) {
    return [app = std::move(app), opener = std::move(opener),
            app_url = std::move(app_url)](const std::string& url) {
        assert(app.is_main_thread());
        const std::optional<fw::Window> main = app.get_window(fw::MAIN_WINDOW_LABEL);
        if (!main) return;
        const std::optional<std::string> host = foreign_page_host(fw::Url::parse(url), app_url);
        if (!host) {
            main->dismiss_notice(FOREIGN_PAGE_NOTICE);
            return;
        }
        const std::string product = app.package_info().name;
        fw::Notice notice;
        notice.id = FOREIGN_PAGE_NOTICE;
        // TRANSLATORS: the first %s is a web site's host, such as "example.com", the second the
        // product's name.
        notice.text = fw::format_text(_("%s is not part of %s"), host->c_str(), product.c_str());
        notice.action = _("Open in _Browser");
        notice.on_action = [app, opener, app_url, url] {
            open_in_browser(app, opener.get(), app_url, url);
        };
        // TRANSLATORS: a button that brings the window back to the app's start page; %s is the
        // product's name. "_" marks the access key.
        notice.other_action = fw::format_text(_("Back _to %s"), product.c_str());
        notice.on_other_action = [app, app_url] { go_home(app, app_url); };
        // A backend without notice bars shows none: the page stays as it is.
        (void)main->show_notice(std::move(notice));
    };
}

}  // namespace shell
