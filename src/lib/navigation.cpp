/*
 * Classifies URLs and hosts and turns the result into an answer for the main window; nothing here
 * loads a page or opens a link. An absent app URL means local mode, and an absent URL is one that
 * did not parse, which is refused. New windows are judged more strictly than navigation: in hosted
 * mode a foreign https page may load in place, yet a new window for it goes to the browser.
 */
#include "lib/navigation.h"

#include <algorithm>

#include "framework/config.h"

namespace shell {
namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& hosts, std::string_view host) {
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

}  // namespace

std::vector<std::string> sibling_hosts(const std::optional<fw::Url>& app_url) {
    if (!app_url) return {};
    const std::string& host = app_url->host();
    constexpr std::string_view PREFIX = "app.";
    if (!host.starts_with(PREFIX)) return {};
    std::string rest = host.substr(PREFIX.size());
    // The dot test keeps a bare top-level name out: app.com would otherwise make "com" a sibling.
    if (rest.empty() || rest.find('.') == std::string::npos) return {};
    return {rest, "www." + rest};
}

// The suffix begins with a dot, so "whop.com" itself matches through the list, "pay.whop.com"
// through the suffix, and "notwhop.com" through neither.
bool is_payment_host(std::string_view host) {
    return contains(PAYMENT_HOSTS, host) || host.ends_with(WHOP_SUFFIX);
}

bool is_supabase_project_host(std::string_view host) {
    // The length test rejects a host that is just the suffix, which ends_with alone would accept.
    return host.size() > SUPABASE_SUFFIX.size() && host.ends_with(SUPABASE_SUFFIX);
}

bool is_app_host_url(const fw::Url& url, const std::optional<fw::Url>& app_url) {
    // Both has_host tests are needed, or two URLs without a host could compare as equal.
    return url.scheme() == "https" && app_url && url.has_host() && app_url->has_host() &&
           url.host() == app_url->host();
}

bool is_own_url(const fw::Url& url, const std::optional<fw::Url>& app_url) {
    const std::string& scheme = url.scheme();
    if (scheme == "blob" || scheme == "data" || scheme == "about") return true;
    if (scheme == "asset" || scheme == fw::APP_SCHEME) return !app_url;
    if (scheme != "https") return false;
    // In local mode no https URL is the application's own.
    if (!app_url || !url.has_host() || !app_url->has_host()) return false;

    const std::string& host = url.host();
    if (host == app_url->host()) return true;
    if (contains(SIGN_IN_HOSTS, host)) return true;
    if (is_supabase_project_host(host)) return true;
    if (is_payment_host(host)) return true;
    const std::vector<std::string> siblings = sibling_hosts(app_url);
    return std::find(siblings.begin(), siblings.end(), host) != siblings.end();
}

bool is_main_navigation_allowed(const fw::Url& url, const std::optional<fw::Url>& app_url) {
    if (!app_url) return is_own_url(url, std::nullopt);
    const std::string& scheme = url.scheme();
    return scheme == "https" || scheme == "about" || scheme == "blob" || scheme == "data";
}

bool is_external_scheme(const fw::Url& url) {
    return url.scheme() == "https" || url.scheme() == "mailto";
}

// In hosted mode https passes both tests, so the load test must come first; there only mailto goes
// outside. In local mode https goes outside too, and http is cancelled in both.
MainNavigation decide_main_navigation(const std::optional<fw::Url>& url,
                                      const std::optional<fw::Url>& app_url) {
    if (!url) return MainNavigation::Cancel;
    if (is_main_navigation_allowed(*url, app_url)) return MainNavigation::Load;
    if (is_external_scheme(*url)) return MainNavigation::CancelAndOpenExternally;
    return MainNavigation::Cancel;
}

fw::PermissionAnswer decide_main_permission(const std::optional<fw::Url>& page_url,
                                            const fw::Url& app_url, fw::PermissionKind kind) {
    // Only the exact app host gets past this line: sibling, sign-in and payment pages are denied
    // although is_own_url accepts them.
    if (!page_url || !is_app_host_url(*page_url, app_url)) return fw::PermissionAnswer::Deny;
    switch (kind) {
        case fw::PermissionKind::Microphone:
        case fw::PermissionKind::Camera:
        case fw::PermissionKind::ClipboardRead:
            return fw::PermissionAnswer::Allow;
        default:
            return fw::PermissionAnswer::Default;
    }
}

// The order decides. Sign-in hosts are also own URLs, and own https URLs also have an external
// scheme, so each narrower test precedes the wider one: accounts.google.com gets a popup,
// checkout.stripe.com loads in the main window, example.org goes to the browser, and a blob URL is
// denied.
MainNewWindow decide_main_new_window(const std::optional<fw::Url>& url, const fw::Url& app_url) {
    if (!url) return MainNewWindow::Deny;
    if (url->scheme() == "about" && url->text() == "about:blank")
        return MainNewWindow::OpenSignInPopup;
    if (url->scheme() == "https" && url->has_host() && contains(SIGN_IN_HOSTS, url->host()))
        return MainNewWindow::OpenSignInPopup;
    if (url->scheme() == "https" && is_own_url(*url, app_url)) return MainNewWindow::LoadInMain;
    if (is_external_scheme(*url)) return MainNewWindow::OpenExternally;
    return MainNewWindow::Deny;
}

// Asks the new-window decision, so both keep agreeing on what is foreign. The https test leaves
// out mailto, which that decision also sends outside.
bool is_foreign_link(const std::optional<fw::Url>& url, const fw::Url& app_url) {
    return url && url->scheme() == "https" &&
           decide_main_new_window(url, app_url) == MainNewWindow::OpenExternally;
}

}  // namespace shell
