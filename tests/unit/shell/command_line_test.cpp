/*
 * Checks how the shell answers its command line, at two levels. The first test calls
 * shell::answer_command_line directly and tells an answer, which is a text with an exit status,
 * from no answer, which means the shell starts. The second runs the built program through a pipe
 * and judges its output and exit status, so VELMORA_BINARY has to name a program that can run.
 */
#include "lib/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace {

TEST(CommandLine, HelpAndVersionAnswerEverythingElseStartsTheShell) {
    const shell::EditionSource velmora = shell::edition_source();
    const std::string version = "Velmora 1.0.1\n";
    struct Case {
        std::vector<std::string_view> arguments;
        std::optional<std::string> answer_starts;
    };
    // Options match whole and by case, and the first known one decides: --profile is passed over
    // to reach --version, while --help ahead of --version gives the help.
    for (const Case& c : std::vector<Case>{
             {{}, std::nullopt},
             {{"--version"}, version},
             {{"--help"}, "Usage: velmora [--help | --version | velmora://PAGE]\n"},
             {{"--profile", "--version"}, version},
             {{"--help", "--version"}, "Usage: velmora"},
             {{"-version"}, std::nullopt},
             {{"--Version"}, std::nullopt},
         }) {
        std::string joined;
        for (const std::string_view a : c.arguments) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        const std::optional<shell::CommandLineAnswer> answer =
            shell::answer_command_line(c.arguments, "velmora", velmora);
        ASSERT_EQ(answer.has_value(), c.answer_starts.has_value());
        if (!answer) continue;
        EXPECT_EQ(answer->status, 0);
        EXPECT_TRUE(answer->text.starts_with(*c.answer_starts)) << answer->text;
    }
    const std::string help = shell::answer_command_line({"--help"}, "velmora", velmora)->text;
    for (const char* part : {"https://app.velmora.com/", "VARA_UPDATE_FEED", "com.velmora.desktop",
                             "velmora(1)", "  --minimized  "})
        EXPECT_NE(help.find(part), std::string::npos) << part;
}

// The real program answers without a display and without touching one; so does a refused link.
TEST(CommandLine, TheProgramAnswersWithoutADisplay) {
    struct Case {
        std::string option;
        std::string starts;
        int status;
    };
    for (const auto& [option, starts, expected_status] :
         std::vector<Case>{{"--version", "Velmora 1.0.1\n", 0},
                           {"--help", "Usage: velmora ", 0},
                           {"'https://example.com/' 2>&1",
                            "velmora: refused the link: not a velmora: link\n", 2}}) {
        // The option reaches the shell unquoted, so the link row brings its own quotes. It also
        // adds 2>&1, because popen in "r" mode captures standard output alone.
        const std::string command =
            "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(VELMORA_BINARY) + " " + option;
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        std::array<char, 4096> buffer;
        while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            output.append(buffer.data(), n);
        // pclose returns a wait status, not the exit code; WEXITSTATUS has a meaning only once
        // WIFEXITED holds.
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == expected_status)
            << option << " status " << status;
        EXPECT_TRUE(output.starts_with(starts)) << output;
    }
}

}  // namespace
