#pragma once

// Internal to the GTK backend: what every window does for its page besides showing it: failed loads
// and crashes, find, zoom, back and forward, print, reload, the context menu and script dialogs.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/window.h"
#include "gobject_ptr.h"
#include "page/context_menu.h"
#include "page/find_bar.h"
#include "page/page_keys.h"
#include "page/page_recovery.h"
#include "page/zoom_levels.h"

namespace fw::gtk {

struct PageToolsSetup {
    WebKitWebView* view = nullptr;
    GtkWindow* window = nullptr;
    PageFailure failure = PageFailure::EngineDefault;
    ExternalLinks external_links;
    DeveloperTools developer_tools = DeveloperTools::Off;
    Branding branding;
    ZoomLevels* zoom_levels = nullptr;  // shared by the windows; none: levels last for the run only
};

class PageTools {
  public:
    explicit PageTools(PageToolsSetup setup);
    ~PageTools();
    PageTools(const PageTools&) = delete;
    PageTools& operator=(const PageTools&) = delete;

    // Keys and menu items both end here.
    void run(PageCommand command);

  private:
    void zoom(std::optional<ZoomStep> step);
    void print();

    static void page_answered_cb(GObject* view, GAsyncResult* result, gpointer self);
    static gboolean key_press_cb(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean button_press_cb(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean context_menu_cb(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult* hit, gpointer self);
    static gboolean script_dialog_cb(WebKitWebView* view, WebKitScriptDialog* dialog,
                                     gpointer self);
    static void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

    // Held so that the window can be disconnected from even when it was destroyed first.
    GObjectPtr<GtkWindow> m_window;
    WebKitWebView* m_view;
    ExternalLinks m_external_links;
    DeveloperTools m_developer_tools;
    std::string m_product_name;
    ZoomLevels* m_zoom_levels;
    PageRecovery m_recovery;
    FindBar m_find;
    // Cancels a print that still waits for the page when the window goes.
    GObjectPtr<GCancellable> m_print_wait;
    // From a print request until its dialog has closed.
    bool m_printing = false;
};

}  // namespace fw::gtk
