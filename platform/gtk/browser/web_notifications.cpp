/*
 * Ties page notifications to desktop ones through m_shown, whose entries hold references to the
 * notification and its view along with the desktop id. After attach() hooks a view, showing a
 * notification adds an entry, a click uses it to find the window to raise, and the page's close or
 * the notifier's second callback removes it through drop(). Lookups go by the notification's
 * address, and one that finds nothing is ignored.
 */
#include "browser/web_notifications.h"

#include <algorithm>

#include "committed_uri.h"

namespace fw::gtk {

WebNotifications::WebNotifications(DesktopNotifier& notifier, const PermissionPrompts& permissions)
    : m_notifier(notifier), m_permissions(permissions) {}

WebNotifications::~WebNotifications() {
    for (const Shown& shown : m_shown) {
        g_signal_handlers_disconnect_by_data(shown.notification.get(), this);
        g_signal_handlers_disconnect_by_data(shown.view.get(), this);
    }
}

void WebNotifications::attach(WebKitWebView* view) {
    g_signal_connect(view, "show-notification", G_CALLBACK(show_notification_cb), this);
}

// Returning TRUE tells WebKit the notification is handled, also when it was withheld, so the
// default handler does not run.
gboolean WebNotifications::show_notification_cb(WebKitWebView* view,
                                                WebKitNotification* notification, gpointer self) {
    auto* notifications = static_cast<WebNotifications*>(self);
    // A choice forgotten during the run holds at once, before the page has learned of it.
    if (!notifications->m_permissions.allows_notifications(committed_uri(view))) return TRUE;
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    // The callbacks capture a bare pointer; the reference stored in m_shown just below keeps it
    // valid while the entry exists.
    const DesktopNotifier::Id id = notifications->m_notifier.show(
        title ? title : "", body ? body : "",
        [notifications, notification] { notifications->clicked(notification); },
        [notifications, notification] { notifications->drop(notification); });
    notifications->m_shown.push_back({GObjectPtr<WebKitNotification>::ref(notification),
                                      GObjectPtr<WebKitWebView>::ref(view), id});
    g_signal_connect(notification, "closed", G_CALLBACK(closed_cb), notifications);
    return TRUE;
}

void WebNotifications::clicked(WebKitNotification* notification) {
    const auto it = std::find_if(m_shown.begin(), m_shown.end(), [&](const Shown& s) {
        return s.notification.get() == notification;
    });
    if (it == m_shown.end()) return;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(it->view.get()));
    // For a view outside a window, GTK returns the outermost widget instead, so the type is
    // checked before presenting.
    if (GTK_IS_WINDOW(top) && gtk_widget_is_toplevel(top)) gtk_window_present(GTK_WINDOW(top));
    webkit_notification_clicked(notification);
}

void WebNotifications::closed_cb(WebKitNotification* notification, gpointer self) {
    auto* notifications = static_cast<WebNotifications*>(self);
    const auto it =
        std::find_if(notifications->m_shown.begin(), notifications->m_shown.end(),
                     [&](const Shown& s) { return s.notification.get() == notification; });
    if (it == notifications->m_shown.end()) return;
    // The id is read before drop() erases the entry. drop() searches afresh, so it copes with an
    // entry already gone by then.
    notifications->m_notifier.close(it->id);
    notifications->drop(notification);
}

void WebNotifications::drop(WebKitNotification* notification) {
    const auto it = std::find_if(m_shown.begin(), m_shown.end(), [&](const Shown& s) {
        return s.notification.get() == notification;
    });
    if (it == m_shown.end()) return;
    // Disconnecting comes first, because erasing the entry releases a reference that may be the
    // last one.
    g_signal_handlers_disconnect_by_data(notification, this);
    m_shown.erase(it);
}

}  // namespace fw::gtk
