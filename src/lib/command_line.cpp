/*
 * Turns the process arguments into string views, lets answer_command_line choose a text and a
 * status, and prints the outcome. Choosing only returns a value; output happens in
 * handle_command_line alone. An empty optional passes through both as the sign that startup should
 * go on.
 */
#include "lib/command_line.h"

#include <cstdio>

namespace shell {

namespace {

std::string usage(std::string_view program, const EditionSource& edition) {
    const std::string name(program);
    std::string text = "Usage: " + name + " [--help | --version]\n\n";
    text += "Opens " + edition.product_name;
    // Each window with an address adds it in parentheses; one showing the embedded page adds
    // nothing.
    for (const EditionWindow& window : edition.windows)
        if (window.url) text += " (" + *window.url + ")";
    text += " in a window of its own. Links to other sites open in the default web browser;\n";
    text +=
        "updates are downloaded in the background, verified and installed when the app quits.\n\n";
    text += "Options:\n";
    text += "  --help     print this text and exit\n";
    text += "  --version  print the version and exit\n\n";
    text += "Environment:\n";
    text +=
        "  VARA_UPDATE_FEED  the https address of the update feed to use instead of the edition's "
        "own\n\n";
    text += "Settings and window state are kept in $XDG_CONFIG_HOME/" + edition.identifier + ".\n";
    text += "See " + name + "(1) for the files, folders and exit statuses.\n";
    return text;
}

}  // namespace

std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string_view>& arguments,
                                                     std::string_view program,
                                                     const EditionSource& edition) {
    // The first recognised argument wins and unknown ones are skipped: "--version --help" prints
    // the version, "--other --help" the usage text.
    for (const std::string_view argument : arguments) {
        if (argument == "--help") return CommandLineAnswer{usage(program, edition), 0};
        if (argument == "--version")
            return CommandLineAnswer{edition.product_name + " " + edition.version + "\n", 0};
    }
    return std::nullopt;
}

std::optional<int> handle_command_line(int argc, char** argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    // argc may be 0 and argv[0] null, so the name falls back to an empty string. Otherwise the
    // folder part is cut off: "/usr/bin/shell" becomes "shell".
    std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    if (const auto slash = program.rfind('/'); slash != std::string_view::npos)
        program.remove_prefix(slash + 1);
    const std::optional<CommandLineAnswer> answer =
        answer_command_line(arguments, program, edition_source());
    if (!answer) return std::nullopt;
    std::fwrite(answer->text.data(), 1, answer->text.size(), stdout);
    // Output may still sit in the stdio buffer. Flushing here lets a failed write, for example on
    // a full disk, turn the status into 1.
    return std::fflush(stdout) == 0 ? answer->status : 1;
}

}  // namespace shell
