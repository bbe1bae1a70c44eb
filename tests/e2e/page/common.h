#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "harness/assertions.h"
#include "harness/sandbox.h"
#include "harness/sandbox_fixture.h"

namespace page {

using namespace std::chrono_literals;

inline const char* const IDENTIFIER = "com.velmora.desktop";
// The colour of the button on the application's own failure page.
inline constexpr e2e::Rgb BUTTON_BLUE{47, 111, 222};

class PageTest : public e2e::SandboxTest {
  protected:
    // Starts Velmora as a returning user, with `arguments`, and waits for its main window
    // (m_window).
    e2e::App& start(const std::vector<std::string>& arguments = {});
    // How many /__report requests carry `query` (e.g. "event=painted") among their parameters.
    int reports(const std::string& query) const;
    // Waits until at least `count` such reports have arrived.
    void wait_for_reports(const std::string& query, int count,
                          std::chrono::milliseconds timeout = 60s);
    // Runs a command inside the sandbox's namespace and expects it to succeed.
    void exec(const std::vector<std::string>& argv);

    e2e::App* m_app = nullptr;
    std::optional<e2e::Window> m_window;
};

// The centre of the pixels of `colour` in the window, once they show.
fw::Result<std::pair<int, int>> wait_for_colour(const e2e::Window& window, e2e::Rgb colour,
                                                std::chrono::milliseconds timeout = 60s);

// The pid of the engine's web process started by `parent`, once there is one.
fw::Result<pid_t> wait_for_web_process(pid_t parent, std::chrono::milliseconds timeout = 60s);

}  // namespace page
