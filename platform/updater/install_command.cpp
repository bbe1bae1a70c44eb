// The installer command lines of the Windows builds, apart from the package recognition so that
// they build without libzip.

#include "updater/install.h"

namespace updater {

// The switch has no default, so a compiler can warn when a new kind is left out. The empty text is
// reached only by a value outside the enumeration. The views point at string literals and stay
// valid for the whole run.
std::string_view package_extension(PackageKind kind) {
    switch (kind) {
        case PackageKind::Nsis:
            return "exe";
        case PackageKind::Msi:
            return "msi";
        case PackageKind::Deb:
            return "deb";
    }
    return "";
}

std::string escape_windows_argument(std::string_view argument) {
    // Text without blanks or quotes passes unchanged, backslashes included: C:\x stays C:\x. An
    // empty argument must go on to be quoted as "", or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    // Inside quotes, backslashes are literal unless a quote follows them: then each one is doubled,
    // and so are the backslashes before the closing quote.
    std::string quoted = "\"";
    // Length of the current run of backslashes. They are held back because how many to write
    // depends on the character after them.
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // The run is doubled and one more backslash escapes the quote itself: one backslash before
        // a quote becomes three. Before any other character the run is written as it is.
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::string WindowsCommand::joined_parameters() const {
    std::string joined;
    for (const std::string& parameter : parameters) {
        // Nothing is quoted here, so a parameter with blanks must already be escaped. An escaped
        // argument is never empty, which lets an empty `joined` mean that no parameter has been
        // added yet.
        if (!joined.empty()) joined += ' ';
        joined += parameter;
    }
    return joined;
}

WindowsCommand nsis_command(const std::string& installer_path, WindowsInstallMode mode,
                            const std::vector<std::string>& shell_arguments,
                            const std::vector<std::string>& installer_arguments) {
    WindowsCommand command{installer_path, {}};
    // The order is fixed, with the shell's arguments directly after "/ARGS". Passive mode with the
    // shell arguments --tab and a b gives /P /UPDATE /R /ARGS --tab "a b". The program path stays
    // unescaped because it is kept apart from the parameters.
    if (mode == WindowsInstallMode::Passive) command.parameters.emplace_back("/P");
    if (mode == WindowsInstallMode::Quiet) command.parameters.emplace_back("/S");
    command.parameters.emplace_back("/UPDATE");
    if (mode != WindowsInstallMode::BasicUi) command.parameters.emplace_back("/R");
    command.parameters.emplace_back("/ARGS");
    for (const std::string& argument : shell_arguments)
        command.parameters.push_back(escape_windows_argument(argument));
    for (const std::string& argument : installer_arguments)
        command.parameters.push_back(escape_windows_argument(argument));
    return command;
}

WindowsCommand msi_command(const std::string& package_path, WindowsInstallMode mode,
                           const std::vector<std::string>& shell_arguments,
                           const std::vector<std::string>& installer_arguments,
                           const std::optional<std::string>& system_root) {
    WindowsCommand command;
    // With a system root of C:\Windows the program is C:\Windows\System32\msiexec.exe; without
    // one, the bare name is left for the system to find.
    command.program = system_root ? *system_root + "\\System32\\msiexec.exe" : "msiexec.exe";
    command.parameters = {"/i", escape_windows_argument(package_path)};
    switch (mode) {
        case WindowsInstallMode::Passive:
            command.parameters.emplace_back("/passive");
            break;
        case WindowsInstallMode::Quiet:
            command.parameters.emplace_back("/quiet");
            break;
        case WindowsInstallMode::BasicUi:
            command.parameters.emplace_back("/qb+");
            break;
    }
    command.parameters.emplace_back("/promptrestart");
    for (const std::string& argument : installer_arguments)
        command.parameters.push_back(escape_windows_argument(argument));
    command.parameters.emplace_back("AUTOLAUNCHAPP=True");

    // The shell's arguments travel as one quoted property value, in which msiexec reads a doubled
    // quote as a literal one; so the quotes of the escaped arguments are doubled.
    std::string launch_arguments;
    // Each argument is escaped by itself first, so that the started shell can split the joined
    // text back into the same arguments.
    for (const std::string& argument : shell_arguments) {
        if (!launch_arguments.empty()) launch_arguments += ' ';
        launch_arguments += escape_windows_argument(argument);
    }
    // For the single argument a b, the escaped text "a b" becomes LAUNCHAPPARGS="""a b""". Without
    // shell arguments the property is present but empty.
    std::string property = "LAUNCHAPPARGS=\"";
    for (const char c : launch_arguments) {
        if (c == '"') property += '"';
        property += c;
    }
    property += '"';
    // Added without escape_windows_argument, since the value already has its own quoting and a
    // second pass would wrap and escape those quotes again.
    command.parameters.push_back(std::move(property));
    return command;
}

WindowsCommand installer_command(PackageKind kind, const std::string& file, WindowsInstallMode mode,
                                 const std::vector<std::string>& shell_arguments,
                                 const std::vector<std::string>& installer_arguments,
                                 const std::optional<std::string>& system_root) {
    if (kind == PackageKind::Msi)
        return msi_command(file, mode, shell_arguments, installer_arguments, system_root);
    return nsis_command(file, mode, shell_arguments, installer_arguments);
}

std::string shell_execute_error_text(std::intptr_t result,
                                     const std::function<std::string(int)>& system_message) {
    // Results 26 to 32 have a meaning of their own here that differs from the system error of the
    // same number: 32 is a missing DLL here but a sharing violation as a system error. They
    // therefore get fixed texts and must not go to `system_message`.
    switch (result) {
        case 0:
            return "the system is out of memory or resources";
        case 26:
            return "a sharing violation occurred";
        case 27:
        case 31:
            return "no application is associated with the installer";
        case 28:
        case 29:
        case 30:
            return "the DDE transaction failed";
        case 32:
            return "the specified DLL was not found";
        case 2:
        case 3:
        case 5:
        case 8:
        case 11:
            return system_message(static_cast<int>(result));
        default:
            return "the installer could not be started (result " + std::to_string(result) + ")";
    }
}

}  // namespace updater
