#pragma once

#include <string_view>

#include "events.h"
#include "json.h"
#include "result.h"

namespace fw {

class AppHandle;
class Window;

// A platform service hosted by the application. Services are set up in registration order when the
// application is built; a failing setup fails the build.
class Service {
  public:
    virtual ~Service() = default;
    virtual std::string_view name() const = 0;

    // `section` is the settings section named like the service, when the record has one.
    virtual Result<void> setup(const AppHandle& /*app*/, const Json* /*section*/) { return ok(); }
    // Right after a window was built, before anything else happens to it.
    virtual void on_window_created(const Window& /*window*/) {}
    virtual void on_window_event(const Window& /*window*/, const WindowEvent& /*event*/) {}
    virtual void on_run_event(const AppHandle& /*app*/, const RunEvent& /*event*/) {}
};

}  // namespace fw
