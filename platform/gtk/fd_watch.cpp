/*
 * Ties a GLib main-loop source to the object's lifetime.
 */
#include "fd_watch.h"

#include <glib-unix.h>

#include "boundary.h"

namespace fw::gtk {

FdWatch::FdWatch(int fd, std::function<void()> on_readable)
    : m_on_readable(std::move(on_readable)) {
    m_source = g_unix_fd_add(fd, G_IO_IN, readable_cb, this);
}

FdWatch::~FdWatch() {
    // The source holds a bare `this`, so it has to go before the object does.
    if (m_source) g_source_remove(m_source);
}

gboolean FdWatch::readable_cb(gint, GIOCondition, gpointer self) {
    at_boundary("fd watch", [&] { static_cast<FdWatch*>(self)->m_on_readable(); });
    return G_SOURCE_CONTINUE;
}

}  // namespace fw::gtk
