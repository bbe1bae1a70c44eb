#pragma once

// Fitting windows into the work area of their monitor (the monitor less panels and docks), so that
// a window whose configured size is larger than a small or scaled screen still shows its title bar
// and its edges.

#include <optional>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;

namespace fw::gtk {

// A width and height in logical pixels; 0 stands for "none" in a minimum.
struct Extent {
    int width = 0;
    int height = 0;
    bool operator==(const Extent&) const = default;
};

struct FittedSize {
    Extent size;
    Extent minimum;
    bool operator==(const FittedSize&) const = default;
};

// The content size and minimum a window takes when `available` is the room its content has on the
// monitor. Each dimension on its own: a size that fits is kept, a larger one becomes the largest
// that fits; the minimum is kept when the room allows it and otherwise shrinks to the room.
FittedSize fit_into_work_area(Extent requested, Extent minimum, Extent available);

// The room a window's content has: the work area of the monitor the window is on (before it is
// shown, the primary monitor) less the window's decorations and `extra_height` (a menu bar above
// the content). The title bar that GTK draws itself (Wayland) is known at once; the window
// manager's frame (X11) only once the window is mapped.
Extent available_content_area(GtkWindow* window, int extra_height);

// What a window adds around `content` in its own coordinates, known once both are allocated: with
// client-side decorations its title bar and shadows, which GTK counts in the window's size hints.
std::optional<Extent> allocated_decorations(GtkWindow* window, GtkWidget* content);

// Moves a mapped window whose frame reaches past its monitor's work area back inside it, for a
// content size of `content`. Only where programs may place their windows (X11); a Wayland
// compositor ignores it.
void keep_in_work_area(GtkWindow* window, Extent content);

}  // namespace fw::gtk
