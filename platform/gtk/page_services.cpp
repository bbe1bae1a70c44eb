/*
 * Builds the services in the order they depend on each other: the notifier and the permission
 * answers come first, because web notifications use both and downloads use the notifier. The
 * methods only pass calls on to them.
 */
#include "page_services.h"

#include <glib.h>

namespace fw::gtk {
namespace {

std::optional<std::filesystem::path> permissions_file(const AppConfig& config) {
    // Without an identifier there is no file, so answers last for the run only.
    if (config.identifier.empty()) return std::nullopt;
    return std::filesystem::path(g_get_user_data_dir()) / config.identifier / "permissions.json";
}

}  // namespace

PageServices::PageServices(WebKitWebContext* context, const AppConfig& config, GdkPixbuf* icon)
    : m_notifier(config.product_name, config.identifier, icon),
      m_permissions(context, permissions_file(config)),
      m_web_notifications(m_notifier, m_permissions),
      m_downloads(context, m_notifier) {}

void PageServices::attach(WebKitWebView* view) { m_web_notifications.attach(view); }

bool PageServices::ask(WebKitWebView* view, WebKitPermissionRequest* request, PermissionKind kind) {
    return m_permissions.handle(view, request, kind);
}

void PageServices::forget_permissions() { m_permissions.forget_all(); }

}  // namespace fw::gtk
