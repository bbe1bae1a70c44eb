#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/url.h"
#include "framework/window.h"
#include "lib/link_script.h"
#include "services/opener.h"

namespace shell {

// Hosts are compared whole, in lower case, without port: never by substring.
inline constexpr std::array<std::string_view, 3> SIGN_IN_HOSTS = {
    "accounts.google.com", "accounts.youtube.com", "appleid.apple.com"};
inline constexpr std::array<std::string_view, 3> PAYMENT_HOSTS = {"whop.com", "checkout.stripe.com",
                                                                  "hooks.stripe.com"};
// Any host ending with it is a Whop page.
inline constexpr std::string_view WHOP_SUFFIX = ".whop.com";
// A host ending with it and longer than it is a Supabase project.
inline constexpr std::string_view SUPABASE_SUFFIX = ".supabase.co";
// Hosts a Google sign-in loads from besides the sign-in hosts; allowed in sign-in popups only.
inline constexpr std::array<std::string_view, 3> GOOGLE_SUPPORT_HOSTS = {
    "www.google.com", "ssl.gstatic.com", "www.gstatic.com"};

// The website hosts beside an app host "app.<rest>": "<rest>" and "www.<rest>", when <rest> holds a
// dot. None otherwise.
std::vector<std::string> sibling_hosts(const std::optional<fw::Url>& app_url);
bool is_payment_host(std::string_view host);
bool is_supabase_project_host(std::string_view host);
// An https URL on exactly the app host; ports do not count.
bool is_app_host_url(const fw::Url& url, const std::optional<fw::Url>& app_url);
// A URL of the application itself: its hosts, sign-in, payment and Supabase pages (hosted mode),
// the framework's own pages (local mode), and blob, data and about URLs in both.
bool is_own_url(const fw::Url& url, const std::optional<fw::Url>& app_url);
// Whether the main window may load the URL. Hosted mode lets every https page load.
bool is_main_navigation_allowed(const fw::Url& url, const std::optional<fw::Url>& app_url);
// Schemes the desktop's default handlers take over: web pages and mail addresses.
bool is_external_scheme(const fw::Url& url);

enum class MainNavigation { Load, Cancel, CancelAndOpenExternally };

// The main window's decision for a navigation to `url` (the engine's text, parsed; nothing when it
// did not parse).
MainNavigation decide_main_navigation(const std::optional<fw::Url>& url,
                                      const std::optional<fw::Url>& app_url);

// The main window's answer to a web-engine permission request, from the committed URL of the page
// the window shows (nothing when none has committed or it did not parse).
fw::PermissionAnswer decide_main_permission(const std::optional<fw::Url>& page_url,
                                            const fw::Url& app_url, fw::PermissionKind kind);

enum class MainNewWindow { OpenSignInPopup, LoadInMain, OpenExternally, Deny };

// What becomes of a new-window request of the main window's page.
MainNewWindow decide_main_new_window(const std::optional<fw::Url>& url, const fw::Url& app_url);

// A web link the shell sends to the default browser rather than keeping it in the application; the
// context menu offers to open such links in the browser.
bool is_foreign_link(const std::optional<fw::Url>& url, const fw::Url& app_url);

// Hands the URL text to the opener, when there is one; a failure is reported on the standard error
// stream and the link stays unopened.
void open_externally(services::Opener* opener, const std::string& url);

// Handlers of the main window. Each owns its copies of the application handle and the app URL.
fw::NavigationHandler main_navigation_handler(fw::AppHandle app, std::optional<fw::Url> app_url);
fw::PermissionHandler main_permission_handler(fw::AppHandle app, fw::Url app_url);
// Every URL goes to the opener; in hosted mode, foreign links are offered to the browser too.
fw::ExternalLinks main_external_links(std::shared_ptr<services::Opener> opener,
                                      const std::optional<fw::Url>& app_url);
// Defined with the sign-in popups (popup_windows.cpp).
fw::NewWindowHandler main_new_window_handler(fw::AppHandle app,
                                             std::shared_ptr<services::Opener> opener,
                                             fw::Url app_url);

}  // namespace shell
