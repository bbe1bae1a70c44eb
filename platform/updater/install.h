#pragma once

// Installing a verified update package: recognising the package, the installer command lines for
// Windows, and the detached Debian package install of this Linux build.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "updater/config.h"
#include "updater/updater.h"

namespace updater {

enum class PackageKind { Nsis, Msi, Deb };

// Which package kinds a build can install: Windows builds take NSIS setup programs and Windows
// Installer packages (also inside a ZIP archive), Linux builds take Debian packages.
enum class PackagePlatform { Windows, Linux };

#if defined(_WIN32)
inline constexpr PackagePlatform CURRENT_PACKAGE_PLATFORM = PackagePlatform::Windows;
#else
inline constexpr PackagePlatform CURRENT_PACKAGE_PLATFORM = PackagePlatform::Linux;
#endif

// A recognised installer. `bytes` views either the package itself or `m_extracted`, the entry taken
// out of a ZIP archive, so a Package may be moved but not copied.
class Package {
  public:
    Package(PackageKind kind, std::span<const std::uint8_t> bytes) : m_kind(kind), m_bytes(bytes) {}
    Package(PackageKind kind, std::vector<std::uint8_t> extracted)
        : m_kind(kind),
          m_owned(Storage::Owned),
          m_extracted(std::move(extracted)),
          m_bytes(m_extracted) {}
    Package(Package&& other) noexcept
        : m_kind(other.m_kind),
          m_owned(other.m_owned),
          m_extracted(std::move(other.m_extracted)),
          m_bytes(m_owned == Storage::Owned ? std::span<const std::uint8_t>(m_extracted)
                                            : other.m_bytes) {}
    Package& operator=(Package&&) = delete;
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    PackageKind kind() const { return m_kind; }
    std::span<const std::uint8_t> bytes() const { return m_bytes; }

  private:
    enum class Storage { Borrowed, Owned };
    PackageKind m_kind;
    Storage m_owned = Storage::Borrowed;
    std::vector<std::uint8_t> m_extracted;
    std::span<const std::uint8_t> m_bytes;
};

// Recognises the package by its first bytes. The result may view `bytes`, which must outlive it.
fw::Result<Package> recognise_package(std::span<const std::uint8_t> bytes,
                                      PackagePlatform platform);

// The file extension under which an installer of this kind is written: "exe", "msi" or "deb".
std::string_view package_extension(PackageKind kind);

// Quotes one argument for a Windows command line so that the usual command-line parser reads it
// back as exactly this one argument.
std::string escape_windows_argument(std::string_view argument);

// A program and its parameters, each parameter already escaped where needed.
struct WindowsCommand {
    std::string program;
    std::vector<std::string> parameters;

