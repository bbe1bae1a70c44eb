/*
 * Builds a GTK info bar for a notice and stores the notice on the bar itself, so the bars in the
 * column are the only record of what is shown. Showing first removes a bar with the same id. A
 * response destroys the bar and then runs the one handler that matches it.
 */
#include "window/notice_bar.h"

#include <gtk/gtk.h>

#include "boundary.h"
#include "window/window_bars.h"

namespace fw::gtk {
namespace {

constexpr const char* NOTICE_KEY = "vara-notice";
// Positive, so they cannot collide with GTK's own response codes, which are negative; the close
// button falls through to on_dismiss.
enum Response { ACT = 1, OTHER = 2 };

void notice_response_cb(GtkInfoBar* bar, int response, gpointer shown) {
    at_boundary("notice response", [&] {
        // The bar owns the notice: keep the handlers for after it has gone.
        const Notice notice = *static_cast<Notice*>(shown);
        gtk_widget_destroy(GTK_WIDGET(bar));
        if (response == ACT) {
            if (notice.on_action) notice.on_action();
        } else if (response == OTHER) {
            if (notice.on_other_action) notice.on_other_action();
        } else if (notice.on_dismiss) {
            notice.on_dismiss();
        }
    });
}

}  // namespace

void dismiss_notice_bar(WebKitWebView* view, const std::string& id) {
    GtkBox* column = bar_column(view, BarPlace::Top);
    if (!column) return;
    // The list is a copy, so destroying a bar inside the loop does not disturb the walk.
    g_autoptr(GList) bars = gtk_container_get_children(GTK_CONTAINER(column));
    for (GList* item = bars; item; item = item->next) {
        const auto* shown =
            static_cast<Notice*>(g_object_get_data(G_OBJECT(item->data), NOTICE_KEY));
        // Children without a stored notice give null and are left alone.
        if (shown && shown->id == id) gtk_widget_destroy(GTK_WIDGET(item->data));
    }
}

Result<void> show_notice_bar(WebKitWebView* view, Notice notice) {
    GtkBox* column = bar_column(view, BarPlace::Top);
    if (!column) return error("the window has no place for a notice");
    dismiss_notice_bar(view, notice.id);

    GtkInfoBar* bar = GTK_INFO_BAR(gtk_info_bar_new());
    // A notice without an action has only its close button.
    if (!notice.action.empty()) gtk_info_bar_add_button(bar, notice.action.c_str(), ACT);
    if (!notice.other_action.empty())
        gtk_info_bar_add_button(bar, notice.other_action.c_str(), OTHER);
    gtk_info_bar_set_message_type(bar, GTK_MESSAGE_INFO);
    gtk_info_bar_set_show_close_button(bar, TRUE);
    GtkWidget* label = gtk_label_new(notice.text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)), label);
    // Moved only now, since the buttons and the label above read its texts.
    auto* owned = new Notice(std::move(notice));
    // The bar deletes the notice when it goes, so the pointer given to the response handler lives
    // as long as the bar.
    g_object_set_data_full(G_OBJECT(bar), NOTICE_KEY, owned,
                           [](gpointer p) { delete static_cast<Notice*>(p); });
    g_signal_connect(bar, "response", G_CALLBACK(notice_response_cb), owned);
    add_bar(column, bar);
    return ok();
}

}  // namespace fw::gtk
