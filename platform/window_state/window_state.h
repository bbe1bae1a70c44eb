#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/service.h"

namespace window_state {

// Which parts of a window's state are recorded and restored.
enum StateFlags : std::uint32_t {
    SIZE = 1,
    POSITION = 2,
    MAXIMIZED = 4,
    VISIBLE = 8,
    DECORATIONS = 16,
    FULLSCREEN = 32,
    ALL = 63,
};

struct Options {
    std::uint32_t flags = ALL;
    std::string file_name = ".window-state.json";
    // Whether a window with this label is restored and saved.
    std::function<bool(const std::string& label)> tracks = [](const std::string&) { return true; };
};

// Records window geometry under window labels in a JSON file of the configuration folder and
// restores it when a window is created.
class WindowStateStore final : public fw::Service {
public:
    explicit WindowStateStore(Options options) : m_options(std::move(options)) {}
    std::string_view name() const override { return "window-state"; }

    const Options& options() const { return m_options; }
    // Saves the state of every open tracked window.
    fw::Result<void> save(const fw::AppHandle& app, std::uint32_t flags);

private:
    Options m_options;
};

}  // namespace window_state
