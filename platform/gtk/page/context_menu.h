#pragma once

// Internal to the GTK backend: the page's context menu, cut down to what suits an application.

#include <webkit2/webkit2.h>

#include "framework/window.h"

namespace fw::gtk {

enum class DeveloperTools { Off, On };

// Whether the engine's item stays in the menu: going back and forward, reloading, the editing and
// spelling items, copying links and images, downloading a linked file, and media controls. Items
// that open windows, download images or media, or stop loading go; the inspector only stays with
// developer tools on.
bool keeps_context_item(WebKitContextMenuAction action, DeveloperTools tools);

// Trims `menu` to the items above, adds "Open in Browser" for a link that leaves the application,
// and tidies the separators. Returns false when nothing is left to show.
bool adapt_context_menu(WebKitContextMenu* menu, WebKitHitTestResult* hit,
                        const ExternalLinks& links, DeveloperTools tools);

}  // namespace fw::gtk
