#include "lib/browser_sign_in.h"

#include <algorithm>

#include "lib/main_window.h"
#include "lib/navigation.h"
#include "services/opener.h"

namespace shell {

namespace {

std::string refused(std::string_view why) { return std::string(SIGN_IN_WITH_BROWSER) + ": " + std::string(why); }

bool is_sign_in_page(const fw::Url& url) {
    if (url.scheme() != "https") return false;
    return std::find(SIGN_IN_HOSTS.begin(), SIGN_IN_HOSTS.end(), url.host()) != SIGN_IN_HOSTS.end() ||
           is_supabase_project_host(url.host());
}

}  // namespace

fw::Result<fw::Url> browser_sign_in_url(const fw::Caller& caller, const fw::Json& args,
                                        const std::optional<fw::Url>& app_url) {
    if (caller.window != fw::MAIN_WINDOW_LABEL || !caller.top_frame || caller.local)
        return fw::error(refused("only the app's page in the main window may call it, not a frame or another window"));
    const std::optional<fw::Url> page = fw::Url::parse(caller.page_url);
    if (!page || !is_app_host_url(*page, app_url)) return fw::error(refused("the calling page is not on the app's host"));

    const auto url = args.is_object() ? args.find("url") : args.end();
    if (!args.is_object() || url == args.end() || !url->is_string())
        return fw::error(refused("expected {\"url\": string}"));
    std::optional<fw::Url> target = fw::Url::parse(url->get<std::string>());
    if (!target || !is_sign_in_page(*target))
        return fw::error(refused("the URL is not an https page of a sign-in host or a Supabase project"));
    return std::move(*target);
}

fw::Result<fw::Json> vara_sign_in_with_browser(services::Opener* opener, const fw::Caller& caller,
                                               const fw::Json& args,
                                               const std::optional<fw::Url>& app_url) {
    const fw::Url url = FW_TRY(browser_sign_in_url(caller, args, app_url));
    if (opener == nullptr) return fw::error(refused("no opener is registered"));
    if (fw::Result<void> opened = opener->open_url(url.text()); !opened)
        return fw::error(refused("the default browser could not be started: " + opened.error()));
    return fw::Json(nullptr);
}

}  // namespace shell
