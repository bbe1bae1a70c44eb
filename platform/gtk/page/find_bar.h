#pragma once

// Internal to the GTK backend: the bar that finds text in a window's page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace fw::gtk {

// A search entry with the number of matches, previous and next buttons and a close button, floating
// over the page. Enter and F3 go to the next match, Shift with them to the previous one, Escape
// closes the bar and gives the page its focus back. The widgets belong to the window.
class FindBar {
  public:
    // The bar lies over the page of `view` once it first opens.
    explicit FindBar(WebKitWebView* view);
    ~FindBar();
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    // Shows the bar and selects its text for typing.
    void open();
    void next();
    void previous();
    void close();

  private:
    void build();
    void search();

    static void changed_cb(GtkSearchEntry*, gpointer self);
    static void activate_cb(GtkEntry*, gpointer self);
    static void stop_cb(GtkSearchEntry*, gpointer self);
    static void next_cb(GtkButton*, gpointer self);
    static void previous_cb(GtkButton*, gpointer self);
    static void close_cb(GtkButton*, gpointer self);
    static void found_cb(WebKitFindController*, guint count, gpointer self);
    static void not_found_cb(WebKitFindController*, gpointer self);

    WebKitWebView* m_view;
    WebKitFindController* m_controller;
    GtkWidget* m_bar = nullptr;  // none until the bar first opens
    GtkWidget* m_entry = nullptr;
    GtkWidget* m_count = nullptr;
};

}  // namespace fw::gtk