    // The parameters joined with single spaces, as handed to the Windows shell.
    std::string joined_parameters() const;
};

// The NSIS setup program's command line: the mode argument, "/UPDATE", then the restart request
// "/R" (not in BasicUi mode), "/ARGS" and the shell's arguments, then the extra installer
// arguments.
WindowsCommand nsis_command(const std::string& installer_path, WindowsInstallMode mode,
                            const std::vector<std::string>& shell_arguments,
                            const std::vector<std::string>& installer_arguments);

// The Windows Installer command line through msiexec. `system_root` is SYSTEMROOT, when set.
WindowsCommand msi_command(const std::string& package_path, WindowsInstallMode mode,
                           const std::vector<std::string>& shell_arguments,
                           const std::vector<std::string>& installer_arguments,
                           const std::optional<std::string>& system_root);

// The command that starts the installer of this kind written at `file` (UTF-8): nsis_command or
// msi_command.
WindowsCommand installer_command(PackageKind kind, const std::string& file, WindowsInstallMode mode,
                                 const std::vector<std::string>& shell_arguments,
                                 const std::vector<std::string>& installer_arguments,
                                 const std::optional<std::string>& system_root);

// The text for a failing ShellExecuteW result (32 or less). Results that stand for an operating
// system error number take that error's message from `system_message`.
std::string shell_execute_error_text(std::intptr_t result,
                                     const std::function<std::string(int)>& system_message);

// Whether the install helper runs through pkexec to gain root rights.
enum class Elevation { WhenNotRoot, Never };

// How a Debian package is installed. The defaults are the production ones; tests run a helper of
// their own that installs into a private dpkg root, and restart a program of their own.
struct DebInstallOptions {
    // The install helper with any arguments of its own (the version and the SHA-256 follow), run
    // as root with FIXED_ENVIRONMENT (program_output.h). Empty: the helper that the package
    // ships, install_helper_path(<package name>).
    std::vector<std::string> helper;
    // Where the helper finds apt-get. Without it the helper's dpkg installs the package alone, and
    // the shell refuses an update whose dependencies are not installed before it quits.
    std::string apt = "/usr/bin/apt-get";
    Elevation elevation = Elevation::WhenNotRoot;
    std::string pkexec = "/usr/bin/pkexec";
    // The program to start once the install has finished, with its arguments. Empty: this
    // process's own executable with its own arguments.
    std::vector<std::string> restart;
    // A failed install writes the version it could not install into this file; a successful one
    // removes it. Empty: no record is kept.
    std::filesystem::path failure_record;
};

// With whose rights the package manager runs: the administrator's, through pkexec, which asks the
// user for the administrator's password first, or this process's own.
enum class InstallRights { Own, Administrator };
InstallRights install_rights(const DebInstallOptions& options, bool is_root);

// The install command line, as an argument vector: "/usr/bin/pkexec" (unless `is_root`), the
// helper, `version` and `sha256`. Every program is named by an absolute path; nothing is looked
// up in PATH.
fw::Result<std::vector<std::string>> install_command(const DebInstallOptions& options,
                                                     std::string_view package_name,
                                                     std::string_view version,
                                                     std::string_view sha256, bool is_root);

// Splits the contents of /proc/<pid>/cmdline into its arguments.
std::vector<std::string> split_command_line(std::string_view cmdline);

// This process's executable path followed by its arguments after the program name.
fw::Result<std::vector<std::string>> own_command_line();

// Closes, when destroyed or released, the descriptor that keeps a detached install waiting.
class InstallGate {
  public:
    explicit InstallGate(int fd) : m_fd(fd) {}
    InstallGate(InstallGate&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    InstallGate& operator=(InstallGate&&) = delete;
    ~InstallGate() { open(); }

    // Lets the install begin now.
    void open();
    // Leaves the descriptor to the process: the install begins when this process has ended.
    void keep_until_exit() { m_fd = -1; }

  private:
    int m_fd;
};

// What the detached helper runs and what it leaves behind.
struct DetachedInstall {
    // Run with FIXED_ENVIRONMENT (program_output.h) and `package_fd` as its standard input.
    std::vector<std::string> install;
    int package_fd = -1;
    // Started when the install has ended, whether or not it succeeded. Empty: nothing.
    std::vector<std::string> restart;
    // Written with `version` when the install fails, removed when it succeeds. Empty: none.
    std::filesystem::path failure_record;
    std::string version;
};

// Starts a helper in a session of its own that outlives this process: it waits until the gate
// opens, runs the install with the package on its standard input and waits for it, keeps the
// failure record, then replaces itself with the restart command (when not empty). A failed install
// is reported on the standard error stream.
fw::Result<InstallGate> start_detached_install(const DetachedInstall& job);

// The install operation of this Linux build: verifies the bytes again (signature and the release
// it names, see verify_release), accepts only a Debian package, holds it in a sealed memory file,
// refuses it unless its own control fields name `package_name`, `version` and this machine's
// architecture (deb_identity.h), refuses it when dpkg has to install it alone and a dependency is
// not installed (deb_dependencies.h), and starts the detached install of `version` through the
// install helper, which restarts the shell once the package manager has finished. The install
// begins when this process ends.
fw::Result<void> install_package(std::span<const std::uint8_t> bytes, const Update& update,
                                 const Config& config, std::string_view package_name,
                                 const DebInstallOptions& options);

#if defined(_WIN32)
// Writes the installer into a new folder under the temporary folder, as "installer.exe" or
// "installer.msi", and returns the file's path.
fw::Result<std::filesystem::path> write_installer(const Package& package);

// Starts the command through the Windows shell's "open" verb; an error names the cause.
fw::Result<void> start_windows_command(const WindowsCommand& command);

// This process's arguments after the program name, as the system splits its command line.
std::vector<std::string> own_windows_arguments();

// Writes the installer, runs `before_exit`, starts the installer with this process's own arguments
// and ends the process with status 0. Returns only with an error.
fw::Result<void> start_installer_and_exit(const Package& package, WindowsInstallMode mode,
                                          const std::vector<std::string>& installer_arguments,
                                          const std::function<void()>& before_exit);

// The install operation of a Windows build: verifies the bytes again, recognises the installer and
// hands it to start_installer_and_exit. Returns only with an error.
fw::Result<void> install_package_windows(std::span<const std::uint8_t> bytes,
                                         std::string_view signature_b64,
                                         std::string_view pubkey_b64, WindowsInstallMode mode,
                                         const std::vector<std::string>& installer_arguments,
                                         const std::function<void()>& before_exit);
#endif

}  // namespace updater
