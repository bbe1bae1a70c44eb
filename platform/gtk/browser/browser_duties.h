#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit2/webkit2.h>

#include "browser/desktop_notifier.h"
#include "browser/downloads.h"
#include "browser/permission_prompts.h"
#include "browser/web_notifications.h"
#include "framework/config.h"

namespace fw::gtk {

// What a browser does for its user and the engine leaves to its embedder: downloads, the questions
// about notifications and location with the answers remembered in the profile, and desktop
// notifications. One for the web context; it must go before the context and after the windows.
class BrowserDuties {
  public:
    // The answers are kept in <user data folder>/<identifier>/permissions.json; `icon` (may be
    // null) and the product name mark the desktop notifications.
    BrowserDuties(WebKitWebContext* context, const AppConfig& config, GdkPixbuf* icon);

    // Connects a new window's view.
    void attach(WebKitWebView* view);
    // Takes over a request that the window's handler left to the engine; false when it is not one
    // of the kinds asked about.
    bool ask(WebKitWebView* view, WebKitPermissionRequest* request, PermissionKind kind);
    void forget_permissions();

  private:
    DesktopNotifier m_notifier;
    PermissionPrompts m_permissions;
    WebNotifications m_web_notifications;
    Downloads m_downloads;
};

}  // namespace fw::gtk
