#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "framework/app.h"
#include "framework/json.h"
#include "framework/page_call.h"
#include "framework/result.h"
#include "framework/url.h"
#include "services/opener.h"

namespace shell {

// The page command that hands a sign-in page to the user's default browser, for identity providers
// that refuse embedded web views. The provider's answer comes back as a link of the edition's
// scheme.
inline constexpr std::string_view SIGN_IN_WITH_BROWSER = "vara_sign_in_with_browser";

// The sign-in page that a call of SIGN_IN_WITH_BROWSER asks for, or the text it is refused with.
// Accepted only from the top document of the main window while that document is on the app host
// (hosted mode), and only for an https URL on a sign-in host or a Supabase project host given as
// {"url": "..."}, on port 443, that outgoing_url accepts. The answer is the URL that outgoing_url
// rebuilt, which is what the browser is handed.
fw::Result<fw::Url> browser_sign_in_url(const fw::Caller& caller, const fw::Json& args,
                                        const std::optional<fw::Url>& app_url);

// The command: hands the accepted URL to the opener and answers null.
fw::Result<fw::Json> vara_sign_in_with_browser(services::Opener* opener, const fw::Caller& caller,
                                               const fw::Json& args,
                                               const std::optional<fw::Url>& app_url);

}  // namespace shell
