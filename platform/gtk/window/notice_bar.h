#pragma once

#include <webkit2/webkit2.h>

#include "framework/result.h"
#include "framework/window.h"

namespace fw::gtk {

// Shows the notice in an info bar at the top of the view's window, in place of a bar that shows a
// notice of the same id. Fails when the view has no column of bars.
Result<void> show_notice_bar(WebKitWebView* view, Notice notice);
// Takes away the bar that shows the notice `id`, if one does, without running its handlers.
void dismiss_notice_bar(WebKitWebView* view, const std::string& id);

}  // namespace fw::gtk
