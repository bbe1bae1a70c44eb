#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness/assertions.h"
#include "harness/sandbox.h"
#include "harness/sandbox_fixture.h"

namespace nav {

inline const char* const VELMORA_IDENTIFIER = "com.velmora.desktop";
inline const char* const TESTBED_IDENTIFIER = "com.vara.testbed";

class NavigationTest : public e2e::SandboxTest {
  protected:
    // Serves the fixture file nav/<name> (from the app host's fixtures) for `host` at `path`.
    void serve_fixture(const std::string& host, const std::string& path, const std::string& name);
    // Starts the edition as a returning user (no first-run page) and waits for its main window.
    e2e::App& start(const char* binary, const char* identifier, const std::string& main_title);
    // The query values of every /__report request with the parameter `key`, in arrival order.
    std::vector<std::string> reported(const std::string& key) const;
    // Waits for a /__report request whose query holds `query` (e.g. "case=done").
    void wait_for_report(const std::string& query,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::vector<std::string> request_urls() const;
    // The menu bar above every window's web view: how much taller than its 900 pixels of web view
    // the Velmora main window is.
    int menu_bar_height() const;
};

}  // namespace nav
