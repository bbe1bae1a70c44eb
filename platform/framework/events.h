#pragma once

#include <string>

namespace fw {

enum class WindowEventKind {
    CloseRequested,
    Destroyed,
    Resized,
    Moved,
    Focused,
    Unfocused,
    ScaleFactorChanged
};

struct WindowEvent {
    WindowEventKind kind;
};

enum class RunEventKind {
    Ready,          // the event loop runs and setup has finished
    ExitRequested,  // the last window closed, or an exit was asked for; listeners may not refuse
                    // here
    Exit,           // the event loop is ending
    WindowEvent,
    MenuEvent,
};

// Why the event loop ended: the application asked for it (its last window closed, Quit), or the
// desktop session is ending (a termination signal), when nothing may wait for the user any more.
enum class ExitReason { Requested, SessionEnded };

struct RunEvent {
    RunEventKind kind;
    std::string label;  // the window for WindowEvent, the item identifier for MenuEvent
    ExitReason reason = ExitReason::Requested;  // for ExitRequested and Exit
};

}  // namespace fw
