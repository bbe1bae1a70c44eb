#include "browser/browser_duties.h"

#include <glib.h>

namespace fw::gtk {
namespace {

std::optional<std::filesystem::path> permissions_file(const AppConfig& config) {
    if (config.identifier.empty()) return std::nullopt;
    return std::filesystem::path(g_get_user_data_dir()) / config.identifier / "permissions.json";
}

}  // namespace

BrowserDuties::BrowserDuties(WebKitWebContext* context, const AppConfig& config, GdkPixbuf* icon)
    : m_notifier(config.product_name, config.identifier, icon),
      m_permissions(context, permissions_file(config)),
      m_web_notifications(m_notifier, m_permissions),
      m_downloads(context, m_notifier) {}

void BrowserDuties::attach(WebKitWebView* view) { m_web_notifications.attach(view); }

bool BrowserDuties::ask(WebKitWebView* view, WebKitPermissionRequest* request,
                        PermissionKind kind) {
    return m_permissions.handle(view, request, kind);
}

void BrowserDuties::forget_permissions() { m_permissions.forget_all(); }

}  // namespace fw::gtk
