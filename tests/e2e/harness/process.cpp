/*
 * Starts child processes with posix_spawn, collects their exit status, ends them, and builds
 * command, file and /proc helpers on top of that. Process::spawn and run_command both go through
 * spawn_raw, which makes each child the leader of its own process group, so terminate can signal
 * the whole group through the negative pid. The decoded status is stored once in m_status by reap,
 * and running, wait_for_exit and terminate share it, so waitpid is not asked again after the child
 * has been collected.
 */
#include "harness/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

// Used for error texts: the parts are not quoted, so an argument with a space in it looks like
// two.
std::string join(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += ' ';
        text += part;
    }
    return text;
}

// Maps a waitpid status to one number as a shell does: exit(3) gives 3, and death by SIGKILL (9)
// gives 128 + 9 = 137. A status that is neither gives -1.
int decode_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// Owns the file actions and attributes of one posix_spawn call.
class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

// The pointers refer to the strings' own buffers, so `strings` must stay alive and unchanged until
// the spawn call has returned. The null pointer at the end is the terminator that argv and envp
// arrays need.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const auto& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Starts a process in a new process group with fds 0-2 (and 3) as given and every other fd closed.
fw::Result<pid_t> spawn_raw(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env, int out_fd, int err_fd,
                            std::optional<int> pass_fd) {
    if (argv.empty()) return fw::error("cannot start a process without a command");
    SpawnSetup setup;
    // The child carries out the file actions in the order they are added here.
    posix_spawn_file_actions_addopen(&setup.m_actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 leaves close-on-exec off on the copy, so the streams survive the exec although the
    // callers open their descriptors with O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&setup.m_actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&setup.m_actions, err_fd, 2);
    int first_closed = 3;
    if (pass_fd) {
        posix_spawn_file_actions_adddup2(&setup.m_actions, *pass_fd, 3);
        first_closed = 4;
    }
    // Has to come after the dup2 actions, because the descriptors they copy from are normally
    // among those closed here.
    posix_spawn_file_actions_addclosefrom_np(&setup.m_actions, first_closed);
    // Each attribute set below takes effect only because its flag is named here.
    posix_spawnattr_setflags(&setup.m_attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                      POSIX_SPAWN_SETSIGDEF);
    // Group 0 means a new group whose id is the child's pid; terminate depends on that when it
    // signals -m_pid.
    posix_spawnattr_setpgroup(&setup.m_attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    // An empty mask and default handlers for all signals keep the child from inheriting blocked or
    // ignored signals, such as a SIGTERM that terminate counts on.
    posix_spawnattr_setsigmask(&setup.m_attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&setup.m_attributes, &signals);

    auto args = c_strings(argv);
    auto environment = c_strings(env);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0].c_str(), &setup.m_actions, &setup.m_attributes,
                                args.data(), environment.data());
    // posix_spawnp returns the error number itself, so the text comes from rc and not from errno.
    if (rc != 0) return fw::error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

// Owns one descriptor and closes it when it goes out of scope; a negative value means there is
// none.
class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd;
};

// Yields a descriptor that the caller must close. An existing file is emptied, and an empty path
// stands for /dev/null.
fw::Result<int> open_output(const std::filesystem::path& path) {
    const char* name = path.empty() ? "/dev/null" : path.c_str();
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fw::error("cannot open " + std::string(name) + ": " + std::strerror(errno));
    return fd;
}

}  // namespace

void poll_pause() { std::this_thread::sleep_for(25ms); }

// Reads to the end of the stream instead of asking for the size first, so it also works for /proc
// files, which report a size of 0.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fw::Result<void> write_file(const std::filesystem::path& path, std::string_view content) {
    std::error_code ec;
    // The error code is not looked at: when the folder cannot be made, opening the file fails and
    // the stream check below reports it.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so a late write error, such as a full disk, is seen by the check
    // that follows.
    out.close();
    if (!out) return fw::error("cannot write " + path.string());
    return fw::ok();
}

fw::Result<Process> Process::spawn(const SpawnOptions& options) {
    // These are the parent's copies, closed on return; the child keeps its own.
    Fd out(FW_TRY(open_output(options.stdout_path)));
    Fd err(FW_TRY(open_output(options.stderr_path)));
    Process process;
    process.m_pid =
        FW_TRY(spawn_raw(options.argv, options.env, out.get(), err.get(), options.pass_fd));
    return process;
}

// The source is left with pid -1, which makes its destructor's terminate do nothing.
Process::Process(Process&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_status(other.m_status) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended first, since its pid is about to be overwritten.
        terminate();
        m_pid = std::exchange(other.m_pid, -1);
        m_status = other.m_status;
    }
    return *this;
}

Process::~Process() { terminate(); }

