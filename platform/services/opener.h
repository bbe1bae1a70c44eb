#pragma once

#include <string>
#include <string_view>

#include "framework/result.h"

namespace services {

// Opens URLs with the desktop's default application for their scheme: the default browser for web
// pages, the mail client for "mailto" addresses. The choice follows the XDG mimeapps configuration
// ("x-scheme-handler/<scheme>").
class Opener {
public:
    virtual ~Opener() = default;

    // Starts the default handler for the URL's scheme and returns once it has been launched. An
    // address without a scheme is refused, so a bare path never reaches the file handlers. Virtual so
    // that tests of its callers can stand in for the desktop.
    virtual fw::Result<void> open_url(const std::string& url);
};

}  // namespace services
