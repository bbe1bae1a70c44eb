#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace fw::gtk {

enum class BarPlace { Top, Bottom };

// The overlay that holds the web view, so that bars lie over the page instead of resizing it; the
// view is moved into one the first time.
GtkOverlay* page_overlay(WebKitWebView* view);

// Adds a column of bars at the top (questions to the user) and one at the bottom (downloads) of the
// overlay that holds the web view, putting the view into one when it is not yet. The bars lie over
// the page, so showing one never resizes the web view.
void add_bar_columns(WebKitWebView* view);

// The column of bars at `place` of the view's window; null when the view is not (or no more)
// wrapped.
GtkBox* bar_column(WebKitWebView* view, BarPlace place);

// Adds an info bar to the column and shows it.
void add_bar(GtkBox* column, GtkInfoBar* bar);

}  // namespace fw::gtk
