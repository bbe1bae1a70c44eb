// The application's badge on the dock, the tray icons and the main window's title, and what the
// shell asks of a window's title, notices and history.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk_runtime_impl.h"
#include "window/notice_bar.h"
#include "window/web_window.h"

namespace fw::gtk {

void GtkRuntime::set_badge(const AppBadge& badge) {
    if (m_launcher) m_launcher->show(badge);
    m_tray_labels->set(badge_label(badge));
}

void WebWindow::dismiss_notice(const std::string& id) { dismiss_notice_bar(m_view.get(), id); }

void WebWindow::set_title(const std::string& title) {
    gtk_window_set_title(m_window, title.c_str());
}

Result<bool> WebWindow::go_back_to(const std::function<bool(const std::string&)>& wanted) {
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(m_view.get());
    // Negative indexes count back from the current page, nearest first.
    g_autoptr(GList) back_list = webkit_back_forward_list_get_back_list(history);
    const int back = int(g_list_length(back_list));
    for (int index = -1; index >= -back; --index) {
        WebKitBackForwardListItem* entry = webkit_back_forward_list_get_nth_item(history, index);
        const char* uri = entry ? webkit_back_forward_list_item_get_uri(entry) : nullptr;
        if (uri && wanted(uri)) {
            webkit_web_view_go_to_back_forward_list_item(m_view.get(), entry);
            return true;
        }
    }
    return false;
}

}  // namespace fw::gtk
