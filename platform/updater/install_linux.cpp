// The Debian package install of the Linux build: a private copy of the package and a detached
// helper that runs apt-get (or dpkg where apt is missing) after this process has ended and then
// starts the shell again.

#if !defined(_WIN32)

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "updater/deb_dependencies.h"
#include "updater/deb_identity.h"
#include "updater/install.h"
#include "updater/minisign.h"

namespace updater {

namespace {

std::string errno_text() { return std::strerror(errno); }

// Resolves a program name through PATH; a name holding a slash is taken as it stands.
fw::Result<std::string> find_program(const std::string& name) {
    if (name.empty()) return fw::error("no program given");
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) return name;
        return fw::error(name + " is not an executable program");
    }
    const char* env = std::getenv("PATH");
    const std::string path = env != nullptr && *env != '\0' ? env : "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string folder = path.substr(start, end - start);
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return fw::error(name + " not found in PATH");
}

void remove_private_folder(const std::filesystem::path& package) {
    std::error_code ignored;
    std::filesystem::remove(package, ignored);
    std::filesystem::remove(package.parent_path(), ignored);
}

// A NULL-terminated argv whose strings live in `m_storage`; built before forking so that the child
// allocates nothing.
class Argv {
public:
    explicit Argv(const std::vector<std::string>& arguments) : m_storage(arguments) {
        for (std::string& argument : m_storage) m_pointers.push_back(argument.data());
        m_pointers.push_back(nullptr);
    }
    char* const* get() const { return m_pointers.data(); }
    bool empty() const { return m_storage.empty(); }

private:
    std::vector<std::string> m_storage;
    std::vector<char*> m_pointers;
};

// The strings the helper needs, prepared before forking so that it allocates nothing.
struct HelperJob {
    Argv install;
    Argv restart;
    std::string package;
    std::string folder;
    std::string failure_record;
    std::string record_text;
    std::string failure_line;
};

void write_all(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

// Runs in the helper after the second fork, so only async-signal-safe calls are made here.
[[noreturn]] void run_helper(int gate, const HelperJob& job) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // The gate reads end-of-file once every copy of its writing end is closed, at the latest when
    // the process that started the install has ended.
    char byte;
    while (true) {
        const ssize_t got = ::read(gate, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    ::close(gate);

    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        if (null != STDIN_FILENO) ::close(null);
    }
    ::close_range(3, ~0U, 0);

    bool installed = false;
    const pid_t installer = ::fork();
    if (installer == 0) {
        ::execv(job.install.get()[0], job.install.get());
        ::_exit(127);
    }
    if (installer > 0) {
        int status = 0;
        pid_t waited;
        while ((waited = ::waitpid(installer, &status, 0)) < 0 && errno == EINTR) {
        }
        installed = waited == installer && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ::unlink(job.package.c_str());
    ::rmdir(job.folder.c_str());

    if (installed) {
        if (!job.failure_record.empty()) ::unlink(job.failure_record.c_str());
    } else {
        write_all(STDERR_FILENO, job.failure_line);
        if (!job.failure_record.empty()) {
            const int fd = ::open(job.failure_record.c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                write_all(fd, job.record_text);
                ::close(fd);
            }
        }
    }

    // The shell comes back either way: a failed install leaves the installed version as it was.
    if (!job.restart.empty()) ::execv(job.restart.get()[0], job.restart.get());
    ::_exit(0);
}

}  // namespace

namespace {

// apt-get's path, when it is to be used and is there.
std::optional<std::string> apt_program(const DebInstallOptions& options) {
    if (options.apt.empty()) return std::nullopt;
    fw::Result<std::string> found = find_program(options.apt);
    if (!found) return std::nullopt;
    return std::move(found).value();
}

}  // namespace

InstallRights install_rights(const DebInstallOptions& options, bool is_root) {
    return options.elevation == Elevation::WhenNotRoot && !is_root ? InstallRights::Administrator : InstallRights::Own;
}

fw::Result<std::vector<std::string>> install_command(const DebInstallOptions& options,
                                                     const std::filesystem::path& package,
                                                     bool is_root) {
    std::vector<std::string> command;
    if (install_rights(options, is_root) == InstallRights::Administrator)
        command.push_back(FW_TRY(find_program(options.pkexec)));
    if (const std::optional<std::string> apt = apt_program(options)) {
        // The path holds a slash, so apt-get reads it as a package file, not a package name.
        command.insert(command.end(), {*apt, "install", "-y", "-q", "--no-remove"});
    } else {
        command.push_back(FW_TRY(find_program(options.dpkg)));
        command.insert(command.end(), options.dpkg_options.begin(), options.dpkg_options.end());
        command.emplace_back("-i");
    }
    command.push_back(package.string());
    return command;
}

std::vector<std::string> split_command_line(std::string_view cmdline) {
    std::vector<std::string> arguments;
    while (!cmdline.empty()) {
        const std::size_t end = cmdline.find('\0');
        arguments.emplace_back(cmdline.substr(0, end));
        if (end == std::string_view::npos) break;
        cmdline.remove_prefix(end + 1);
    }
    return arguments;
}

fw::Result<std::vector<std::string>> own_command_line() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fw::error("could not read the program path: " + error.message());
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    if (!file) return fw::error("could not read the command line");
    const std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments = split_command_line(cmdline);
    if (arguments.empty()) arguments.emplace_back();
    // A program file replaced while it runs reads as "<path> (deleted)"; the path is what restarts.
    std::string program = exe.string();
    constexpr std::string_view DELETED = " (deleted)";
    if (program.ends_with(DELETED)) program.resize(program.size() - DELETED.size());
    arguments.front() = std::move(program);
    return arguments;
}

