#include "browser/downloads.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include "browser/download_name.h"
#include "framework/result.h"
#include "framework/translations.h"
#include "i18n.h"
#include "window/window_bars.h"

namespace fw::gtk {
namespace fs = std::filesystem;

namespace {

bool file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Creates an empty file beside `target` for the data to go to while it arrives: "<name>.part", or
// "<name>.<n>.part" when that is taken. Nothing else can claim the name afterwards.
std::optional<fs::path> reserve_partial_file(const fs::path& target) {
    for (unsigned n = 0; n < 1000; ++n) {
        fs::path candidate = target;
        candidate += n == 0 ? ".part" : "." + std::to_string(n) + ".part";
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// Moves the complete file to its name. Only a replacement the user agreed to replaces a file; a
// file that took the name meanwhile keeps it, and the download takes the next free name.
Result<fs::path> move_into_place(const fs::path& partial, fs::path target, bool replace) {
    if (replace) {
        if (::rename(partial.c_str(), target.c_str()) != 0) return error(std::strerror(errno));
        return target;
    }
    for (;;) {
        int moved =
            ::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) {
            // A file system that cannot rename without replacing: a new link fails just as well
            // when the name is taken.
            moved = ::link(partial.c_str(), target.c_str());
            if (moved == 0) ::unlink(partial.c_str());
        }
        if (moved == 0) return target;
        if (errno != EEXIST) return error(std::strerror(errno));
        target = target.parent_path() /
                 unique_download_name(target.filename().string(), [&](const std::string& name) {
                     return file_exists(target.parent_path() / name);
                 });
    }
}

// The engine can report a body that the server broke off as finished (seen with a connection
// dropped half way under load). A body shorter than the length the server announced is a failed
// download; with a content encoding the announced length is not the saved one, so nothing is
// concluded.
std::string cut_short(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (!response) return {};
    const guint64 announced = webkit_uri_response_get_content_length(response);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* encoding =
        headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    if (announced == 0 || (encoding && g_ascii_strcasecmp(encoding, "identity") != 0)) return {};
    const guint64 received = webkit_download_get_received_data_length(download);
    if (received >= announced) return {};
    return fw::format_text(g_dngettext(GETTEXT_PACKAGE, "the connection ended after %s of %s byte",
                                       "the connection ended after %s of %s bytes", announced),
                           std::to_string(received).c_str(), std::to_string(announced).c_str());
}

GtkWindow* window_of(WebKitDownload* download) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    return top && GTK_IS_WINDOW(top) && gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
}

int percent(double fraction) { return int(std::lround(fraction * 100)); }

}  // namespace

struct Downloads::Download {
    Downloads* owner = nullptr;
    GObjectPtr<WebKitDownload> download;
    GObjectPtr<GtkFileChooserNative> chooser;
    fs::path target, partial;
    bool replace = false;
    bool cancelled = false;
    std::string failure;
    // The bar in the window, while it exists.
    GtkInfoBar* bar = nullptr;
    GtkLabel* label = nullptr;
    GtkProgressBar* progress = nullptr;
    GtkWidget* cancel = nullptr;
};

fs::path downloads_folder() {
    std::error_code ec;
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        folder && fs::is_directory(folder, ec))
        return folder;
    return g_get_home_dir();
}

Downloads::Downloads(WebKitWebContext* context, DesktopNotifier& notifier)
    : m_context(GObjectPtr<WebKitWebContext>::ref(context)), m_notifier(notifier) {
    g_signal_connect(context, "download-started", G_CALLBACK(download_started_cb), this);
}

Downloads::~Downloads() {
    g_signal_handlers_disconnect_by_data(m_context.get(), this);
    for (Download& download : m_downloads) {
        g_signal_handlers_disconnect_by_data(download.download.get(), &download);
        if (download.chooser) {
            g_signal_handlers_disconnect_by_data(download.chooser.get(), &download);
            gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(download.chooser.get()));
        }
        if (download.bar) g_signal_handlers_disconnect_by_data(download.bar, &download);
        webkit_download_cancel(download.download.get());
        if (!download.partial.empty()) ::unlink(download.partial.c_str());
    }
}

