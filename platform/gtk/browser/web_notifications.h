#pragma once

#include <webkit2/webkit2.h>

#include <vector>

#include "browser/desktop_notifier.h"
#include "browser/permission_prompts.h"
#include "gobject_ptr.h"

namespace fw::gtk {

// Shows the notifications of pages as desktop notifications, for sites the user allowed. Clicking
// one brings its window to the front and tells the page (its "click" event).
class WebNotifications {
  public:
    WebNotifications(DesktopNotifier& notifier, const PermissionPrompts& permissions);
    ~WebNotifications();
    WebNotifications(const WebNotifications&) = delete;
    WebNotifications& operator=(const WebNotifications&) = delete;

    void attach(WebKitWebView* view);

  private:
    struct Shown {
        GObjectPtr<WebKitNotification> notification;
        GObjectPtr<WebKitWebView> view;
        DesktopNotifier::Id id;
    };

    void clicked(WebKitNotification* notification);
    void drop(WebKitNotification* notification);
    static gboolean show_notification_cb(WebKitWebView* view, WebKitNotification* notification,
                                         gpointer self);
    static void closed_cb(WebKitNotification* notification, gpointer self);

    DesktopNotifier& m_notifier;
    const PermissionPrompts& m_permissions;
    std::vector<Shown> m_shown;
};

}  // namespace fw::gtk
