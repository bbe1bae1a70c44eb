#pragma once

// Internal to the GTK backend: images handed over as an Icon.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "framework/config.h"
#include "gobject_ptr.h"

namespace fw::gtk {

// Null when the pixels do not match the size or the bytes are no image GDK can read.
GObjectPtr<GdkPixbuf> pixbuf_from_icon(const Icon& icon);

}  // namespace fw::gtk
