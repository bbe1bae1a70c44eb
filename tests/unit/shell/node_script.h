#pragma once

// Runs a node driver of tests/unit/shell on a scenario and reads back what it printed.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/test_folder.h"

namespace test_support {

// The JSON that `driver` prints for `scenario`, which it reads from a file named on its command
// line.
inline nlohmann::json run_node(const std::string& driver, const nlohmann::json& scenario) {
    const TestFolder folder;
    const std::filesystem::path file = folder.path() / "scenario.json";
    std::ofstream(file) << scenario.dump();
    const std::string command = std::string(NODE_EXECUTABLE) + " " + driver + " " + file.string();
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << output;
    }
    nlohmann::json result = nlohmann::json::parse(output, nullptr, false);
    EXPECT_FALSE(result.is_discarded()) << output;
    return result;
}

}  // namespace test_support