// True when there is nothing left to wait for. With WNOHANG it returns at once, false while the
// child runs; with flags 0 it blocks until the child ends.
bool Process::reap(int flags) {
    if (m_pid < 0 || m_status) return true;
    int raw = 0;
    const pid_t rc = ::waitpid(m_pid, &raw, flags);
    if (rc == m_pid) {
        m_status = decode_status(raw);
        return true;
    }
    // ECHILD means the child has been collected elsewhere, so its real status is lost and -1
    // stands in for it.
    if (rc < 0 && errno == ECHILD) {
        m_status = -1;
        return true;
    }
    return false;
}

bool Process::running() { return !reap(WNOHANG); }

std::optional<int> Process::wait_for_exit(std::chrono::milliseconds timeout) {
    // wait_until tests the condition before the deadline, so a timeout of 0 still checks once.
    wait_until([&] { return reap(WNOHANG); }, timeout);
    return m_status;
}

void Process::terminate(std::chrono::milliseconds grace) {
    // Without a child m_pid is -1, and -m_pid would be 1, the pid of init.
    if (m_pid < 0) return;
    if (!reap(WNOHANG)) {
        ::kill(-m_pid, SIGTERM);
        if (!wait_for_exit(grace)) {
            ::kill(-m_pid, SIGKILL);
            // SIGKILL cannot be caught or ignored, so this wait has no time limit.
            reap(0);
        }
    }
    // Whatever else the group started and left behind goes too.
    ::kill(-m_pid, SIGKILL);
}

fw::Result<CommandOutput> run_command(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& env,
                                      std::chrono::milliseconds timeout) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        return fw::error(std::string("cannot make a pipe: ") + std::strerror(errno));
    Fd out_read(out_pipe[0]), out_write(out_pipe[1]), err_read(err_pipe[0]), err_write(err_pipe[1]);

    Process process;
    // From here each early return destroys `process`, which terminates the command's group; this
    // is how a command that runs too long gets killed.
    process.m_pid = FW_TRY(spawn_raw(argv, env, out_write.get(), err_write.get(), std::nullopt));
    // The parent's write ends must be closed, or the reads below would never reach end of file.
    out_write.reset();
    err_write.reset();

    CommandOutput output;
    const auto deadline = Clock::now() + timeout;
    // Both pipes are polled together, so a command that fills one of them is not stuck while the
    // other is being read.
    pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
    int open_streams = 2;
    while (open_streams > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return fw::error("command did not end in time: " + join(argv));
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return fw::error(std::string("poll failed: ") + std::strerror(errno));
        for (int i = 0; i < 2; ++i) {
            // poll skips entries with a negative fd. A hang-up counts as readable because a closed
            // pipe may report POLLHUP without POLLIN.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? output.out : output.err).append(buffer, static_cast<size_t>(n));
            } else {
                // End of file or a read error: this stream is finished, and the loop ends when
                // both are.
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    // A command can close its streams before it exits, so what remains of the same deadline is
    // spent waiting for the exit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto status = process.wait_for_exit(std::max(left, std::chrono::milliseconds(0)));
    if (!status) return fw::error("command did not end in time: " + join(argv));
    output.status = *status;
    return output;
}

fw::Result<std::string> check_command(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& env,
                                      std::chrono::milliseconds timeout) {
    auto output = FW_TRY(run_command(argv, env, timeout));
    if (output.status != 0)
        return fw::error(join(argv) + " ended with status " + std::to_string(output.status) + ": " +
                         output.err);
    return std::move(output.out);
}

namespace {

// The parent of a process, from /proc; 0 when it is gone.
pid_t parent_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("PPid:")) return pid_t(std::stol(line.substr(5)));
    return 0;
}

}  // namespace

std::vector<pid_t> engine_processes_of(pid_t ancestor, const std::string& name) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string number = entry.path().filename();
        if (number.find_first_not_of("0123456789") != std::string::npos) continue;
        // comm ends with a newline, and the name is cut to the 15 characters the kernel keeps
        // before the two are compared.
        if (read_file(entry.path() / "comm") != name.substr(0, 15) + "\n") continue;
        const pid_t pid = pid_t(std::stol(number));
        // Climbs parent by parent until it meets the ancestor or reaches pid 1 or a vanished
        // process (0). The climb starts at the parent, so the ancestor itself is not reported.
        for (pid_t p = parent_of(pid); p > 1; p = parent_of(p))
            if (p == ancestor) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

std::vector<pid_t> web_processes_of(pid_t ancestor) {
    return engine_processes_of(ancestor, "WebKitWebProcess");
}

std::string thread_stacks(pid_t pid) {
    // -nx skips gdb's start-up files, and "bt 40" limits each thread to its 40 innermost frames.
    const auto output = run_command(
        {"gdb", "-batch", "-nx", "-p", std::to_string(pid), "-ex", "thread apply all bt 40"},
        {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, 60s);
    if (!output.ok()) return "no stacks: " + output.error();
    // Only the threads' headings and frames: gdb also reports every library it reads.
    std::string stacks;
    std::istringstream lines(output->out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("Thread ") || line.starts_with("#")) stacks += line + "\n";
    if (stacks.empty())
        return "no stacks (gdb status " + std::to_string(output->status) + "): " + output->err;
    return stacks;
}

}  // namespace e2e
