#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "result.h"

namespace fw {

// Owns a file descriptor and closes it.
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    void reset(int fd = -1);

  private:
    int m_fd;
};

// What a later launch hands to the process that holds the profile.
struct Launch {
    // The later launch's arguments for the holder to act on (a link to open).
    std::vector<std::string> arguments;
    // The desktop's token for raising a window on behalf of the launch; empty when it gave none.
    std::string activation_token;
};

// One running process per profile. The first process to start holds a lock on a file in the profile
// folder and listens on a local socket beside it. A later one finds the lock taken, knocks on that
// socket, hands over its Launch and ends once the holder has answered; the holder brings its window
// forward and acts on the launch. The lock goes
// with the process, however it ends; a socket file left behind is replaced by the next holder.
class ProfileLock {
  public:
    // Readable while a later launch waits for an answer.
    int socket_fd() const { return m_socket.get(); }
    // Answers every launch that waits, calling `on_launch` with what it handed over before each
    // answer. Blocks only while a waiting launch is still sending (at most a second). A knock from
    // another user is turned away unanswered.
    void answer_launches(const std::function<void(const Launch&)>& on_launch);

  private:
    friend struct ProfileClaim;
    ProfileLock(UniqueFd lock, UniqueFd socket)
        : m_lock(std::move(lock)), m_socket(std::move(socket)) {}

    UniqueFd m_lock;
    UniqueFd m_socket;
};

// What claiming a profile found.
struct ProfileClaim {
    // This process holds the profile; nothing when it handed over to the process that does, or when
    // the profile cannot be written.
    std::optional<ProfileLock> lock;
    // Why the profile cannot be written (a read-only file system, no write permission): nothing
    // there can be kept or spoiled, so the process runs without a lock and without a hand-over.
    std::optional<std::string> unwritable;

    // Takes the profile folder `dir` (created when missing) for this process. When another process
    // holds it, hands `launch` to that one and ends the claim once it has answered. Fails when the
    // folder cannot be used otherwise or the holder does not answer within `patience`.
    static Result<ProfileClaim> claim(const std::filesystem::path& dir,
                                      std::chrono::milliseconds patience,
                                      const Launch& launch = {});
};

}  // namespace fw
