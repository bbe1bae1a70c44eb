#pragma once

// What a program shows, read from outside as a screen reader reads it: the desktop's accessibility
// bus (at-spi) in a sandbox, and the accessible objects of a program's windows (menu items, labels,
// buttons, the text of its pages). A program takes part when started with AccessibilityBus::env().

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "framework/result.h"
#include "harness/sandbox.h"

namespace e2e {

// One accessible object: its role ("menu item", "label", "push button", "paragraph", ...), its
// name, its text (of labels, entries and page text) and, while it is shown, its place on the
// screen.
struct Accessible {
    int depth = 0;  // 0 for the program itself, its windows 1, their children 2, ...
    std::string role;
    std::string name;
    std::string text;
    bool showing = false;
    Geometry extents;  // screen pixels
};

// The objects of `tree` whose role is `role` and whose name or text is exactly `text`.
std::vector<Accessible> find_accessible(const std::vector<Accessible>& tree,
                                        const std::string& role, const std::string& text);

// A session bus in the sandbox with at-spi's bus launcher on it, which starts the accessibility bus
// and names it on the display's root window, where toolkits and readers look for it. The sandbox
// owns the processes; the bus lasts as long as the sandbox.
class AccessibilityBus {
  public:
    static fw::Result<AccessibilityBus> start(Sandbox& sandbox);

    // What Sandbox::start needs to make a program take part: the toolkit's bridge to the bus, which
    // the sandbox turns off by default, on, and the session bus, where the web engine asks for the
    // accessibility bus to hand it on to its sandboxed web processes. That bus runs no settings
    // service: the toolkit keeps its settings in memory.
    std::vector<std::string> env() const {
        return {"NO_AT_BRIDGE", "DBUS_SESSION_BUS_ADDRESS=" + m_address,
                "GSETTINGS_BACKEND=memory"};
    }
    // The accessible objects of the program `pid`, in tree order.
    fw::Result<std::vector<Accessible>> read(pid_t pid) const;
    // Reads the program's objects until `condition` holds for them (say what it waits for in
    // `what`); yields the objects that satisfied it.
    fw::Result<std::vector<Accessible>> wait_for(
        pid_t pid, const std::string& what,
        const std::function<bool(const std::vector<Accessible>&)>& condition,
        std::chrono::milliseconds timeout = 60s) const;
    // Waits until the program shows an object of `role` whose name or text is exactly `text`.
    fw::Result<std::vector<Accessible>> wait_for(pid_t pid, const std::string& role,
                                                 const std::string& text,
                                                 std::chrono::milliseconds timeout = 60s) const;

  private:
    AccessibilityBus(const Sandbox& sandbox, std::string address)
        : m_sandbox(&sandbox), m_address(std::move(address)) {}
    const Sandbox* m_sandbox;
    std::string m_address;  // of the session bus
};

}  // namespace e2e
