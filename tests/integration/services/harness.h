#pragma once

// An application on the real GTK backend, on a private display, whose page services the tests call
// directly as the bridge would. Every wait is a bounded wait on a condition.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/page_call.h"

namespace services_test {

struct Step {
    std::string name;
    std::function<bool()> ready;
    std::function<void()> then = [] {};
};

fw::WindowConfig window_config(std::string label);

class ServiceHarness : public testing::Test {
  protected:
    // Builds the application with these windows and runs its loop through the steps. Fails naming
    // the step whose condition did not come true in time.
    testing::AssertionResult run(std::vector<fw::WindowConfig> windows, std::vector<Step> steps);

    // Calls the service as the bridge would for a local page in `caller`'s window; the answer must
    // come at once.
    fw::Result<fw::Json> call(fw::PageService& service, const std::string& operation,
                              fw::Json args = fw::Json::object(),
                              const std::string& caller = "main");

    std::optional<fw::AppHandle> app;
};

}  // namespace services_test
