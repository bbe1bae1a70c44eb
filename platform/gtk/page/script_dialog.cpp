/*
 * Puts a page's alert, confirm, prompt or leave question into a GTK message dialog without
 * blocking the caller. show_script_dialog builds the window, takes a reference on the engine's
 * dialog and stores it in a PendingDialog that both signal handlers share. A button press reaches
 * response_cb, which hands the answer to the engine, closes its dialog and destroys the window.
 * Destruction, whether from there or because the parent window went, ends in destroy_cb, which
 * releases the reference and the shared record.
 */
#include "page/script_dialog.h"

#include "boundary.h"
#include "framework/translations.h"
#include "i18n.h"

namespace fw::gtk {

std::string page_host(const char* uri) {
    if (!uri) return {};
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return {};
    const char* host = g_uri_get_host(parsed);
    return host ? host : "";
}

std::string script_dialog_heading(const std::string& host) {
    if (host.empty()) return _("This page says");
    // TRANSLATORS: the heading of a page's message; %s is the page's host, such as app.velmora.com.
    return fw::format_text(_("%s says"), host.c_str());
}

namespace {

// One open dialog. The page's script waits until the engine's dialog is closed.
struct PendingDialog {
    WebKitScriptDialog* script;
    GtkWidget* entry = nullptr;
    // Set just before the engine's dialog is closed, so that destroy_cb does not close it a second
    // time.
    bool answered = false;
};

void response_cb(GtkDialog* dialog, int response, gpointer data) {
    auto* pending = static_cast<PendingDialog*>(data);
    at_boundary("script dialog response", [&] {
        // Escape or the window's close button arrives as a different response and so counts as a
        // refusal.
        const bool accepted = response == GTK_RESPONSE_OK;
        switch (webkit_script_dialog_get_dialog_type(pending->script)) {
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                webkit_script_dialog_confirm_set_confirmed(pending->script, accepted);
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT:
                // Without a text the page's prompt() gives null, as for Cancel.
                if (accepted)
                    webkit_script_dialog_prompt_set_text(
                        pending->script, gtk_entry_get_text(GTK_ENTRY(pending->entry)));
                break;
            case WEBKIT_SCRIPT_DIALOG_ALERT:
                break;
        }
        pending->answered = true;
        webkit_script_dialog_close(pending->script);
    });
    // Runs destroy_cb before it returns, which frees `pending`; nothing may use it after this
    // call.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void destroy_cb(GtkWidget*, gpointer data) {
    auto* pending = static_cast<PendingDialog*>(data);
    // A dialog that goes with its window unanswered still lets the page go on.
    if (!pending->answered) webkit_script_dialog_close(pending->script);
    webkit_script_dialog_unref(pending->script);
    delete pending;
}

}  // namespace

void show_script_dialog(WebKitScriptDialog* script, GtkWindow* parent,
                        const std::string& product_name, const std::string& host) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
    const bool leave = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    const std::string heading = leave ? _("Leave this page?") : script_dialog_heading(host);
    // Heading and detail go through "%s" so that a percent sign in page text is not read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_NONE, "%s", heading.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), product_name.c_str());
    const char* message = webkit_script_dialog_get_message(script);
    // A leave question shows fixed wording, and the page's own message is ignored.
    std::string detail = message && !leave ? message : "";
    if (leave && host.empty()) detail = _("Changes you made on this page may not be saved.");
    if (leave && !host.empty())
        detail = fw::format_text(
            // TRANSLATORS: %s is the page's host, such as app.velmora.com.
            _("Changes you made on %s may not be saved."), host.c_str());
    if (!detail.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());

    auto* pending = new PendingDialog{webkit_script_dialog_ref(script)};
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        pending->entry = gtk_entry_new();
        const char* initial = webkit_script_dialog_prompt_get_default_text(script);
        gtk_entry_set_text(GTK_ENTRY(pending->entry), initial ? initial : "");
        gtk_entry_set_activates_default(GTK_ENTRY(pending->entry), TRUE);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
        gtk_box_pack_end(GTK_BOX(area), pending->entry, FALSE, FALSE, 0);
        gtk_widget_show(pending->entry);
    }
    if (type == WEBKIT_SCRIPT_DIALOG_ALERT) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), _("_OK"), GTK_RESPONSE_OK);
    } else {
        // Leave carries the OK response, so response_cb confirms it without a case of its own:
        // Stay gives false, Leave true.
        gtk_dialog_add_button(GTK_DIALOG(dialog), leave ? _("_Stay") : _("_Cancel"),
                              GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), leave ? _("_Leave") : _("_OK"), GTK_RESPONSE_OK);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    g_signal_connect(dialog, "response", G_CALLBACK(response_cb), pending);
    g_signal_connect(dialog, "destroy", G_CALLBACK(destroy_cb), pending);
    gtk_widget_show(dialog);
}

}  // namespace fw::gtk
