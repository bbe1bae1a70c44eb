#include "lib/command_line.h"

#include <algorithm>
#include <cstdio>

#include "framework/i18n.h"
#include "framework/translations.h"
#include "lib/app_link.h"
#include "lib/autostart.h"
#include "lib/main_window.h"

namespace shell {

namespace {

// The option names, the variable's name and the folders stay as they are typed; the rest is in the
// user's language.
std::string usage(std::string_view program, const EditionSource& edition) {
    const std::string name(program);
    const std::optional<std::string> scheme = link_scheme(edition.plugins);
    const std::string synopsis =
        "[--help | --version" + (scheme ? " | " + *scheme + "://PAGE" : "") + "]";
    std::string text = fw::format_text(_("Usage: %s %s\n"), name.c_str(), synopsis.c_str()) + "\n";
    std::string product = edition.product_name;
    for (const EditionWindow& window : edition.windows)
        if (window.url) product += " (" + *window.url + ")";
    text += fw::format_text(
        // TRANSLATORS: %s is the product's name with its address, such as
        // "Velmora (https://app.velmora.com/)".
        _("Opens %s in a window of its own. Links to other sites open in the default web "
          "browser;\nupdates are downloaded in the background, verified and installed when "
          "the app quits.\n"),
        product.c_str());
    text += "\n";
    text += _("Options:\n");
    text += fw::format_text("  --help     %s\n", _("print this text and exit"));
    text += fw::format_text("  --version  %s\n", _("print the version and exit"));
    text += fw::format_text("  --minimized  %s\n",
                            _("start with the window minimised, as when the session starts it"));
    if (scheme) {
        const char* page =
            // TRANSLATORS: PAGE stands for the option's argument; the second line starts with
            // 13 spaces.
            _("open PAGE (a path with its query) of the app; links of this form\n"
              "             open the app from other programs\n");
        text += "  " + *scheme + "://PAGE  " + page;
    }
    text += "\n";
    text += _("Environment:\n");
    text += fw::format_text(
        "  VARA_UPDATE_FEED  %s\n",
        _("the https address of the update feed to use instead of the edition's own"));
    text += "\n";
    text += fw::format_text(_("Settings and window state are kept in %s.\n"),
                            ("$XDG_CONFIG_HOME/" + edition.identifier).c_str());
    text +=
        fw::format_text(_("See %s(1) for the files, folders and exit statuses.\n"), name.c_str());
    return text;
}

CommandLineAnswer refusal(std::string_view program, const std::string& why) {
    return CommandLineAnswer{std::string(program) + ": " + why + "\n", 2,
                             CommandLineAnswer::Stream::Error};
}

// The main window's address when it is an https URL: the app URL that links open pages of.
std::optional<fw::Url> edition_app_url(const EditionSource& edition) {
    for (const EditionWindow& window : edition.windows) {
        if (window.config.label == fw::MAIN_WINDOW_LABEL && window.url)
            return settle_app_url(fw::WindowUrl::external(*window.url));
    }
    return std::nullopt;
}

}  // namespace

bool is_link_argument(std::string_view argument) { return !argument.starts_with('-'); }

std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string_view>& arguments,
                                                     std::string_view program,
                                                     const EditionSource& edition) {
    for (const std::string_view argument : arguments) {
        if (argument == "--help") return CommandLineAnswer{usage(program, edition), 0};
        if (argument == "--version")
            return CommandLineAnswer{edition.product_name + " " + edition.version + "\n", 0};
    }
    const auto links = std::count_if(arguments.begin(), arguments.end(), is_link_argument);
    if (links == 0) return std::nullopt;
    if (links > 1) return refusal(program, "refused: one link at a time");
    const std::optional<std::string> scheme = link_scheme(edition.plugins);
    const std::optional<fw::Url> app_url = edition_app_url(edition);
    if (!scheme || !app_url)
        return refusal(program, "refused the link: " + edition.product_name + " opens no links");
    const std::string_view link =
        *std::find_if(arguments.begin(), arguments.end(), is_link_argument);
    if (fw::Result<fw::Url> target = app_link_target(link, *scheme, *app_url); !target)
        return refusal(program, "refused the link: " + target.error());
    return std::nullopt;
}

std::optional<int> handle_command_line(int argc, char** argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    if (const auto slash = program.rfind('/'); slash != std::string_view::npos)
        program.remove_prefix(slash + 1);
    const std::optional<CommandLineAnswer> answer =
        answer_command_line(arguments, program, edition_source());
    if (!answer) return std::nullopt;
    FILE* stream = answer->stream == CommandLineAnswer::Stream::Output ? stdout : stderr;
    std::fwrite(answer->text.data(), 1, answer->text.size(), stream);
    return std::fflush(stream) == 0 ? answer->status : 1;
}

StartWindow start_window(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && argv[i] == MINIMIZED_OPTION) return StartWindow::Minimized;
    return StartWindow::Shown;
}

std::optional<std::string> launch_link(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (is_link_argument(argv[i])) return std::string(argv[i]);
    return std::nullopt;
}

}  // namespace shell
