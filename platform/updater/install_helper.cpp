/*
 * Installs one Debian package that arrives on standard input, after checking it against the
 * version and SHA-256 given as arguments. install_helper_main fixes the environment, parses the
 * arguments and calls run_install_helper, which copies the input into a new private folder and
 * hashes it on the way. The hash comparison, the identity check and the package manager follow in
 * that order, and the last two work on the copy, never on the input again. Errors pass upwards as
 * results and become one line of text and an exit status.
 */
#include "updater/install_helper.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "framework/semver.h"
#include "updater/deb_dependencies.h"
#include "updater/deb_identity.h"

namespace updater {

namespace {

constexpr std::string_view COPY_NAME = "update.deb";
constexpr std::string_view USAGE = "usage: install-update VERSION SHA256 < PACKAGE";

std::string errno_text() { return std::strerror(errno); }

// Owns a descriptor and closes it on every return path. A negative value, from a failed open, may
// be held and is not closed.
class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// The work root, made when missing, as a folder of this user's alone (root's, in production).
fw::Result<void> open_work_root(const std::filesystem::path& root) {
    // mkdir makes only the last folder of the path, so its parent must exist. A folder already
    // there is accepted at this point and judged by the checks below.
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        return fw::error("cannot create " + root.string() + ": " + errno_text());
    // O_NOFOLLOW refuses a symbolic link in the last place of the path. The owner and mode are
    // then read and changed through this descriptor, so they concern the folder that was opened
    // even if the path comes to name another.
    const Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) return fw::error("cannot open " + root.string() + ": " + errno_text());
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0)
        return fw::error("cannot read " + root.string() + ": " + errno_text());
    if (info.st_uid != ::geteuid()) return fw::error(root.string() + " belongs to another user");
    // 077 picks out the rights of group and others: 0755 leaves 055 and is tightened to 0700,
    // while 0700 leaves 0 and needs no change.
    if ((info.st_mode & 077) != 0 && ::fchmod(folder.get(), 0700) != 0)
        return fw::error("cannot protect " + root.string() + ": " + errno_text());
    return fw::ok();
}

// The copy and its folder, removed when this goes.
class PrivateCopy {
  public:
    explicit PrivateCopy(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;
    // The file goes first because rmdir removes only an empty folder. Anything else left in there
    // would keep the folder in place.
    ~PrivateCopy() {
        ::unlink(file().c_str());
        ::rmdir(m_folder.c_str());
    }
    std::filesystem::path file() const { return m_folder / COPY_NAME; }

  private:
    std::filesystem::path m_folder;
};

// Copies at most `limit` bytes from `from` into the new file `to`, hashing what it writes.
fw::Result<std::string> copy_and_hash(int from, const std::filesystem::path& to,
                                      std::size_t limit) {
    // O_EXCL makes the open fail when the name already exists, so the copy is always a file made
    // by this call.
    const Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) return fw::error("cannot write " + to.string() + ": " + errno_text());
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    unsigned char buffer[1 << 16];
    // `total` is at most `limit` whenever a read starts, so the subtraction cannot wrap. With a
    // limit of 10 the first read asks for 11 bytes: getting 11 is an error, while after 10 the
    // next read asks for one more and accepts the package if it finds the end.
    std::size_t total = 0;
    while (true) {
        // One byte past the limit tells a package that is too large.
        const ssize_t got = ::read(from, buffer, std::min(sizeof buffer, limit - total + 1));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fw::error("cannot read the package: " + errno_text());
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
        if (total > limit)
            return fw::error("the package handed over is larger than " + std::to_string(limit) +
                             " bytes");
        crypto_hash_sha256_update(&state, buffer, static_cast<unsigned long long>(got));
        // write may take fewer bytes than asked, so the rest is offered again until the whole
        // block is out. The hash was fed from the same buffer, so it covers the bytes that go to
        // the file.
        for (ssize_t written = 0; written < got;) {
            const ssize_t n =
                ::write(out.get(), buffer + written, static_cast<std::size_t>(got - written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fw::error("cannot write " + to.string() + ": " + errno_text());
            written += n;
        }
    }
    // Forces the data to the disk, so a write error that shows up late is reported here, before
    // the package is used.
    if (::fsync(out.get()) != 0)
        return fw::error("cannot write " + to.string() + ": " + errno_text());
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    // sodium_bin2hex also writes a terminating zero, hence 65 characters for a 32-byte digest;
    // pop_back then drops the zero and leaves 64 digits.
    std::string hex(2 * sizeof digest + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest, sizeof digest);
    hex.pop_back();
    return hex;
}

// Runs the package manager with the fixed environment and no input; true when it succeeded.
bool run_package_manager(const std::vector<std::string>& command) {
    // Built before the fork, so the child has only system calls left to make. The pointers lead
    // into `command`, and execve needs the null at the end.
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The child would otherwise inherit the helper's own standard input, which is the package
        // stream.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        ::execve(argv[0], argv.data(), const_cast<char* const*>(FIXED_ENVIRONMENT));
        ::_exit(127);
    }
    int status = 0;
    pid_t waited;
    // A signal can interrupt the wait while the child still runs, so it is repeated. Returning
    // early would let the copy be deleted under the package manager.
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    // Death by a signal counts as failure, and so does status 127, with which the child ends when
    // the program cannot be started.
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::filesystem::path install_helper_path(std::string_view package_name) {
    // The name "demo" gives /usr/lib/demo/install-update. The name must not begin with a slash,
    // because joining an absolute path would replace "/usr/lib".
    return std::filesystem::path("/usr/lib") / package_name / "install-update";
}

// Gives the same form as copy_and_hash, 64 lower-case digits, so that the two can be compared as
// text.
std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    std::string hex(2 * sizeof digest + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest, sizeof digest);
    hex.pop_back();
    return hex;
}

fw::Result<InstallHelperRequest> parse_install_helper_arguments(
    std::span<const std::string> arguments) {
    if (arguments.size() != 2) return fw::error(std::string(USAGE));
    const std::string& version = arguments[0];
    const std::string& sha256 = arguments[1];
    // Parsing only tests the text; the request carries the version as it was written, not a
    // normalised form.
    if (!fw::SemVer::parse(version))
        return fw::error(std::string(USAGE) + ": the version is not a version");
    // Upper-case digits are refused because the hash is later compared as plain text with a
    // lower-case one and could not match.
    const bool hex = sha256.size() == 2 * crypto_hash_sha256_BYTES &&
                     sha256.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!hex) return fw::error(std::string(USAGE) + ": SHA256 is 64 lower-case hex digits");
    return InstallHelperRequest{version, sha256};
}

