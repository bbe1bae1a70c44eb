// The engine's questions to a window: may it navigate, may it open a window, may it use a device. A
// handler that fails gets the safe answer.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "boundary.h"
#include "browser/browser_duties.h"
#include "browser/permission_answer.h"
#include "committed_uri.h"
#include "gtk_runtime_impl.h"
#include "window/web_window.h"

namespace fw::gtk {
namespace {

PermissionKind permission_kind(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::ClipboardRead;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
    // Pointer lock, device information, media keys and website data have no kind of their own.
    return PermissionKind::Other;
}

}  // namespace

gboolean WebWindow::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    // New-window requests go on to "create"; responses keep the engine's handling. WebKitGTK does
    // not tell which frame a navigation action is for, so the handler sees those of sub-frames too.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !m_on_navigation) return FALSE;
    // A handler that fails cancels the navigation.
    const bool load = at_boundary("decide-policy", false, [&] {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string url = uri ? uri : "";
        const NavigationHandler handler = m_on_navigation;
        switch (handler(url)) {
            case NavigationDecision::Load:
                return true;
            case NavigationDecision::CancelAndOpenExternally:
                if (m_open_externally) m_open_externally(url);
                return false;
            case NavigationDecision::Cancel:
                return false;
        }
        return false;
    });
    if (load) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* WebWindow::create(WebKitWebView* view, WebKitNavigationAction* action) {
    // A window without a new-window handler opens nothing.
    if (!m_on_new_window) return nullptr;
    return at_boundary("create", static_cast<GtkWidget*>(nullptr), [&]() -> GtkWidget* {
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const NewWindowHandler handler = m_on_new_window;
        const NewWindowResponse response = handler(uri ? uri : "", WindowFeatures{label()});
        if (!response.is_create()) return nullptr;
        const WebWindow* target = m_runtime.lookup(*response.label());
        // Only a view built related to the requesting one may be handed back to the engine.
        WebKitWebView* created = target ? target->view_for_request_of(view) : nullptr;
        return created ? GTK_WIDGET(created) : nullptr;
    });
}

gboolean WebWindow::permission_request(WebKitWebView* view, WebKitPermissionRequest* request) {
    // A handler that fails denies the request.
    using Handled = std::optional<gboolean>;
    const Handled handled = at_boundary("permission-request", Handled(), [&]() -> Handled {
        BrowserDuties& duties = m_runtime.browser_duties();
        // Left to the engine: this backend's engine asks the user about notifications and location.
        if (!m_on_permission) return duties.ask(view, request, permission_kind(request));
        const PermissionHandler handler = m_on_permission;
        // Judged by the document that asks, not by where the view may be about to go.
        const std::string page_url = committed_uri(view);
        PermissionAnswer answer = PermissionAnswer::Default;
        if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
            auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
            const bool audio = webkit_user_media_permission_is_for_audio_device(media);
            const bool video = webkit_user_media_permission_is_for_video_device(media);
            if (!audio && !video) {
                answer = handler(page_url, PermissionKind::Other);
            } else {
                std::optional<PermissionAnswer> microphone, camera;
                if (audio) microphone = handler(page_url, PermissionKind::Microphone);
                if (video) camera = handler(page_url, PermissionKind::Camera);
                answer = combine_media_answers(microphone, camera);
            }
        } else {
            answer = handler(page_url, permission_kind(request));
        }
        switch (answer) {
            case PermissionAnswer::Allow:
                webkit_permission_request_allow(request);
                return TRUE;
            case PermissionAnswer::Deny:
                webkit_permission_request_deny(request);
                return TRUE;
            case PermissionAnswer::Default:
                return duties.ask(view, request, permission_kind(request));
        }
        return std::nullopt;
    });
    if (handled) return *handled;
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean WebWindow::decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
    return static_cast<WebWindow*>(self)->decide_policy(decision, type);
}

GtkWidget* WebWindow::create_cb(WebKitWebView* view, WebKitNavigationAction* action,
                                gpointer self) {
    return static_cast<WebWindow*>(self)->create(view, action);
}

gboolean WebWindow::permission_request_cb(WebKitWebView* view, WebKitPermissionRequest* request,
                                          gpointer self) {
    return static_cast<WebWindow*>(self)->permission_request(view, request);
}

}  // namespace fw::gtk
