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

#include "json.h"

namespace fw {

namespace {

constexpr std::string_view LOCK_FILE = "instance.lock";
constexpr std::string_view SOCKET_FILE = "instance.socket";
constexpr char ANSWER = '1';
constexpr std::chrono::milliseconds RETRY_INTERVAL{50};
// A launch hands over a few short texts; more is not read.
constexpr std::size_t MAX_LAUNCH_MESSAGE = 64 * 1024;
// How long the holder waits for a launch that has knocked to finish sending.
constexpr std::chrono::seconds SEND_PATIENCE{1};

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// Whether an error number says that the file system or its permissions refuse any writing.
bool refuses_writing(int number) { return number == EROFS || number == EACCES || number == EPERM; }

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
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) return error(failure("cannot make a local socket"));
    const auto bind = [&](const sockaddr* address, socklen_t size) {
        return ::bind(socket.get(), address, size);
    };
    if (at_socket_path(path, bind) != 0 || ::listen(socket.get(), 8) != 0)
        return error(failure("cannot listen on " + path.string()));
    return socket;
}

void set_receive_timeout(int fd, std::chrono::steady_clock::duration patience) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(patience).count();
    const timeval timeout{static_cast<time_t>(micros / 1'000'000),
                          static_cast<suseconds_t>(micros % 1'000'000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

std::string launch_message(const Launch& launch) {
    return Json{{"arguments", launch.arguments}, {"activation_token", launch.activation_token}}
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}

// What a launch sent, up to the end of its sending. Anything unreadable counts as a launch that
// asks for nothing but the window.
Launch read_launch(int peer) {
    const int flags = ::fcntl(peer, F_GETFL);
    if (flags < 0 || ::fcntl(peer, F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
    set_receive_timeout(peer, SEND_PATIENCE);
    std::string text;
    char buffer[4096];
    while (text.size() <= MAX_LAUNCH_MESSAGE) {
        const ssize_t received = ::recv(peer, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0) return {};
        if (received == 0) break;
        text.append(buffer, static_cast<std::size_t>(received));
    }
    const Json message = Json::parse(text, nullptr, false);
    Launch launch;
    if (!message.is_object()) return launch;
    if (const auto arguments = message.find("arguments");
        arguments != message.end() && arguments->is_array())
        for (const Json& argument : *arguments)
            if (argument.is_string()) launch.arguments.push_back(argument.get<std::string>());
    if (const auto token = message.find("activation_token");
        token != message.end() && token->is_string())
        launch.activation_token = token->get<std::string>();
    return launch;
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Whether the process listening at `path` took `message` and answered within `patience`.
bool knock(const std::filesystem::path& path, std::chrono::steady_clock::duration patience,
           std::string_view message) {
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return false;
    const auto connect = [&](const sockaddr* address, socklen_t size) {
        return ::connect(socket.get(), address, size);
    };
    if (at_socket_path(path, connect) != 0) return false;
    if (!send_all(socket.get(), message) || ::shutdown(socket.get(), SHUT_WR) != 0) return false;
    set_receive_timeout(socket.get(), patience);
    char answer = 0;
    ssize_t received = 0;
    do {
        received = ::recv(socket.get(), &answer, 1, 0);
    } while (received < 0 && errno == EINTR);
    return received == 1 && answer == ANSWER;
}

}  // namespace

void UniqueFd::reset(int fd) {
    // In a self-move the descriptor has already been swapped for -1, so nothing is closed here and
    // it is simply put back.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

void ProfileLock::answer_launches(const std::function<void(const Launch&)>& on_launch) {
    while (true) {
        UniqueFd peer(::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (peer.get() < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // none waits
        }
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
            credentials.uid != ::geteuid())
            continue;
        on_launch(read_launch(peer.get()));
        (void)::send(peer.get(), &ANSWER, 1, MSG_NOSIGNAL);
    }
}

Result<ProfileClaim> ProfileClaim::claim(const std::filesystem::path& dir,
                                         std::chrono::milliseconds patience, const Launch& launch) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec && refuses_writing(ec.value())) return ProfileClaim{std::nullopt, ec.message()};
    if (ec) return error("cannot create the profile folder " + dir.string() + ": " + ec.message());
    const std::filesystem::path lock_path = dir / LOCK_FILE;
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0 && refuses_writing(errno))
        return ProfileClaim{std::nullopt, std::strerror(errno)};
    if (lock.get() < 0) return error(failure("cannot open " + lock_path.string()));

    // The holder may still be starting (not listening yet) or ending (not answering any more):
    // knock again until it answers or its lock comes free.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const std::string message = launch_message(launch);
    while (true) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            UniqueFd socket = FW_TRY(listen_at(dir / SOCKET_FILE));
            return ProfileClaim{ProfileLock(std::move(lock), std::move(socket)), std::nullopt};
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return error(failure("cannot lock " + lock_path.string()));
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return error("the profile " + dir.string() +
                         " is in use by another process, which does not answer");
        if (knock(dir / SOCKET_FILE, left, message))
            return ProfileClaim{std::nullopt, std::nullopt};
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(RETRY_INTERVAL, left));
    }
}

}  // namespace fw
