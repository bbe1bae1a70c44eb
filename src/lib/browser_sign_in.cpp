#include "lib/browser_sign_in.h"

#include <algorithm>

#include "lib/app_page.h"
#include "lib/navigation.h"
#include "services/opener.h"
#include "services/outgoing_url.h"

namespace shell {

namespace {

std::string refused(std::string_view why) {
    return std::string(SIGN_IN_WITH_BROWSER) + ": " + std::string(why);
}

bool is_sign_in_page(const fw::Url& url) {
    if (url.scheme() != "https") return false;
    return std::find(SIGN_IN_HOSTS.begin(), SIGN_IN_HOSTS.end(), url.host()) !=
               SIGN_IN_HOSTS.end() ||
           is_supabase_project_host(url.host());
}

}  // namespace

fw::Result<fw::Url> browser_sign_in_url(const fw::Caller& caller, const fw::Json& args,
                                        const std::optional<fw::Url>& app_url) {
    FW_TRY(require_app_page(SIGN_IN_WITH_BROWSER, caller, app_url));

    const auto url = args.is_object() ? args.find("url") : args.end();
    if (!args.is_object() || url == args.end() || !url->is_string())
        return fw::error(refused("expected {\"url\": string}"));
    const std::string not_sign_in =
        refused("the URL is not an https page of a sign-in host or a Supabase project");
    std::optional<fw::Url> target = fw::Url::parse(url->get<std::string>());
    if (!target || !is_sign_in_page(*target)) return fw::error(not_sign_in);
    // The browser reads the URL its own way: it gets one rebuilt from parts that read alike to
    // both, and that is the one checked.
    const fw::Result<services::OutgoingUrl> outgoing = services::outgoing_url(target->text());
    if (!outgoing)
        return fw::error(refused("the URL cannot be handed to the browser: " + outgoing.error()));
    if (!outgoing->port.empty() && outgoing->port != "443")
        return fw::error(refused("the URL names port " + outgoing->port +
                                 ": sign-in pages are served on port 443"));
    target = fw::Url::parse(outgoing->text);
    if (!target || !is_sign_in_page(*target)) return fw::error(not_sign_in);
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
