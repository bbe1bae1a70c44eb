#include "page/page_tools.h"

#include <utility>

#include "boundary.h"
#include "committed_uri.h"
#include "page/script_dialog.h"

namespace fw::gtk {

PageTools::PageTools(PageToolsSetup setup)
    : m_window(GObjectPtr<GtkWindow>::ref(setup.window)),
      m_view(setup.view),
      m_external_links(std::move(setup.external_links)),
      m_developer_tools(setup.developer_tools),
      m_product_name(setup.branding.product_name()),
      m_zoom_levels(setup.zoom_levels),
      m_recovery(setup.view, setup.window, setup.failure, std::move(setup.branding)),
      m_find(setup.view),
      m_print_wait(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
    g_signal_connect(setup.window, "key-press-event", G_CALLBACK(key_press_cb), this);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(button_press_cb), this);
    g_signal_connect(m_view, "context-menu", G_CALLBACK(context_menu_cb), this);
    g_signal_connect(m_view, "script-dialog", G_CALLBACK(script_dialog_cb), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(load_changed_cb), this);
}

PageTools::~PageTools() {
    g_cancellable_cancel(m_print_wait.get());
    g_signal_handlers_disconnect_by_data(m_window.get(), this);
    g_signal_handlers_disconnect_by_data(m_view, this);
}

void PageTools::run(PageCommand command) {
    switch (command) {
        case PageCommand::Reload:
            m_recovery.reload();
            break;
        case PageCommand::Find:
            m_find.open();
            break;
        case PageCommand::FindNext:
            m_find.next();
            break;
        case PageCommand::FindPrevious:
            m_find.previous();
            break;
        case PageCommand::ZoomIn:
            zoom(ZoomStep::In);
            break;
        case PageCommand::ZoomOut:
            zoom(ZoomStep::Out);
            break;
        case PageCommand::ZoomReset:
            zoom(std::nullopt);
            break;
        case PageCommand::Back:
            if (webkit_web_view_can_go_back(m_view)) webkit_web_view_go_back(m_view);
            break;
        case PageCommand::Forward:
            if (webkit_web_view_can_go_forward(m_view)) webkit_web_view_go_forward(m_view);
            break;
        case PageCommand::Print:
            print();
            break;
    }
}

void PageTools::zoom(std::optional<ZoomStep> step) {
    const double level =
        step ? next_zoom_level(webkit_web_view_get_zoom_level(m_view), *step) : 1.0;
    webkit_web_view_set_zoom_level(m_view, level);
    if (m_zoom_levels) m_zoom_levels->set_level(page_host(webkit_web_view_get_uri(m_view)), level);
}

void PageTools::print() {
    // The dialog opens once the page has answered every key it was sent before. The engine hands a
    // key the page did not use (the Ctrl of Ctrl+P) back to the window; arriving while the modal
    // dialog held all input, it went to the dialog, and the view, still waiting for it, dropped the
    // next key it got: the first key typed into the page after the dialog closed. The page answers
    // a script after the keys, in order. A second request meanwhile is the same print.
    if (std::exchange(m_printing, true)) return;
    webkit_web_view_evaluate_javascript(m_view, "0", -1, nullptr, nullptr, m_print_wait.get(),
                                        page_answered_cb, this);
}

void PageTools::page_answered_cb(GObject* view, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    if (JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    // Cancelled: the window has gone. A page whose engine process ended still gets the dialog.
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    if (cancelled) return;
    auto* tools = static_cast<PageTools*>(self);
    auto operation =
        GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(tools->m_view));
    webkit_print_operation_run_dialog(operation.get(), tools->m_window.get());
    tools->m_printing = false;
}

gboolean PageTools::key_press_cb(GtkWidget*, GdkEventKey* event, gpointer self) {
    const auto command = page_command_for_key(event->keyval, GdkModifierType(event->state));
    if (!command) return FALSE;
    at_boundary("page key", [&] { static_cast<PageTools*>(self)->run(*command); });
    return TRUE;
}

gboolean PageTools::button_press_cb(GtkWidget*, GdkEventButton* event, gpointer self) {
    // The side buttons of a mouse, as in every browser.
    if (event->type != GDK_BUTTON_PRESS || (event->button != 8 && event->button != 9)) return FALSE;
    static_cast<PageTools*>(self)->run(event->button == 8 ? PageCommand::Back
                                                          : PageCommand::Forward);
    return TRUE;
}

gboolean PageTools::context_menu_cb(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult* hit, gpointer self) {
    auto* tools = static_cast<PageTools*>(self);
    // Nothing left to offer: no menu at all.
    return at_boundary("context-menu", TRUE, [&]() -> gboolean {
        return !adapt_context_menu(menu, hit, tools->m_external_links, tools->m_developer_tools);
    });
}

gboolean PageTools::script_dialog_cb(WebKitWebView* view, WebKitScriptDialog* dialog,
                                     gpointer self) {
    auto* tools = static_cast<PageTools*>(self);
    return at_boundary("script-dialog", FALSE, [&]() -> gboolean {
        show_script_dialog(dialog, tools->m_window.get(), tools->m_product_name,
                           page_host(committed_uri(view)));
        return TRUE;
    });
}

void PageTools::load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* tools = static_cast<PageTools*>(self);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    at_boundary("zoom", [&] {
        const double level =
            tools->m_zoom_levels
                ? tools->m_zoom_levels->level(page_host(webkit_web_view_get_uri(view)))
                : webkit_web_view_get_zoom_level(view);
        webkit_web_view_set_zoom_level(view, level);
    });
}

}  // namespace fw::gtk
