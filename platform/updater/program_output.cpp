#include "updater/program_output.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace updater {

fw::Result<std::string> program_output(const std::vector<std::string>& arguments,
                                       ProgramEnvironment environment) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return fw::error(std::string("could not run ") + argv[0] + ": " + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    pid_t child = -1;
    const int spawned =
        environment == ProgramEnvironment::Fixed
            ? ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(),
                            const_cast<char* const*>(FIXED_ENVIRONMENT))
            : ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(pipe[0], buffer, sizeof buffer)) != 0) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            output.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(pipe[0]);
    if (spawned != 0)
        return fw::error(std::string("could not run ") + argv[0] + ": " + std::strerror(spawned));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fw::error(std::string(argv[0]) + " failed");
    return output;
}

}  // namespace updater
