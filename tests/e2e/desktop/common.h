#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/assertions.h"
#include "harness/sandbox.h"
#include "harness/sandbox_fixture.h"

namespace desktop {

using namespace std::chrono_literals;

inline const char* const IDENTIFIER = "com.velmora.desktop";

class DesktopTest : public e2e::SandboxTest {
  protected:
    // Serves the fixture file desktop/<name> for `host` at `path`.
    void serve_fixture(const std::string& host, const std::string& path, const std::string& name);
    // Starts Velmora as a returning user with `env` added and waits for its main window.
    e2e::App& start(const std::vector<std::string>& env = {});
    // Waits for a /__report request whose query holds `query` (e.g. "step=2").
    void wait_for_report(const std::string& query, std::chrono::milliseconds timeout = 60s);
    // The values of `key` in the /__report requests so far, in arrival order.
    std::vector<std::string> reported(const std::string& key) const;
    // Types `text` into the focused window.
    void type(const std::string& text);
    // Presses `keys` (xdotool syntax) in the window titled `title` once it is shown and focused.
    void press_in(const std::string& title, const std::string& keys);
    // Waits until no window titled `title` is visible.
    void wait_until_no_window(const std::string& title);
    // Presses `keys` in the main window until the page reports `key`: a question in the window's
    // bar shows some time after the page asked. The next question can only come after the report.
    void answer_until_reported(const std::string& keys, const std::string& key);
    // A click in the page: the engine asks some questions only on a user's action.
    void click_page();
};

// Waits until `path` holds exactly `content`.
::testing::AssertionResult file_holds(const std::filesystem::path& path, const std::string& content,
                                      std::chrono::milliseconds timeout = 60s);
// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

}  // namespace desktop
