/*
 * Gives GLib's program name and GDK's window class one identifier, unless it is empty.
 */
#include "program_class.h"

#include <gtk/gtk.h>

namespace fw::gtk {

void set_program_class(const std::string& identifier) {
    if (identifier.empty()) return;
    g_set_prgname(identifier.c_str());
    gdk_set_program_class(identifier.c_str());
}

}  // namespace fw::gtk
