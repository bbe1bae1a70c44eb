/*
 * Keeps one process per profile folder through a file lock and lets a later launch reach the
 * holder over a local socket. In claim, the process that gets the lock binds the socket, while
 * another knocks until it is answered, the lock comes free or its patience ends. The holder's
 * answer_launches accepts the waiting peers and sends the byte that knock waits for. The lock
 * decides who may replace the socket file, so it must be taken first.
 */
#include "profile_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace fw {

namespace {

constexpr std::string_view LOCK_FILE = "instance.lock";
constexpr std::string_view SOCKET_FILE = "instance.socket";
constexpr char ANSWER = '1';
constexpr std::chrono::milliseconds RETRY_INTERVAL{50};

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// Calls `call` (bind or connect) with the address of the socket file at `path`. A path longer than
// a socket address holds is reached through a descriptor of its folder.
template <class F>
int at_socket_path(const std::filesystem::path& path, F&& call) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    // Must stay open until the call returns, since the /proc/self/fd path leads through it.
    UniqueFd folder;
    // Equal length counts as too long because the terminating null needs a byte: with Linux's
    // 108-byte sun_path, 107 characters still fit.
    if (text.size() >= sizeof address.sun_path) {
        folder.reset(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0) return -1;
        text = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + path.filename().string();
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return call(reinterpret_cast<const sockaddr*>(&address), socklen_t(sizeof address));
}

Result<UniqueFd> listen_at(const std::filesystem::path& path) {
    // Only the lock's holder binds here, so a file already there is left by a process that ended.
    ::unlink(path.c_str());
    // Non-blocking, so that answer_launches gets an error instead of waiting once the queue is
    // empty.
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) return error(failure("cannot make a local socket"));
    const auto bind = [&](const sockaddr* address, socklen_t size) { return ::bind(socket.get(), address, size); };
    if (at_socket_path(path, bind) != 0 || ::listen(socket.get(), 8) != 0)
        return error(failure("cannot listen on " + path.string()));
    return socket;
}

// Whether the process listening at `path` answered within `patience`.
bool knock(const std::filesystem::path& path, std::chrono::steady_clock::duration patience) {
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return false;
    const auto connect = [&](const sockaddr* address, socklen_t size) {
        return ::connect(socket.get(), address, size);
    };
    // Fails when nothing listens yet or the socket file is a leftover; claim then tries again.
    if (at_socket_path(path, connect) != 0) return false;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(patience).count();
    const timeval timeout{static_cast<time_t>(micros / 1'000'000), static_cast<suseconds_t>(micros % 1'000'000)};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char answer = 0;
    ssize_t received = 0;
    do {
        received = ::recv(socket.get(), &answer, 1, 0);
    } while (received < 0 && errno == EINTR);
    // Zero bytes means the holder closed the connection unanswered, as it does for another user's
    // knock.
    return received == 1 && answer == ANSWER;
}

}  // namespace

void UniqueFd::reset(int fd) {
    // In a self-move the descriptor has already been swapped for -1, so nothing is closed here and
    // it is simply put back.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

void ProfileLock::answer_launches(const std::function<void()>& on_launch) {
    while (true) {
        UniqueFd peer(::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (peer.get() < 0) {
            // These errors concern a single attempt; other launches may still be queued.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // none waits
        }
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
            credentials.uid != ::geteuid())
            continue;
        // The launching process waits while this runs, so a slow callback uses up its patience. It
        // may have gone by the time of the send, where MSG_NOSIGNAL prevents a SIGPIPE.
        on_launch();
        (void)::send(peer.get(), &ANSWER, 1, MSG_NOSIGNAL);
    }
}

Result<ProfileClaim> ProfileClaim::claim(const std::filesystem::path& dir, std::chrono::milliseconds patience) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return error("cannot create the profile folder " + dir.string() + ": " + ec.message());
    const std::filesystem::path lock_path = dir / LOCK_FILE;
    // The lock belongs to the open file, not to the file's existence, so a leftover file does no
    // harm. O_CLOEXEC keeps programs started later from inheriting the descriptor and holding the
    // lock on.
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) return error(failure("cannot open " + lock_path.string()));

    // The holder may still be starting (not listening yet) or ending (not answering any more): knock
    // again until it answers or its lock comes free.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        // Tried before the deadline check, so even zero patience gets one attempt.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            UniqueFd socket = FW_TRY(listen_at(dir / SOCKET_FILE));
            return ProfileClaim{ProfileLock(std::move(lock), std::move(socket))};
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return error(failure("cannot lock " + lock_path.string()));
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return error("the profile " + dir.string() + " is in use by another process, which does not answer");
        if (knock(dir / SOCKET_FILE, left)) return ProfileClaim{std::nullopt};
        // With 20 ms left it sleeps 20, not 50, so the lock gets a last try around the deadline.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(RETRY_INTERVAL, left));
    }
}

}  // namespace fw
