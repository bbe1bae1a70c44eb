#include "page/page_recovery.h"

#include <utility>

#include "boundary.h"
#include "framework/diagnostics.h"
#include "framework/log_url.h"

namespace fw::gtk {

Branding::Branding(std::string product_name, GdkPixbuf* icon)
    : m_product_name(std::move(product_name)) {
    m_icon->pixbuf = GObjectPtr<GdkPixbuf>::ref(icon);
}

const std::string& Branding::icon_url() const {
    if (m_icon->url) return *m_icon->url;
    std::string& url = m_icon->url.emplace();
    g_autofree gchar* png = nullptr;
    gsize size = 0;
    if (m_icon->pixbuf &&
        gdk_pixbuf_save_to_buffer(m_icon->pixbuf.get(), &png, &size, "png", nullptr, nullptr)) {
        g_autofree gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(png), size);
        url = std::string("data:image/png;base64,") + base64;
    }
    return url;
}

PageRecovery::PageRecovery(WebKitWebView* view, GtkWindow* window, PageFailure failure,
                           Branding branding)
    : m_view(view), m_window(window), m_failure(failure), m_branding(std::move(branding)) {
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(terminated_cb), this);
    if (m_failure != PageFailure::Recover) return;
    g_signal_connect(view, "load-failed", G_CALLBACK(load_failed_cb), this);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(tls_failed_cb), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy_cb), this);
    m_monitor = g_network_monitor_get_default();
    g_signal_connect(m_monitor, "network-changed", G_CALLBACK(network_changed_cb), this);
}

PageRecovery::~PageRecovery() {
    cancel_retry();
    if (m_reload_source) g_source_remove(m_reload_source);
    g_signal_handlers_disconnect_by_data(m_view, this);
    if (m_monitor) g_signal_handlers_disconnect_by_data(m_monitor, this);
}

void PageRecovery::reload() {
    cancel_retry();
    m_own_reload = true;
    webkit_web_view_reload(m_view);
}

void PageRecovery::failed(const char* uri, FailureKind kind) {
    m_failed_load_finishing = true;
    ++m_failures;
    show_page(uri, kind);
    schedule_retry();
}

void PageRecovery::show_page(const std::string& uri, FailureKind kind) {
    const std::string html =
        render_failure_page({m_branding.product_name(), m_branding.icon_url(), kind});
    ++m_own_loads;
    // With the failed URL as its address the page stands in for it in the history, and a reload
    // loads that URL again.
    webkit_web_view_load_alternate_html(m_view, html.c_str(), uri.c_str(), nullptr);
}

void PageRecovery::schedule_retry() {
    cancel_retry();
    const auto delay = retry_delay(m_failures);
    m_retry_source = g_timeout_add_seconds(guint(delay.count()), retry_cb, this);
}

void PageRecovery::cancel_retry() {
    if (m_retry_source) g_source_remove(m_retry_source);
    m_retry_source = 0;
}

void PageRecovery::retry(const char* why) {
    const char* uri = webkit_web_view_get_uri(m_view);
    diagnose(Voice::Shell, "trying " + url_for_log(uri ? uri : "") + " again (" + why + ")");
    reload();
}

gboolean PageRecovery::load_failed_cb(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                      gpointer self) {
    auto* recovery = static_cast<PageRecovery*>(self);
    if (!error || !uri || !shows_failure_page(error->domain, error->code)) return FALSE;
    return at_boundary("load-failed", FALSE, [&]() -> gboolean {
        diagnose(Voice::Shell,
                 std::string("cannot load ") + url_for_log(uri) + ": " + error->message);
        recovery->failed(uri, FailureKind::Unreachable);
        return TRUE;
    });
}

gboolean PageRecovery::tls_failed_cb(WebKitWebView*, char* uri, GTlsCertificate*,
                                     GTlsCertificateFlags, gpointer self) {
    auto* recovery = static_cast<PageRecovery*>(self);
    if (!uri) return FALSE;
    return at_boundary("load-failed-with-tls-errors", FALSE, [&]() -> gboolean {
        // The certificate is never accepted here: the page offers no way past it, only another
        // attempt.
        diagnose(Voice::Shell, std::string("cannot load ") + url_for_log(uri) +
                                   ": the server's certificate is not trusted");
        recovery->failed(uri, FailureKind::Insecure);
        return TRUE;
    });
}

void PageRecovery::load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* recovery = static_cast<PageRecovery*>(self);
    if (event == WEBKIT_LOAD_STARTED) {
        if (recovery->m_own_loads > 0) {
            --recovery->m_own_loads;
            recovery->m_own_page_loading = true;
        } else {
            // Any other load replaces the failure page, and with it the pending attempt.
            recovery->m_own_page_shown = false;
            recovery->cancel_retry();
        }
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (recovery->m_failed_load_finishing) {
        recovery->m_failed_load_finishing = false;
    } else if (recovery->m_own_page_loading) {
        recovery->m_own_page_loading = false;
        recovery->m_own_page_shown = true;
    } else {
        recovery->m_failures = 0;
    }
}

gboolean PageRecovery::decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
    auto* recovery = static_cast<PageRecovery*>(self);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    if (std::exchange(recovery->m_own_reload, false) || !recovery->m_own_page_shown) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_RELOAD)
        return FALSE;
    // A reload asked for by the failure page itself (its button, a script) would only show the page
    // again; the window's own reload loads the URL that failed.
    webkit_policy_decision_ignore(decision);
    if (!recovery->m_reload_source) recovery->m_reload_source = g_idle_add(reload_cb, recovery);
    return TRUE;
}

gboolean PageRecovery::reload_cb(gpointer self) {
    auto* recovery = static_cast<PageRecovery*>(self);
    recovery->m_reload_source = 0;
    at_boundary("reload", [&] { recovery->reload(); });
    return G_SOURCE_REMOVE;
}

void PageRecovery::terminated_cb(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                 gpointer self) {
    auto* recovery = static_cast<PageRecovery*>(self);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    if (recovery->m_failure != PageFailure::Recover) {
        gtk_window_close(recovery->m_window);
        return;
    }
    at_boundary("web-process-terminated", [&] { recovery->crashed(view); });
}

void PageRecovery::crashed(WebKitWebView* view) {
    cancel_retry();
    const auto now = std::chrono::steady_clock::now();
    const CrashAnswer answer = answer_crash(m_last_crash, now);
    m_last_crash = now;
    const char* current = webkit_web_view_get_uri(view);
    const std::string uri = current ? current : "about:blank";
    if (answer == CrashAnswer::Reload) {
        diagnose(Voice::Shell, "the page " + url_for_log(uri) + " crashed; reloading it");
        reload();
        return;
    }
    diagnose(Voice::Shell, "the page " + url_for_log(uri) + " crashed again");
    show_page(uri, FailureKind::Crashed);
}

void PageRecovery::network_changed_cb(GNetworkMonitor*, gboolean available, gpointer self) {
    auto* recovery = static_cast<PageRecovery*>(self);
    // Only the failure page of an unreachable server waits for the network.
    if (available && recovery->m_retry_source)
        at_boundary("network-changed", [&] { recovery->retry("the network changed"); });
}

gboolean PageRecovery::retry_cb(gpointer self) {
    auto* recovery = static_cast<PageRecovery*>(self);
    recovery->m_retry_source = 0;
    at_boundary("retry", [&] { recovery->retry("scheduled"); });
    return G_SOURCE_REMOVE;
}

}  // namespace fw::gtk
