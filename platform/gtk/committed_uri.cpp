/*
 * Stores a copy of the address on the view itself at each commit, so it needs no table and is
 * freed with the view.
 */
#include "committed_uri.h"

namespace fw::gtk {
namespace {

constexpr const char* COMMITTED_URI_KEY = "vara-committed-uri";

void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    // Replacing the value frees the previous copy, so a pointer from committed_uri() must not be
    // kept across a commit.
    g_object_set_data_full(G_OBJECT(view), COMMITTED_URI_KEY, g_strdup(uri ? uri : ""), g_free);
}

}  // namespace

void track_committed_uri(WebKitWebView* view) {
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), nullptr);
}

const char* committed_uri(WebKitWebView* view) {
    const auto* uri =
        static_cast<const char*>(g_object_get_data(G_OBJECT(view), COMMITTED_URI_KEY));
    return uri ? uri : "";
}

}  // namespace fw::gtk
