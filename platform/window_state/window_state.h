#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "framework/app.h"
#include "framework/service.h"
#include "window_state/restore_plan.h"
#include "window_state/state_file.h"

namespace window_state {

struct Options {
    std::uint32_t flags = ALL;
    std::string file_name = ".window-state.json";
    // Whether a window with this label is restored and saved.
    std::function<bool(const std::string& label)> tracks = [](const std::string&) { return true; };
};

// Records window geometry under window labels in a JSON file of the configuration folder and
// restores it when a window is created. The file is read once, when the application is built; from
// then on the entries live in a cache that follows the windows' events and is written out whole by
// every save: when the shell asks for one, and at the exit.
class WindowStateStore final : public fw::Service {
  public:
    explicit WindowStateStore(Options options) : m_options(std::move(options)) {}
    std::string_view name() const override { return "window-state"; }

    const Options& options() const { return m_options; }
    // Saves the state of every open tracked window, with the entries of windows that are gone.
    fw::Result<void> save(const fw::AppHandle& app, std::uint32_t flags);
    // The cached entries as they are now.
    Entries entries() const;

    fw::Result<void> setup(const fw::AppHandle& app, const fw::Json* section) override;
    void on_window_created(const fw::Window& window) override;
    void on_window_event(const fw::Window& window, const fw::WindowEvent& event) override;
    void on_run_event(const fw::AppHandle& app, const fw::RunEvent& event) override;

  private:
    Options m_options;
    // Held only while an entry is read or changed, or the entries are serialised: never around a
    // call into the window, whose signals may come back here.
    mutable std::mutex m_mutex;
    Entries m_cache;
};

}  // namespace window_state
