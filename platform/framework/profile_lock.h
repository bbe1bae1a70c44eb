#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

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

// One running process per profile. The first process to start holds a lock on a file in the profile
// folder and listens on a local socket beside it. A later one finds the lock taken, knocks on that
// socket and ends once the holder has answered; the holder brings its window forward. The lock goes
// with the process, however it ends; a socket file left behind is replaced by the next holder.
class ProfileLock {
public:
    // Readable while a later launch waits for an answer.
    int socket_fd() const { return m_socket.get(); }
    // Answers every launch that waits, calling `on_launch` before each answer. Never blocks. A knock
    // from another user is turned away unanswered.
    void answer_launches(const std::function<void()>& on_launch);

private:
    friend struct ProfileClaim;
    ProfileLock(UniqueFd lock, UniqueFd socket) : m_lock(std::move(lock)), m_socket(std::move(socket)) {}

    UniqueFd m_lock;
    UniqueFd m_socket;
};

// What claiming a profile found.
struct ProfileClaim {
    // This process holds the profile; nothing when it handed over to the process that does.
    std::optional<ProfileLock> lock;

    // Takes the profile folder `dir` (created when missing) for this process. When another process
    // holds it, asks that one to bring its window forward and hands over once it has answered. Fails
    // when the folder cannot be used or the holder does not answer within `patience`.
    static Result<ProfileClaim> claim(const std::filesystem::path& dir, std::chrono::milliseconds patience);
};

}  // namespace fw
