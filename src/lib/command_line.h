#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/edition.h"
#include "lib/main_window.h"

namespace shell {

// The answer to a command line that asks for information instead of the application, or refuses it.
struct CommandLineAnswer {
    enum class Stream { Output, Error };
    std::string text;
    int status = 0;
    Stream stream = Stream::Output;
};

// An argument that does not start with "-" is a link of the edition's scheme for the shell to open.
bool is_link_argument(std::string_view argument);

// "--help" prints the usage text and "--version" the product name and version, both with status
// 0. A link that app_link_target refuses, a second link, or a link for an edition without a link
// scheme or app URL is refused with one line, status 2. Any other command line starts the shell:
// nothing is answered. `program` is the name the shell was started by.
std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string_view>& arguments,
                                                     std::string_view program,
                                                     const EditionSource& edition);

// Answers the process's command line on the standard output when it asks for information, or on the
// standard error stream when it is refused, before any display is opened; returns the exit status
// then.
std::optional<int> handle_command_line(int argc, char** argv);

// The link the command line asks the shell to open, if any.
std::optional<std::string> launch_link(int argc, char** argv);
// Minimised when the command line holds "--minimized", as the desktop session starts the program.
StartWindow start_window(int argc, char** argv);

}  // namespace shell
