#pragma once

// Internal to the GTK backend: one window's answer to failed loads and crashed pages.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "framework/window.h"
#include "gobject_ptr.h"
#include "page/page_failure.h"

namespace fw::gtk {

// What the application's own failure page shows besides its sentence: the product's name and its
// icon as an image URL. The URL is made the first time a page asks for it, not with the runtime:
// encoding the icon takes longer than the rest of the runtime's set-up, and only a failed load
// shows it. Copies share the icon and its URL.
class Branding {
  public:
    Branding() = default;
    Branding(std::string product_name, GdkPixbuf* icon);

    const std::string& product_name() const { return m_product_name; }
    // A PNG data URL of the icon; empty without an icon or when it cannot be encoded.
    const std::string& icon_url() const;

  private:
    struct Icon {
        GObjectPtr<GdkPixbuf> pixbuf;
        std::optional<std::string> url;
    };
    std::string m_product_name;
    std::shared_ptr<Icon> m_icon = std::make_shared<Icon>();
};

// Follows a window's web view. With PageFailure::Recover a failed top-level load shows the
// application's page instead of the engine's text, in place of the failed URL in the history, and
// tries again after a growing delay or as soon as the system reports a network change; a crashed
// page is reloaded once, then the page offers a reload. With EngineDefault the engine's text stays
// and a crash closes the window.
class PageRecovery {
  public:
    PageRecovery(WebKitWebView* view, GtkWindow* window, PageFailure failure, Branding branding);
    ~PageRecovery();
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

    // Reloads the page; on the application's failure page, the URL that failed.
    void reload();

  private:
    void failed(const char* uri, FailureKind kind);
    void crashed(WebKitWebView* view);
    void show_page(const std::string& uri, FailureKind kind);
    void schedule_retry();
    void cancel_retry();
    void retry(const char* why);

    static gboolean load_failed_cb(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                   gpointer self);
    static gboolean tls_failed_cb(WebKitWebView*, char* uri, GTlsCertificate*, GTlsCertificateFlags,
                                  gpointer self);
    static void load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean reload_cb(gpointer self);
    static void terminated_cb(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                              gpointer self);
    static void network_changed_cb(GNetworkMonitor*, gboolean available, gpointer self);
    static gboolean retry_cb(gpointer self);

    WebKitWebView* m_view;
    GtkWindow* m_window;
    PageFailure m_failure;
    Branding m_branding;
    GNetworkMonitor* m_monitor = nullptr;
    unsigned m_failures = 0;   // failed attempts in a row
    unsigned m_own_loads = 0;  // loads of the failure page that have not started yet
    bool m_own_page_loading = false;
    bool m_failed_load_finishing = false;
    bool m_own_page_shown = false;
    bool m_own_reload = false;  // the next navigation is the window's own reload
    guint m_retry_source = 0;
    guint m_reload_source = 0;
    std::optional<std::chrono::steady_clock::time_point> m_last_crash;
};

}  // namespace fw::gtk
