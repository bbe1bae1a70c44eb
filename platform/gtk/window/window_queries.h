#pragma once

// Internal to the GTK backend: what pages may read about windows and monitors, and the window
// actions of the framework's page scripts.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <vector>

#include "framework/config.h"
#include "framework/result.h"
#include "framework/window_facts.h"

namespace fw::gtk {

WindowFacts read_window_facts(GtkWindow* window, WebKitWebView* view, const WindowConfig& config);
std::vector<MonitorFacts> read_monitors();
// The index in read_monitors() of the window's monitor; none while the window is not shown.
std::optional<std::size_t> monitor_of_window(GtkWindow* window);
Result<Position> read_cursor_position();
void toggle_window_maximized(GtkWindow* window);
// Hands the window to the window manager's move, for the pointer button that is held down.
Result<void> begin_move_drag(GtkWindow* window);
// Opens the web view's inspector, or closes the one that is open.
Result<void> toggle_inspector(WebKitWebView* view);

}  // namespace fw::gtk
