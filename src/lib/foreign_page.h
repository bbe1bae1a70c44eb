#pragma once

#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/url.h"
#include "framework/window.h"
#include "services/opener.h"

namespace shell {

// The notice id of the bar over a page that is not the app's.
inline constexpr const char* FOREIGN_PAGE_NOTICE = "foreign-page";

// The host to name when the main window shows `page` (the address of its committed top document):
// an https page off the app's own hosts. Nothing for the app's own pages (its hosts, sign-in,
// payment and Supabase pages, the website) and for every other address.
std::optional<std::string> foreign_page_host(const std::optional<fw::Url>& page,
                                             const fw::Url& app_url);

// The main window's commit handler: a page reached by a script, a redirect or a form that is not
// the app's gets a bar that says so, with "Open in Browser" (the page goes to the default browser
// through `opener` and the window back to the app's page before it) and "Back to <product>" (the
// app URL). The app's own page takes the bar away.
fw::CommitHandler main_commit_handler(fw::AppHandle app, std::shared_ptr<services::Opener> opener,
                                      fw::Url app_url);

}  // namespace shell