fw::Result<void> run_install_helper(const InstallHelperSettings& settings,
                                    const InstallHelperRequest& request, int package_fd) {
    FW_TRY(open_work_root(settings.work_root));
    // mkdtemp replaces the six X characters in place, so the template has to be a writable string.
    // The folder it makes is open to this user only.
    std::string folder_template = (settings.work_root / "install-XXXXXX").string();
    if (::mkdtemp(folder_template.data()) == nullptr)
        return fw::error("cannot create a folder under " + settings.work_root.string() + ": " +
                         errno_text());
    // Declared before the copying starts, so a partial copy is removed too when a later step
    // fails. On success it goes only after the package manager has ended.
    const PrivateCopy copy{std::filesystem::path(folder_template)};

    const std::string hash =
        FW_TRY(copy_and_hash(package_fd, copy.file(), settings.max_package_bytes));
    // Compared before anything reads the copy as a package, so the checks below never see bytes
    // other than those the caller named.
    if (hash != request.sha256)
        return fw::error(
            "the package handed over is not the one that was checked (its SHA-256 is " + hash +
            ", expected " + request.sha256 + ")");
    FW_TRY(check_deb_is_release(copy.file(), settings.package_name, request.version));

    std::vector<std::string> command;
    // An empty apt path, or one that cannot be executed, selects dpkg instead. Both commands put
    // "--" before the file so that it cannot be read as an option.
    if (!settings.apt.empty() && ::access(settings.apt.c_str(), X_OK) == 0) {
        // The copy's path is absolute, so apt-get reads it as a package file, not a package name.
        command = {settings.apt, "install", "-y", "-q", "--no-remove", "--", copy.file().string()};
    } else {
        // dpkg alone would unpack the update before finding a dependency missing.
        FW_TRY(check_dependencies_installed(copy.file()));
        // The configured options stand between the program and "-i", ahead of the "--" that ends
        // option parsing.
        command.push_back(settings.dpkg);
        command.insert(command.end(), settings.dpkg_options.begin(), settings.dpkg_options.end());
        command.insert(command.end(), {"-i", "--", copy.file().string()});
    }
    if (!run_package_manager(command))
        return fw::error("the package manager did not install " + request.version);
    return fw::ok();
}

int install_helper_main(const InstallHelperSettings& settings,
                        std::span<const std::string> arguments) {
    // Whatever started it, the helper and everything it runs see only the fixed environment, and
    // what it makes is root's alone.
    ::clearenv();
    // putenv stores the pointer itself instead of a copy, so these strings must last as long as
    // the process.
    for (const char* const* variable = FIXED_ENVIRONMENT; *variable != nullptr; ++variable)
        ::putenv(const_cast<char*>(*variable));
    ::umask(077);
    const auto fail = [](const std::string& text, int status) {
        const std::string line = "vara-update: install-update: " + text + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return status;
    };
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0) return fail("libsodium cannot start", 1);
    const fw::Result<InstallHelperRequest> request = parse_install_helper_arguments(arguments);
    // Status 2 marks wrong arguments, 1 marks any later failure or a libsodium that did not start,
    // and 0 means installed.
    if (!request) return fail(request.error(), 2);
    const fw::Result<void> installed = run_install_helper(settings, *request, STDIN_FILENO);
    if (!installed) return fail(installed.error(), 1);
    return 0;
}

}  // namespace updater
