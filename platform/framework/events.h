#pragma once

#include <string>

namespace fw {

enum class WindowEventKind { CloseRequested, Destroyed, Resized, Moved, Focused, Unfocused, ScaleFactorChanged };

struct WindowEvent {
    WindowEventKind kind;
};

enum class RunEventKind {
    Ready,          // the event loop runs and setup has finished
    ExitRequested,  // the last window closed, or an exit was asked for; listeners may not refuse here
    Exit,           // the event loop is ending
    WindowEvent,
    MenuEvent,
};

struct RunEvent {
    RunEventKind kind;
    std::string label;  // the window for WindowEvent, the item identifier for MenuEvent
};

}  // namespace fw
