#pragma once

#include <string>
#include <string_view>

namespace fw {

// A URL as a line on stderr names it: scheme, host (with its port) and path. User information,
// query and fragment are left out, since they carry passwords, sign-in codes and signed download
// links, and stderr ends up in the desktop session's journal. A text without a scheme keeps what
// comes before its first "?" or "#".
std::string url_for_log(std::string_view url);

}  // namespace fw