fw::Result<std::filesystem::path> write_private_package(std::span<const std::uint8_t> bytes,
                                                        const std::filesystem::path& temp_root) {
    std::filesystem::path root = temp_root;
    if (root.empty()) {
        std::error_code error;
        root = std::filesystem::temp_directory_path(error);
        if (error) return fw::error("no temporary folder: " + error.message());
    }
    std::string folder_template = (root / "vara-update-XXXXXX").string();
    if (::mkdtemp(folder_template.data()) == nullptr)
        return fw::error("could not create a private folder under " + root.string() + ": " + errno_text());
    const std::filesystem::path package = std::filesystem::path(folder_template) / DEB_FILE_NAME;

    const int fd = ::open(package.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const std::string text = "could not write " + package.string() + ": " + errno_text();
        remove_private_folder(package);
        return fw::error(text);
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string text = "could not write " + package.string() + ": " + errno_text();
            ::close(fd);
            remove_private_folder(package);
            return fw::error(text);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        const std::string text = "could not write " + package.string() + ": " + errno_text();
        remove_private_folder(package);
        return fw::error(text);
    }
    return package;
}

void InstallGate::open() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

fw::Result<InstallGate> start_detached_install(const DetachedInstall& job) {
    if (job.install.empty()) return fw::error("no install command given");
    std::vector<std::string> restart_command = job.restart;
    if (!restart_command.empty()) restart_command.front() = FW_TRY(find_program(restart_command.front()));

    const HelperJob helper{
        Argv(job.install),
        Argv(restart_command),
        job.package.string(),
        job.package.parent_path().string(),
        job.failure_record.string(),
        job.version + "\n",
        "vara-update: install failed: the package manager did not install " + job.version + "\n"};

    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) != 0) return fw::error("could not start the install: " + errno_text());

    const pid_t child = ::fork();
    if (child < 0) {
        const std::string text = "could not start the install: " + errno_text();
        ::close(gate[0]);
        ::close(gate[1]);
        return fw::error(text);
    }
    if (child == 0) {
        // A session of its own and a second fork: the helper is nobody's child here and is not
        // ended with this process's session or process group.
        ::close(gate[1]);
        ::setsid();
        const pid_t helper_pid = ::fork();
        if (helper_pid < 0) ::_exit(1);
        if (helper_pid > 0) ::_exit(0);
        run_helper(gate[0], helper);
    }

    ::close(gate[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ::close(gate[1]);
        return fw::error("could not start the install helper");
    }
    return InstallGate(gate[1]);
}

fw::Result<void> install_package(std::span<const std::uint8_t> bytes,
                                 std::string_view signature_b64, std::string_view pubkey_b64,
                                 std::string_view package_name, std::string_view version,
                                 const DebInstallOptions& options) {
    FW_TRY(verify_minisign(bytes, signature_b64, pubkey_b64));
    const Package package = FW_TRY(recognise_package(bytes, PackagePlatform::Linux));
    const std::vector<std::string> restart = options.restart.empty() ? FW_TRY(own_command_line()) : options.restart;

    const std::filesystem::path written = FW_TRY(write_private_package(package.bytes(), options.temp_root));
    if (fw::Result<void> release = check_deb_is_release(written, package_name, version); !release) {
        remove_private_folder(written);
        return release;
    }
    if (!apt_program(options)) {
        // dpkg alone would unpack the update before finding a dependency missing.
        if (fw::Result<void> met = check_dependencies_installed(written); !met) {
            remove_private_folder(written);
            return met;
        }
    }
    fw::Result<std::vector<std::string>> command =
        install_command(options, written, ::geteuid() == 0);
    if (!command) {
        remove_private_folder(written);
        return std::move(command).take_error();
    }
    fw::Result<InstallGate> gate = start_detached_install(
        DetachedInstall{*command, written, restart, options.failure_record, std::string(version)});
    if (!gate) {
        remove_private_folder(written);
        return std::move(gate).take_error();
    }
    gate->keep_until_exit();
    return fw::ok();
}

}  // namespace updater

#endif
