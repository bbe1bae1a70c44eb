#pragma once

#include <string>

#include "framework/result.h"

namespace services {

// Opens URLs with the desktop's default application for their scheme: the default browser for web
// pages, the mail client for "mailto" addresses. The choice follows the XDG mimeapps configuration
// ("x-scheme-handler/<scheme>").
class Opener {
  public:
    virtual ~Opener() = default;

    // Starts the default handler for the URL's scheme and returns once it has been launched. The
    // handler gets the URL rebuilt by outgoing_url (outgoing_url.h), never the text as given; a URL
    // that cannot be rebuilt is refused, and so is an address without a scheme, so a bare path
    // never reaches the file handlers.
    fw::Result<void> open_url(const std::string& url);

  protected:
    // Hands the rebuilt URL to the desktop. Virtual so that tests of the callers can stand in for
    // it.
    virtual fw::Result<void> launch(const std::string& url);
};

}  // namespace services
