#pragma once

#include <string>

namespace fw::gtk {

// Names the program after the edition's identifier once GTK is initialised (which would otherwise
// set a capitalised class) and before any window exists. On X11 both parts of every window's
// WM_CLASS are then the identifier, which the desktop entry repeats as StartupWMClass so that docks
// and task bars group the window with its launcher; on Wayland the program name is the app id,
// which matches the desktop entry's file name.
void set_program_class(const std::string& identifier);

}  // namespace fw::gtk
