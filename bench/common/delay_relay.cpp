// A TCP relay that puts a network's distance between a program and the sandbox's server: every
// chunk it reads from either side reaches the other side half a round trip later, and a client's
// first bytes wait one more round trip, what a TCP handshake costs on a real line. TLS runs through
// it unchanged, so its handshakes cost what they cost at that distance. Run inside the sandbox's
// network namespace:
//
//   delay_relay LISTEN_PORT TARGET_PORT RTT_MS
//
// Listens on every address at LISTEN_PORT, connects each client to 127.0.0.1:TARGET_PORT and says
// "relaying" on stderr once it accepts connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// One direction of one connection: a reader takes chunks as they come and a writer passes each on
// when it is due, so a chunk in flight never holds the next one back by more than the distance.
class DelayedPipe {
  public:
    DelayedPipe(int from, int to, Clock::duration delay, Clock::time_point not_before)
        : m_from(from), m_to(to), m_delay(delay), m_not_before(not_before) {}

    void read_loop() {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_from, buffer, sizeof buffer);
            const Clock::time_point due = std::max(Clock::now() + m_delay, m_not_before);
            std::lock_guard lock(m_mutex);
            // An empty chunk marks the end of the stream.
            m_chunks.push_back({due, n > 0 ? std::string(buffer, std::size_t(n)) : std::string()});
            m_ready.notify_one();
            if (n <= 0) return;
        }
    }

    void write_loop() {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_chunks.empty(); });
                chunk = std::move(m_chunks.front());
                m_chunks.pop_front();
            }
            std::this_thread::sleep_until(chunk.due);
            if (chunk.data.empty() || !write_all(chunk.data)) {
                // The far side learns of the end; the reader of a side that cannot take more stops.
                ::shutdown(m_to, SHUT_WR);
                if (!chunk.data.empty()) ::shutdown(m_from, SHUT_RD);
                return;
            }
        }
    }

  private:
    struct Chunk {
        Clock::time_point due;
        std::string data;
    };

    bool write_all(const std::string& data) {
        for (std::size_t sent = 0; sent < data.size();) {
            const ssize_t n = ::send(m_to, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += std::size_t(n);
        }
        return true;
    }

    const int m_from;
    const int m_to;
    const Clock::duration m_delay;
    const Clock::time_point m_not_before;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Chunk> m_chunks;
};

// Both sockets of a connection, closed once the last of its four threads is done with them.
struct Connection {
    int client;
    int server;
    ~Connection() {
        ::close(client);
        ::close(server);
    }
};

int connect_target(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

void no_delay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void run_pipe(std::shared_ptr<Connection> connection, std::shared_ptr<DelayedPipe> pipe) {
    std::thread([connection, pipe] { pipe->read_loop(); }).detach();
    std::thread([connection, pipe] { pipe->write_loop(); }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: delay_relay LISTEN_PORT TARGET_PORT RTT_MS\n");
        return 2;
    }
    const int listen_port = std::atoi(argv[1]);
    const int target_port = std::atoi(argv[2]);
    const auto round_trip = std::chrono::milliseconds(std::atoi(argv[3]));

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(listen_port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        std::fprintf(stderr, "delay_relay: cannot listen on port %d: %s\n", listen_port,
                     std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "relaying\n");
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const Clock::time_point accepted = Clock::now();
        const int server = connect_target(target_port);
        if (server < 0) {
            ::close(client);
            continue;
        }
        no_delay(client);
        no_delay(server);
        const auto connection = std::shared_ptr<Connection>(new Connection{client, server});
        const auto half = round_trip / 2;
        run_pipe(connection,
                 std::make_shared<DelayedPipe>(client, server, half, accepted + round_trip + half));
        run_pipe(connection,
                 std::make_shared<DelayedPipe>(server, client, half, Clock::time_point{}));
    }
}
