#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>

#include "browser/permission_store.h"
#include "framework/window.h"
#include "gobject_ptr.h"

namespace fw::gtk {

// The engine's own answer to notification and geolocation requests: the user's remembered choice
// for the site, else a question in the window ("Allow" / "Block"), whose answer is remembered. It
// also tells new web processes which sites may show notifications, so Notification.permission is
// right from the first script on.
class PermissionPrompts {
  public:
    // Remembers in `store_path`, or for the run only when there is none.
    PermissionPrompts(WebKitWebContext* context, std::optional<std::filesystem::path> store_path);
    ~PermissionPrompts();
    PermissionPrompts(const PermissionPrompts&) = delete;
    PermissionPrompts& operator=(const PermissionPrompts&) = delete;

    // Takes the request over when its kind is one the user is asked about; false leaves it to the
    // caller.
    bool handle(WebKitWebView* view, WebKitPermissionRequest* request, PermissionKind kind);
    // Whether the user allowed the site of `page_uri` to show notifications.
    bool allows_notifications(const char* page_uri) const;
    // Forgets every choice: the sites are asked again.
    void forget_all();

  private:
    struct Prompt;

    void answer(Prompt& prompt, bool allow);
    static void initialize_notification_permissions_cb(WebKitWebContext* context, gpointer self);
    static void response_cb(GtkInfoBar* bar, int response, gpointer prompt);
    static void load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer bar);

    GObjectPtr<WebKitWebContext> m_context;
    PermissionStore m_store;
};

// "https://app.example.com" for a page address; empty when it has no such origin.
std::string origin_of(const char* uri);

}  // namespace fw::gtk
