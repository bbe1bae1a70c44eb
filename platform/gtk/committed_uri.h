#pragma once

#include <webkit2/webkit2.h>

namespace fw::gtk {

// The address of the top document a view last committed. The view's own address turns into a
// navigation's target as soon as the navigation starts, while the old document still runs; whatever
// is decided about "the page that asks" (permissions, the site named in a question) uses this one.
void track_committed_uri(WebKitWebView* view);
// Empty until the view's first document has committed.
const char* committed_uri(WebKitWebView* view);

}  // namespace fw::gtk
