#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <list>
#include <string>

#include "browser/desktop_notifier.h"
#include "gobject_ptr.h"

namespace fw::gtk {

// Every download of the web context: the user picks the file in the system's save dialog, starting
// in the Downloads folder with the suggested name made safe and unique there. The data goes to a
// temporary file beside the chosen one and takes the chosen name only when complete, so a failed or
// cancelled download leaves nothing under that name and never touches a file already there unless
// the user agreed to replace it. Progress and the outcome show in a bar at the bottom of the window
// the download came from; when that window is not the focused one, completion also shows as a
// desktop notification.
class Downloads {
  public:
    Downloads(WebKitWebContext* context, DesktopNotifier& notifier);
    // Cancels downloads still running and removes their temporary files.
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

  private:
    struct Download;

    void finish(Download& download);
    void remove(Download& download);
    static void download_started_cb(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean decide_destination_cb(WebKitDownload* download, char* suggested, gpointer data);
    static void chooser_response_cb(GtkNativeDialog* chooser, int response, gpointer data);
    static void progress_cb(WebKitDownload* download, GParamSpec*, gpointer data);
    static void failed_cb(WebKitDownload*, GError* failure, gpointer data);
    static void finished_cb(WebKitDownload*, gpointer data);
    static void bar_response_cb(GtkInfoBar* bar, int response, gpointer data);

    GObjectPtr<WebKitWebContext> m_context;
    DesktopNotifier& m_notifier;
    std::list<Download> m_downloads;
};

// Where the save dialog starts: the user's Downloads folder when it exists, else the home folder.
std::filesystem::path downloads_folder();

}  // namespace fw::gtk
