/*
 * Answers a request with a general I/O failure and frees the error once WebKit has been given it.
 */
#include "scheme_failure.h"

namespace fw::gtk {

void finish_scheme_request_with_error(WebKitURISchemeRequest* request) noexcept {
    g_autoptr(GError) error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the embedded page could not be served");
    webkit_uri_scheme_request_finish_error(request, error);
}

}  // namespace fw::gtk