void Downloads::download_started_cb(WebKitWebContext*, WebKitDownload* webkit_download,
                                    gpointer self) {
    auto* downloads = static_cast<Downloads*>(self);
    Download& download = downloads->m_downloads.emplace_back();
    download.owner = downloads;
    download.download = GObjectPtr<WebKitDownload>::ref(webkit_download);
    g_signal_connect(webkit_download, "decide-destination", G_CALLBACK(decide_destination_cb),
                     &download);
    g_signal_connect(webkit_download, "notify::estimated-progress", G_CALLBACK(progress_cb),
                     &download);
    g_signal_connect(webkit_download, "failed", G_CALLBACK(failed_cb), &download);
    g_signal_connect(webkit_download, "finished", G_CALLBACK(finished_cb), &download);
}

gboolean Downloads::decide_destination_cb(WebKitDownload* webkit_download, char* suggested,
                                          gpointer data) {
    auto* download = static_cast<Download*>(data);
    const fs::path folder = downloads_folder();
    const std::string name =
        unique_download_name(sanitize_download_name(suggested ? suggested : ""),
                             [&](const std::string& n) { return file_exists(folder / n); });
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(_("Save File"), window_of(webkit_download),
                                    GTK_FILE_CHOOSER_ACTION_SAVE, _("_Save"), _("_Cancel"));
    download->chooser = GObjectPtr<GtkFileChooserNative>::adopt(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
    g_signal_connect(chooser, "response", G_CALLBACK(chooser_response_cb), download);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    // The download waits until the dialog sets its destination or cancels it.
    return TRUE;
}

void Downloads::chooser_response_cb(GtkNativeDialog* chooser, int response, gpointer data) {
    auto* download = static_cast<Download*>(data);
    g_autofree char* chosen = response == GTK_RESPONSE_ACCEPT
                                  ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))
                                  : nullptr;
    g_signal_handlers_disconnect_by_data(chooser, download);
    gtk_native_dialog_destroy(chooser);
    download->chooser = {};
    if (!chosen) {
        webkit_download_cancel(download->download.get());
        return;
    }
    download->target = chosen;
    // The dialog asked before it let an existing file be chosen.
    download->replace = file_exists(download->target);
    const std::optional<fs::path> partial = reserve_partial_file(download->target);
    if (!partial) {
        download->failure =
            fw::format_text(_("cannot write in %s"), download->target.parent_path().c_str());
        webkit_download_cancel(download->download.get());
        return;
    }
    download->partial = *partial;
    // The reserved file is ours to overwrite.
    webkit_download_set_allow_overwrite(download->download.get(), TRUE);
    webkit_download_set_destination(download->download.get(), download->partial.c_str());

    GtkBox* column =
        bar_column(webkit_download_get_web_view(download->download.get()), BarPlace::Bottom);
    if (!column) return;
    GtkInfoBar* bar = GTK_INFO_BAR(gtk_info_bar_new());
    download->cancel = gtk_info_bar_add_button(bar, _("_Cancel"), GTK_RESPONSE_CANCEL);
    gtk_info_bar_set_show_close_button(bar, TRUE);
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    download->label = GTK_LABEL(gtk_label_new(
        fw::format_text(_("Downloading %s"), download->target.filename().c_str()).c_str()));
    gtk_label_set_xalign(download->label, 0);
    gtk_label_set_ellipsize(download->label, PANGO_ELLIPSIZE_MIDDLE);
    download->progress = GTK_PROGRESS_BAR(gtk_progress_bar_new());
    gtk_box_pack_start(GTK_BOX(content), GTK_WIDGET(download->label), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), GTK_WIDGET(download->progress), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)), content);
    gtk_widget_set_hexpand(content, TRUE);
    download->bar = bar;
    g_signal_connect(bar, "response", G_CALLBACK(bar_response_cb), download);
    g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                         auto* download = static_cast<Download*>(d);
                         download->bar = nullptr;
                     }),
                     download);
    add_bar(column, bar);
}

