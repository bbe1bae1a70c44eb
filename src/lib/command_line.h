#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/edition.h"

namespace shell {

// The answer to a command line that asks for information instead of the application.
struct CommandLineAnswer {
    std::string text;
    int status = 0;
};

// "--help" prints the usage text and "--version" the product name and version, both with status
// 0. Any other command line starts the shell as usual: nothing is answered. `program` is the name
// the shell was started by.
std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string_view>& arguments,
                                                     std::string_view program,
                                                     const EditionSource& edition);

// Answers the process's command line on the standard output when it asks for information, before
// any display is opened; returns the exit status then.
std::optional<int> handle_command_line(int argc, char** argv);

}  // namespace shell
