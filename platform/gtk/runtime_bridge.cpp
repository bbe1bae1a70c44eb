// What pages reach: calls through the page bridge, and the embedded pages served by our scheme.

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>

#include "boundary.h"
#include "gtk_runtime_impl.h"

namespace fw::gtk {
namespace {

// The answer to a request of our scheme that could not be served.
void finish_scheme_request_with_error(WebKitURISchemeRequest* request) noexcept {
    // This runs outside at_boundary, so it is noexcept. Both arguments after the request are plain
    // values that no caller has to free.
    g_autoptr(GError) error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the embedded page could not be served");
    webkit_uri_scheme_request_finish_error(request, error);
}

}  // namespace

// The caller is built from this window's own label and the page number passed in; the bridge does
// the delivery, and its result is returned unchanged.
Result<void> WebWindow::call_back(std::uint64_t page, std::uint64_t callback, const Json& payload) {
    Caller caller;
    caller.window = label();
    caller.page = page;
    return m_runtime.bridge().call_back(caller, callback, payload);
}

void GtkRuntime::receive_page_call(const WebWindow& holder, JSCValue* value,
                                   WebKitScriptMessageReply* reply) {
    // A frame's call names its window only when no other window's pages share the manager.
    std::size_t sharing = 0;
    // The holder itself is counted, so 1 means that it is alone. With a window and one popup that
    // runs on its content manager the count is 2, and the frame label stays empty.
    for (const auto& [label, window] : m_windows)
        if (window->page_content() == holder.page_content()) ++sharing;
    const std::string frame_label = sharing == 1 ? holder.label() : std::string();
    m_bridge->receive(
        value, reply, frame_label,
        [this](const Caller& caller, const std::string& command, const Json& args, Reply answer) {
            // The host is looked at when the command arrives, not when the message is received,
            // and without one the page still gets an answer.
            if (!m_host) return answer(error("the event loop is not running"));
            m_host->invoke(caller, command, args, std::move(answer));
        });
}

// Each path through the lambda sets finished only after WebKit has been given a response, so the
// check at the end finishes a request that has none and leaves the others alone.
void GtkRuntime::scheme_request_cb(WebKitURISchemeRequest* request, gpointer self) {
    auto* runtime = static_cast<GtkRuntime*>(self);
    // A request that fails on the way is finished with an error, never left waiting.
    bool finished = false;
    at_boundary("scheme request", [&] {
        const char* path = webkit_uri_scheme_request_get_path(request);
        // A missing or empty path asks for the same asset key as the root.
        const std::string key = path && *path ? path : "/";
        const auto bytes = runtime->m_assets.get(key);
        if (!bytes) {
            // The stream reads this array in place and may do so after the callback has returned,
            // so the array must be static. The size less one leaves out the closing NUL: 9 bytes
            // are sent.
            static constexpr char NOT_FOUND[] = "Not Found";
            auto stream = GObjectPtr<GInputStream>::adopt(
                g_memory_input_stream_new_from_data(NOT_FOUND, sizeof NOT_FOUND - 1, nullptr));
            auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
                webkit_uri_scheme_response_new(stream.get(), sizeof NOT_FOUND - 1));
            webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
            webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
            webkit_uri_scheme_request_finish_with_response(request, response.get());
            finished = true;
            return;
        }
        gboolean uncertain = FALSE;
        g_autofree char* content_type =
            g_content_type_guess(key.c_str(), bytes->data(), bytes->size(), &uncertain);
        g_autofree char* mime = g_content_type_get_mime_type(content_type);
        // g_bytes_new copies the asset, so the stream can be read after bytes has gone out of
        // scope.
        g_autoptr(GBytes) body = g_bytes_new(bytes->data(), bytes->size());
        auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
        webkit_uri_scheme_request_finish(request, stream.get(), gint64(bytes->size()),
                                         mime ? mime : "application/octet-stream");
        finished = true;
    });
    if (!finished) finish_scheme_request_with_error(request);
}

}  // namespace fw::gtk
