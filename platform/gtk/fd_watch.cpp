/*
 * Ties a GLib source on a descriptor to a callback, which runs again while unread input remains.
 */
#include "fd_watch.h"

#include <glib-unix.h>

#include <exception>

namespace fw::gtk {

FdWatch::FdWatch(int fd, std::function<void()> on_readable) : m_on_readable(std::move(on_readable)) {
    m_source = g_unix_fd_add(fd, G_IO_IN, readable_cb, this);
}

FdWatch::~FdWatch() {
    if (m_source) g_source_remove(m_source);
}

gboolean FdWatch::readable_cb(gint, GIOCondition, gpointer self) {
    // No exception may travel into GLib.
    try {
        static_cast<FdWatch*>(self)->m_on_readable();
    } catch (const std::exception& e) {
        g_warning("vara: fd watch: %s", e.what());
    } catch (...) {
        g_warning("vara: fd watch: unknown exception");
    }
    // Keeps the source after an exception too; removing it here would leave m_source stale for the
    // destructor.
    return G_SOURCE_CONTINUE;
}

}  // namespace fw::gtk
