// The floor the shell's start-up is held against: one GtkWindow with one WebKitWebView that loads a
// URL, nothing else. `minimal_webview URL default|never` picks WebKit's own rendering mode or
// accelerated compositing off. The window has the shell's main window size, so both paint the same
// area.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int WIDTH = 1440;
constexpr int HEIGHT = 900;

gboolean close_cb(GtkWidget*, GdkEvent*, gpointer) {
    gtk_main_quit();
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[2], "default") != 0 && std::strcmp(argv[2], "never") != 0)) {
        std::fprintf(stderr, "usage: minimal_webview URL default|never\n");
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "minimal_webview: cannot open the display\n");
        return 1;
    }

    WebKitSettings* settings = webkit_settings_new();
    if (std::strcmp(argv[2], "never") == 0)
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    g_object_unref(settings);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "minimal_webview");
    gtk_window_set_default_size(GTK_WINDOW(window), WIDTH, HEIGHT);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "delete-event", G_CALLBACK(close_cb), nullptr);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
