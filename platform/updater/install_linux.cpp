// The Debian package install of the Linux build: the verified package in a sealed memory file and a
// detached process that, after this process has ended, hands it to the install helper as root
// (install_helper.h) and then starts the shell again.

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
#include "updater/install_helper.h"
#include "updater/sealed_package.h"

namespace updater {

namespace {

// Must be called before anything else that can change errno, which is why the error paths below
// build their text before they close or remove anything.
std::string errno_text() { return std::strerror(errno); }

// Resolves the restart program's name through PATH; a name holding a slash is taken as it stands.
// The restart runs with the user's own rights; nothing that runs as root is looked up.
fw::Result<std::string> find_program(const std::string& name) {
    if (name.empty()) return fw::error("no program given");
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) return name;
        return fw::error(name + " is not an executable program");
    }
    const char* env = std::getenv("PATH");
    const std::string path = env != nullptr && *env != '\0'
                                 ? env
                                 : "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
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

// A NULL-terminated argv whose strings live in `m_storage`; built before forking so that the child
// allocates nothing.
class Argv {
  public:
    explicit Argv(const std::vector<std::string>& arguments) : m_storage(arguments) {
        // The pointers are taken from the member's strings once the copy is complete, so they do
        // not depend on the caller's vector. Changing m_storage afterwards could leave them
        // dangling.
        for (std::string& argument : m_storage) m_pointers.push_back(argument.data());
        m_pointers.push_back(nullptr);
    }
    char* const* get() const { return m_pointers.data(); }
    // Asks the strings, since m_pointers holds at least the closing null even for an empty
    // command.
    bool empty() const { return m_storage.empty(); }

