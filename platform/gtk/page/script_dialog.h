#pragma once

// Internal to the GTK backend: the page's alert, confirm, prompt and leave-page dialogs.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace fw::gtk {

// The host part of a page address; empty when it has none.
std::string page_host(const char* uri);

// The dialog's heading: which page speaks. "app.example.com says", or "This page says" without a
// host.
std::string script_dialog_heading(const std::string& host);

// Shows the page's dialog as a window of the application, titled with the product name and naming
// the page's host, transient for `parent`. The page waits until it is answered.
void show_script_dialog(WebKitScriptDialog* dialog, GtkWindow* parent,
                        const std::string& product_name, const std::string& host);

}  // namespace fw::gtk
