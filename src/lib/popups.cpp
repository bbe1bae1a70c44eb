/*
 * Decides what a sign-in popup does with each navigation and supplies its labels and its script,
 * whose redirect to the sentinel host comes back through decide_popup_navigation as Close.
 */
#include "lib/popups.h"

#include <algorithm>

#include "lib/navigation.h"

namespace shell {

const std::string_view POPUP_SCRIPT = R"JS((function () {
  if (window.top !== window || !window.opener) return;
  window.close = function () { location.href = "https://vara-close-popup.invalid/"; };
})();
)JS";

std::atomic<std::uint64_t> popup_counter{0};

std::string popup_label(std::uint64_t number) {
    return std::string(POPUP_LABEL_PREFIX) + std::to_string(number);
}

// fetch_add returns the value before the increment, so the first label is "signin-0" and
// concurrent callers get different numbers.
std::string next_popup_label() { return popup_label(popup_counter.fetch_add(1)); }

PopupNavigation decide_popup_navigation(const std::optional<fw::Url>& url,
                                        const std::optional<fw::Url>& app_url) {
    if (!url) return PopupNavigation::Cancel;
    if (is_app_host_url(*url, app_url)) return PopupNavigation::CloseAndLoadInMain;
    // Tested before the https rule: the sentinel counts under every scheme, and about:blank below
    // has no https scheme either.
    if (url->host() == CLOSE_SENTINEL_HOST) return PopupNavigation::Close;
    if (url->text() == "about:blank") return PopupNavigation::Load;
    if (url->scheme() != "https" || !url->has_host()) return PopupNavigation::Cancel;

    const std::string& host = url->host();
    const auto listed = [&host](const auto& hosts) {
        return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
    };
    if (listed(SIGN_IN_HOSTS) || is_supabase_project_host(host) || listed(GOOGLE_SUPPORT_HOSTS))
        return PopupNavigation::Load;
    return PopupNavigation::Cancel;
}

}  // namespace shell