  private:
    std::vector<std::string> m_storage;
    std::vector<char*> m_pointers;
};

// The strings the helper needs, prepared before forking so that it allocates nothing.
struct HelperJob {
    Argv install;
    Argv restart;
    int package_fd;
    // An empty path means that no record of a failure is kept.
    std::string failure_record;
    std::string record_text;
    std::string failure_line;
};

// Continues after partial writes and retries after an interrupting signal. Any other failure ends
// it silently, as the helper has nobody left to report to.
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
    // Ignored signals stay ignored across execv, so without this reset the package manager and the
    // restarted shell would inherit this process's choices. The call fails for signals that cannot
    // be changed, such as SIGKILL, and that is ignored.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &default_action, nullptr);
    // The mask of blocked signals also survives execv, so it is emptied as well.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // The gate reads end-of-file once every copy of its writing end is closed, at the latest when
    // the process that started the install has ended.
    char byte;
    // A received byte or an interrupted read only leads to another read; end-of-file or any other
    // error ends the wait.
    while (true) {
        const ssize_t got = ::read(gate, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    ::close(gate);

    // The installer reads the package from its standard input; the restart reads nothing.
    ::dup2(job.package_fd, STDIN_FILENO);
    ::lseek(STDIN_FILENO, 0, SEEK_SET);
    ::close_range(3, ~0U, 0);

    bool installed = false;
    const pid_t installer = ::fork();
    if (installer == 0) {
        ::execve(job.install.get()[0], job.install.get(),
                 const_cast<char* const*>(FIXED_ENVIRONMENT));
        ::_exit(127);
    }
    if (installer > 0) {
        int status = 0;
        pid_t waited;
        while ((waited = ::waitpid(installer, &status, 0)) < 0 && errno == EINTR) {
        }
        installed = waited == installer && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != STDIN_FILENO) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }

    if (installed) {
        // Removes the record an earlier failed attempt may have left.
        if (!job.failure_record.empty()) ::unlink(job.failure_record.c_str());
    } else {
        write_all(STDERR_FILENO, job.failure_line);
        if (!job.failure_record.empty()) {
            // O_TRUNC leaves only the latest failed version in the record, and O_NOFOLLOW makes
            // the open fail if the last part of the path is a symbolic link.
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

fw::Result<std::string> absolute_program(const std::string& path) {
    if (!path.starts_with('/') || ::access(path.c_str(), X_OK) != 0)
        return fw::error(path + " is not an executable program");
    return path;
}

}  // namespace

InstallRights install_rights(const DebInstallOptions& options, bool is_root) {
    return options.elevation == Elevation::WhenNotRoot && !is_root ? InstallRights::Administrator
                                                                   : InstallRights::Own;
}

fw::Result<std::vector<std::string>> install_command(const DebInstallOptions& options,
                                                     std::string_view package_name,
                                                     std::string_view version,
                                                     std::string_view sha256, bool is_root) {
    std::vector<std::string> command;
    if (install_rights(options, is_root) == InstallRights::Administrator)
        command.push_back(FW_TRY(absolute_program(options.pkexec)));
    std::vector<std::string> helper = options.helper;
    if (helper.empty()) helper.push_back(install_helper_path(package_name).string());
    helper.front() = FW_TRY(absolute_program(helper.front()));
    command.insert(command.end(), helper.begin(), helper.end());
    command.emplace_back(version);
    command.emplace_back(sha256);
    return command;
}

// Arguments end with a NUL character, so an empty argument between two others is kept, while the
// final NUL adds none because nothing is left after it.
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
    const std::string cmdline((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    std::vector<std::string> arguments = split_command_line(cmdline);
    if (arguments.empty()) arguments.emplace_back();
    // A program file replaced while it runs reads as "<path> (deleted)"; the path is what restarts.
    std::string program = exe.string();
    constexpr std::string_view DELETED = " (deleted)";
    if (program.ends_with(DELETED)) program.resize(program.size() - DELETED.size());
    arguments.front() = std::move(program);
    return arguments;
}

// Closing the writing end is what lets the helper's read reach end-of-file. Setting the descriptor
// to -1 makes a second call do nothing.
void InstallGate::open() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

fw::Result<InstallGate> start_detached_install(const DetachedInstall& job) {
    if (job.install.empty()) return fw::error("no install command given");
    std::vector<std::string> restart_command = job.restart;
    if (!restart_command.empty())
        restart_command.front() = FW_TRY(find_program(restart_command.front()));

    const HelperJob helper{
        Argv(job.install),
        Argv(restart_command),
        job.package_fd,
        job.failure_record.string(),
        job.version + "\n",
        "vara-update: install failed: the package manager did not install " + job.version + "\n"};

    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) != 0)
        return fw::error("could not start the install: " + errno_text());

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

fw::Result<void> install_package(std::span<const std::uint8_t> bytes, const Update& update,
                                 const Config& config, std::string_view package_name,
                                 const DebInstallOptions& options) {
    FW_TRY(verify_release(bytes, update, config));
    const Package package = FW_TRY(recognise_package(bytes, PackagePlatform::Linux));
    const std::vector<std::string> restart =
        options.restart.empty() ? FW_TRY(own_command_line()) : options.restart;

    // The identity and the dependencies are read from the very bytes whose signature verified, and
    // the helper gets them, not a path anyone could write to.
    const SealedPackage sealed = FW_TRY(SealedPackage::create(package.bytes()));
    FW_TRY(check_deb_is_release(sealed.path(), package_name, update.version));
    if (options.apt.empty() || ::access(options.apt.c_str(), X_OK) != 0) {
        // dpkg alone would unpack the update before finding a dependency missing.
        FW_TRY(check_dependencies_installed(sealed.path()));
    }
    const std::vector<std::string> command = FW_TRY(install_command(
        options, package_name, update.version, sha256_hex(package.bytes()), ::geteuid() == 0));
    InstallGate gate = FW_TRY(start_detached_install(
        DetachedInstall{command, sealed.fd(), restart, options.failure_record, update.version}));
    gate.keep_until_exit();
    return fw::ok();
}

}  // namespace updater

#endif
