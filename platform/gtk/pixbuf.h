#pragma once

// Internal to the GTK backend: images handed over as an Icon.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "framework/config.h"
#include "gobject_ptr.h"

namespace fw::gtk {

// Null when the pixels do not match the size or the bytes are no image GDK can read.
GObjectPtr<GdkPixbuf> pixbuf_from_icon(const Icon& icon);

// Registers the image types that pixbuf_from_icon uses and initialises their classes. Called on the
// main thread before an icon is decoded on another: GLib deadlocks a thread that registers a type
// with interfaces (GdkPixbuf's first use does) while another thread, inside a class initialisation
// (as GTK's start is), waits for that type.
void prepare_pixbuf_types();

}  // namespace fw::gtk
