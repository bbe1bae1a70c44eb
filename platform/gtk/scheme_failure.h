#pragma once

// Internal to the GTK backend: the answer to a request of our scheme that could not be served.

#include <webkit2/webkit2.h>

namespace fw::gtk {

// Finishes the request with an error, so the page's load fails instead of waiting forever.
void finish_scheme_request_with_error(WebKitURISchemeRequest* request) noexcept;

}  // namespace fw::gtk
