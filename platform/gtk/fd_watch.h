#pragma once

#include <glib.h>

#include <functional>

namespace fw::gtk {

// Calls a function on the main loop whenever a file descriptor has input, until it is destroyed.
class FdWatch {
  public:
    FdWatch(int fd, std::function<void()> on_readable);
    ~FdWatch();
    FdWatch(const FdWatch&) = delete;
    FdWatch& operator=(const FdWatch&) = delete;

  private:
    static gboolean readable_cb(gint fd, GIOCondition condition, gpointer self);

    std::function<void()> m_on_readable;
    guint m_source = 0;
};

}  // namespace fw::gtk