void Downloads::progress_cb(WebKitDownload* webkit_download, GParamSpec*, gpointer data) {
    auto* download = static_cast<Download*>(data);
    if (!download->bar) return;
    const double fraction = webkit_download_get_estimated_progress(webkit_download);
    gtk_progress_bar_set_fraction(download->progress, fraction);
    // TRANSLATORS: a file's name and how much of it has arrived, in per cent.
    const char* format = _("Downloading %s (%d%%)");
    const std::string text =
        fw::format_text(format, download->target.filename().c_str(), percent(fraction));
    gtk_label_set_text(download->label, text.c_str());
}

void Downloads::failed_cb(WebKitDownload*, GError* failure, gpointer data) {
    auto* download = static_cast<Download*>(data);
    if (g_error_matches(failure, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        download->cancelled = download->failure.empty();
    else if (download->failure.empty())
        download->failure =
            failure && failure->message ? failure->message : _("the download failed");
}

void Downloads::finished_cb(WebKitDownload*, gpointer data) {
    auto* download = static_cast<Download*>(data);
    download->owner->finish(*download);
}

void Downloads::bar_response_cb(GtkInfoBar* bar, int response, gpointer data) {
    auto* download = static_cast<Download*>(data);
    if (response == GTK_RESPONSE_CANCEL) {
        webkit_download_cancel(download->download.get());
        return;
    }
    gtk_widget_destroy(GTK_WIDGET(bar));
}

void Downloads::finish(Download& download) {
    if (download.chooser) {
        g_signal_handlers_disconnect_by_data(download.chooser.get(), &download);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(download.chooser.get()));
    }
    std::string name = download.target.filename().string();
    if (download.failure.empty() && !download.cancelled)
        download.failure = cut_short(download.download.get());
    if (download.failure.empty() && !download.cancelled) {
        if (const Result<fs::path> placed =
                move_into_place(download.partial, download.target, download.replace)) {
            download.partial.clear();
            name = placed->filename().string();
        } else {
            download.failure = placed.error();
        }
    }
    if (!download.partial.empty()) ::unlink(download.partial.c_str());

    const bool done = download.failure.empty() && !download.cancelled;
    GtkWindow* window = window_of(download.download.get());
    if (download.bar) {
        g_signal_handlers_disconnect_by_data(download.bar, &download);
        if (download.cancelled) {
            gtk_widget_destroy(GTK_WIDGET(download.bar));
        } else {
            // The bar stays with the outcome until the user closes it.
            g_signal_connect(download.bar, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
            gtk_widget_hide(download.cancel);
            gtk_widget_hide(GTK_WIDGET(download.progress));
            gtk_info_bar_set_message_type(download.bar,
                                          done ? GTK_MESSAGE_INFO : GTK_MESSAGE_ERROR);
            const std::string outcome =
                done ? fw::format_text(_("%s downloaded"), name.c_str())
                     // TRANSLATORS: a file's name, then why it could not be downloaded.
                     : fw::format_text(_("%s could not be downloaded: %s"), name.c_str(),
                                       download.failure.c_str());
            gtk_label_set_text(download.label, outcome.c_str());
        }
    }
    if (!download.cancelled && !download.target.empty() &&
        !(window && gtk_window_is_active(window))) {
        GObjectPtr<WebKitDownload> source = download.download;
        m_notifier.show(done ? _("Download complete") : _("Download failed"), name, [source] {
            if (GtkWindow* window = window_of(source.get())) gtk_window_present(window);
        });
    }
    remove(download);
}

void Downloads::remove(Download& download) {
    g_signal_handlers_disconnect_by_data(download.download.get(), &download);
    m_downloads.remove_if([&](const Download& d) { return &d == &download; });
}

}  // namespace fw::gtk
