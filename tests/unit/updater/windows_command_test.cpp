/*
 * Checks the text of the command lines that start a Windows installer, largely without needing
 * Windows. Arguments are escaped one by one, joined with spaces and split again by a small model
 * of the system's rules; on Windows the system's own function splits the same line as well. The
 * command tests then compare whole parameter strings for the two installer kinds in each install
 * mode. The last test covers the texts for failed starts.
 */
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include <shellapi.h>
#endif

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "updater/install.h"

namespace updater {
namespace {

// Reads a command line back the way Windows programs split it (CommandLineToArgvW's rules for
// everything after the program name).
std::vector<std::string> split_windows_command_line(std::string_view line) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string argument;
        bool quoted = false;
        // A blank ends the argument only outside quotes; inside them it is an ordinary character.
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            // What a run of backslashes means depends on the character after it, so the run is
            // counted before anything is appended.
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                // Before a quote, two backslashes stand for one. An odd one left over makes the
                // quote literal: three backslashes and a quote give one backslash and one quote.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                    ++i;
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    // Two quotes in a row inside a quoted stretch stand for one literal quote, and
                    // the stretch goes on.
                    argument += '"';
                    i += 2;
                } else {
                    // A bare quote only switches the state and adds nothing. That is how ""
                    // becomes an empty argument: the loop is entered, but no character is
                    // appended.
                    quoted = !quoted;
                    ++i;
                }
            } else {
                // Without a quote after them the backslashes are literal. The next character is
                // taken along unless it is a blank that ends the argument.
                argument.append(backslashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')))
                    argument += line[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

// Quotes are added only for an empty argument or one with a blank or a quote in it. Backslashes
// are doubled only where a quote follows, which includes the closing one: the path ending in
// "Files\" gets two at its end, while C:\path\file stays as it is. In a\"b the backslash becomes
// two and a third escapes the quote.
TEST(WindowsArguments, EscapingTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"--flag=value", "--flag=value"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
        {"C:\\path\\file", "C:\\path\\file"},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"\"", "\"\\\"\""},
    };
    for (const auto& [argument, escaped] : cases) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(escape_windows_argument(argument), escaped);
    }
}

// Gathers the inputs where escaping is easiest to get wrong: nothing at all, blanks alone,
// backslashes before a quote or at the end, and text outside ASCII.
const std::vector<std::string> ROUND_TRIP_ARGUMENTS = {
    "",
    "plain",
    "two words",
    "trailing\\",
    "trailing space\\",
    "\\\\server\\share dir\\",
    "quote\"inside",
    "\\\"",
    "\\\\\"",
    "end with quote\"",
    " ",
    "\t",
    "a\\\\b c",
    "ä ö ü",
    "\"\"",
};

// The space after each argument is the separator; the one left at the end adds no argument when
// the line is split.
std::string escaped_line(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) line += escape_windows_argument(argument) + " ";
    return line;
}

TEST(WindowsArguments, EveryArgumentComesBackAlone) {
    EXPECT_EQ(split_windows_command_line(escaped_line(ROUND_TRIP_ARGUMENTS)), ROUND_TRIP_ARGUMENTS);
}

#if defined(_WIN32)
// The system's own splitting reads the escaped arguments back too, not only the model above.
TEST(WindowsArguments, SystemSplittingReadsEveryArgumentBack) {
    // The system reads the first item, the program name, by different rules, so a quoted path
    // takes that place and the loop below starts at 1.
    const std::string line =
        "\"C:\\Program Files\\Velmora\\velmora.exe\" " + escaped_line(ROUND_TRIP_ARGUMENTS);
    // UTF-16 never needs more units than UTF-8 has bytes, so the byte count is enough room; the
    // string is then cut to the number of units written.
    std::wstring wide(static_cast<std::size_t>(line.size()), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(),
                            static_cast<int>(wide.size()))));
    int count = 0;
    wchar_t** list = CommandLineToArgvW(wide.c_str(), &count);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        // A length of -1 makes the size include the terminating zero, which the resize below drops
        // again.
        const int size = WideCharToMultiByte(CP_UTF8, 0, list[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, list[i], -1, argument.data(), size, nullptr, nullptr);
        argument.resize(static_cast<std::size_t>(size - 1));
        arguments.push_back(std::move(argument));
    }
    // The list and its strings are one allocation, released by a single call once the arguments
    // have been copied.
    LocalFree(list);
    EXPECT_EQ(arguments, ROUND_TRIP_ARGUMENTS);
}
#endif

