#pragma once

#include <optional>
#include <string_view>

#include "framework/page_call.h"
#include "framework/result.h"
#include "framework/url.h"

namespace shell {

// Whether a call of the shell's `command` comes from the app's own page: the top document of the
// main window while it shows a page on the app host (hosted mode). Otherwise the text it is refused
// with, which begins with the command's name. Frames, popups and pages of other sites are refused.
fw::Result<void> require_app_page(std::string_view command, const fw::Caller& caller,
                                  const std::optional<fw::Url>& app_url);

}  // namespace shell
