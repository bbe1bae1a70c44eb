#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/result.h"
#include "harness/process.h"

namespace e2e {

// A window rectangle in screen pixels. For a top-level window the size is its inner size: the
// client area without the window manager's frame.
struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// Pixels of a captured window, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // The share (0 to 1) of pixels equal to `colour`.
    double share_of(Rgb colour) const;
};

// Parses a binary PPM (P6, maxval 255) as written by ImageMagick.
fw::Result<Image> parse_ppm(const std::string& bytes);

// An X display and how clients reach it. The sandbox's Xvfb listens only on an abstract socket
// inside the sandbox's network namespace, so its clients run there too (through `ip netns exec`); a
// display without a namespace is reached from the host as usual.
struct Display {
    std::string name;   // e.g. ":0"
    std::string netns;  // empty: the host's network namespace

    bool empty() const { return name.empty(); }
    // `argv` as a command line that runs as a client of this display.
    std::vector<std::string> command(std::vector<std::string> argv) const;
    // The environment of a helper client: DISPLAY, PATH, LANG.
    std::vector<std::string> env() const;
};

// A top-level X window on the sandbox's display, driven through xdotool, xwininfo, xprop, wmctrl
// and ImageMagick's import.
class Window {
  public:
    Window(Display display, unsigned long id) : m_display(std::move(display)), m_id(id) {}

    unsigned long id() const { return m_id; }
    const Display& display() const { return m_display; }

    // The window's title (_NET_WM_NAME, as xdotool reads it).
    fw::Result<std::string> title() const;
    // Position and inner size.
    fw::Result<Geometry> geometry() const;
    // The raw output of `xprop -id <window> <property>`, e.g. "WM_NORMAL_HINTS".
    fw::Result<std::string> property(const std::string& name) const;
    // Asks for a new inner size as a user's resize does: the request goes through the window
    // manager, which applies the window's size hints.
    fw::Result<void> resize(int width, int height) const;
    // Waits until the window's geometry satisfies `condition`; yields the last geometry read.
    fw::Result<Geometry> wait_for_geometry(const std::function<bool(const Geometry&)>& condition,
                                           std::chrono::milliseconds timeout = 10s) const;
    // Closes the window as its title-bar button does: the window manager is asked to close it and
    // sends the client WM_DELETE_WINDOW.
    fw::Result<void> close() const;
    // Gives the window the input focus (through the window manager) and waits until it has it.
    fw::Result<void> activate() const;
    // Sends key strokes to the focused window through XTEST, e.g. "ctrl+r" or "ctrl+shift+h".
    fw::Result<void> key(const std::string& keys) const;
    // Moves the pointer to (x, y) inside the window and clicks the given mouse button there
    // (XTEST).
    fw::Result<void> click(int x, int y, int button = 1) const;
    // Waits until the window no longer exists or is no longer mapped.
    fw::Result<void> wait_until_gone(std::chrono::milliseconds timeout = 30s) const;
    // The window's current pixels.
    fw::Result<Image> capture() const;
    // Writes a screenshot (format from the extension, e.g. ".png").
    fw::Result<void> screenshot(const std::filesystem::path& path) const;
    // Whether the window still exists and is mapped.
    bool visible() const;

  private:
    fw::Result<std::string> helper(std::vector<std::string> argv) const;

    Display m_display;
    unsigned long m_id;
};

enum class TitleMatch { Exact, Pattern };

// The ids of the visible windows whose title is exactly `title`, or matches it as a POSIX extended
// regular expression with TitleMatch::Pattern.
std::vector<unsigned long> visible_windows_titled(const Display& display, const std::string& title,
                                                  TitleMatch match = TitleMatch::Exact);

// The ids of the visible top-level windows whose _NET_WM_PID is `pid`.
std::vector<unsigned long> visible_windows_of(const Display& display, pid_t pid);

}  // namespace e2e