// The mode picks the leading switch, /P or /S; BasicUi has neither and also goes without /R. The
// arguments for the application follow /ARGS, each escaped on its own.
TEST(WindowsCommands, NsisParametersForEachMode) {
    const std::vector<std::string> shell_arguments = {"--profile", "two words"};
    struct Case {
        WindowsInstallMode mode;
        std::string parameters;
    };
    const std::vector<Case> cases = {
        {WindowsInstallMode::Passive, "/P /UPDATE /R /ARGS --profile \"two words\""},
        {WindowsInstallMode::Quiet, "/S /UPDATE /R /ARGS --profile \"two words\""},
        {WindowsInstallMode::BasicUi, "/UPDATE /ARGS --profile \"two words\""},
    };
    for (const Case& c : cases) {
        const WindowsCommand command =
            nsis_command("C:\\Temp\\vara-update-1\\installer.exe", c.mode, shell_arguments, {});
        EXPECT_EQ(command.program, "C:\\Temp\\vara-update-1\\installer.exe");
        EXPECT_EQ(command.joined_parameters(), c.parameters);
    }
    // /ARGS stays even with no application arguments, and the extra installer argument comes after
    // it, quoted because of its blank.
    EXPECT_EQ(nsis_command("setup.exe", WindowsInstallMode::Passive, {}, {"/D=C:\\Apps x"})
                  .joined_parameters(),
              "/P /UPDATE /R /ARGS \"/D=C:\\Apps x\"");
}

// The application's arguments become the value of one property, so they are quoted twice: first
// each is escaped, then the inner quotes are doubled and the whole is wrapped. The three quotes at
// the end are one doubled inner quote and the closing one.
TEST(WindowsCommands, MsiexecParametersForEachMode) {
    const std::string package =
        "C:\\Users\\A B\\AppData\\Local\\Temp\\vara-update-1\\installer.msi";
    const std::vector<std::string> shell_arguments = {"--profile", "two words"};
    struct Case {
        WindowsInstallMode mode;
        std::string mode_argument;
    };
    const std::vector<Case> cases = {
        {WindowsInstallMode::Passive, "/passive"},
        {WindowsInstallMode::Quiet, "/quiet"},
        {WindowsInstallMode::BasicUi, "/qb+"},
    };
    for (const Case& c : cases) {
        const WindowsCommand command = msi_command(package, c.mode, shell_arguments, {"ALLUSERS=1"},
                                                   std::string("C:\\Windows"));
        EXPECT_EQ(command.program, "C:\\Windows\\System32\\msiexec.exe");
        EXPECT_EQ(command.joined_parameters(),
                  "/i \"C:\\Users\\A B\\AppData\\Local\\Temp\\vara-update-1\\installer.msi\" " +
                      c.mode_argument +
                      " /promptrestart ALLUSERS=1 AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--profile "
                      "\"\"two words\"\"\"");
    }
    // Without a Windows folder the program is the bare name, and an empty argument list still
    // yields an empty quoted property.
    const WindowsCommand bare =
        msi_command("x.msi", WindowsInstallMode::Passive, {}, {}, std::nullopt);
    EXPECT_EQ(bare.program, "msiexec.exe");
    EXPECT_EQ(bare.joined_parameters(),
              "/i x.msi /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
}

// Codes such as 2 and 5 get the system's message, others have fixed texts, and 4, which has
// neither, falls back to a text with the number.
TEST(WindowsCommands, ShellExecuteResultTexts) {
    // Stands in for the system's message lookup, so the output shows which codes are passed on to
    // it.
    const auto system_message = [](int code) { return "system message " + std::to_string(code); };
    const std::vector<std::pair<std::intptr_t, std::string>> cases = {
        {0, "the system is out of memory or resources"},
        {2, "system message 2"},
        {3, "system message 3"},
        {5, "system message 5"},
        {8, "system message 8"},
        {11, "system message 11"},
        {26, "a sharing violation occurred"},
        {27, "no application is associated with the installer"},
        {28, "the DDE transaction failed"},
        {29, "the DDE transaction failed"},
        {30, "the DDE transaction failed"},
        {31, "no application is associated with the installer"},
        {32, "the specified DLL was not found"},
        {4, "the installer could not be started (result 4)"},
    };
    for (const auto& [result, text] : cases) {
        SCOPED_TRACE(result);
        EXPECT_EQ(shell_execute_error_text(result, system_message), text);
    }
}

}  // namespace
}  // namespace updater
