#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/result.h"

namespace e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How a child process is started. Its standard input is /dev/null; its output streams go to the
// named files (or to /dev/null when a path is empty). An inherited descriptor, if any, is handed on
// as fd 3.
struct SpawnOptions {
    std::vector<std::string> argv;
    std::vector<std::string> env;  // "NAME=value" entries; the child sees exactly these
    std::filesystem::path stdout_path;
    std::filesystem::path stderr_path;
    std::optional<int> pass_fd;
};

// What a finished helper command printed and its exit status.
struct CommandOutput {
    int status = -1;
    std::string out;
    std::string err;
};

// A child process in a process group of its own. Destroying a Process that still runs terminates
// the whole group (SIGTERM, then SIGKILL when it does not end within a few seconds) and reaps it.
class Process {
  public:
    static fw::Result<Process> spawn(const SpawnOptions& options);

    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t pid() const { return m_pid; }
    bool running();

    // Waits until the process has ended, at most `timeout`. The status is the exit code, or 128
    // plus the signal number when a signal ended it; nothing when it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    std::optional<int> exit_status() const { return m_status; }

    // Sends SIGTERM to the process group, waits up to `grace`, then SIGKILL; reaps the process.
    void terminate(std::chrono::milliseconds grace = 5s);

  private:
    friend fw::Result<CommandOutput> run_command(const std::vector<std::string>&,
                                                 const std::vector<std::string>&,
                                                 std::chrono::milliseconds);
    bool reap(int flags);

    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Runs a short helper command to its end (killed after `timeout`), capturing both output streams.
// Fails only when the command cannot be started or does not end in time.
fw::Result<CommandOutput> run_command(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& env,
                                      std::chrono::milliseconds timeout = 30s);

// Like run_command, but a non-zero exit status is an error whose text holds the command and its
// standard error. Yields the standard output.
fw::Result<std::string> check_command(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& env,
                                      std::chrono::milliseconds timeout = 30s);

// The pause between two polls of a condition (25 ms).
void poll_pause();

// Polls `condition` until it holds or `timeout` has passed; true when it held. The pause between
// polls is short and only paces the polling: the wait ends as soon as the condition holds.
template <class Condition>
bool wait_until(Condition&& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        poll_pause();
    }
}

// The whole content of a file, or an empty string when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Writes a whole file, creating its parent folders. Fails with a text naming the path.
fw::Result<void> write_file(const std::filesystem::path& path, std::string_view content);

// The engine's processes of one kind among the descendants of `ancestor`, by the first 15
// characters of their name, which is all the kernel keeps ("WebKitWebProces", "WebKitNetworkPr"):
// with the engine's sandbox, bubblewrap stands between the program and its engine processes.
std::vector<pid_t> engine_processes_of(pid_t ancestor, const std::string& name);

// The engine's web processes among the descendants of `ancestor`.
std::vector<pid_t> web_processes_of(pid_t ancestor);

// Where each thread of process `pid` is right now: its stack as gdb prints it, or why it could not
// be read. For failures that would otherwise only say that nothing happened.
std::string thread_stacks(pid_t pid);

}  // namespace e2e
