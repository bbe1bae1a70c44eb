#pragma once

// A local https server for tests of the services that fetch over https: a throwaway CA and server
// certificate made with openssl for the run, a cpp-httplib server on 127.0.0.1 with an ephemeral
// port, and a record of every request it received. The server stops and joins on scope exit.

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_certificates.h"
#include "support/test_folder.h"

namespace test_support {

// The certificates of make_test_certificates, for the extra DNS names given, in a test folder of
// their own.
class TestCa {
  public:
    explicit TestCa(const std::vector<std::string>& dns_names = {}) : m_folder("test-ca") {
        if (auto made = make_test_certificates(m_folder.path(), dns_names); !made)
            throw std::runtime_error(made.error());
    }
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // One CA per test process is enough; making it costs a few openssl runs.
    static const TestCa& shared() {
        static TestCa ca;
        return ca;
    }

    std::string ca_file() const { return (m_folder.path() / "ca.pem").string(); }
    std::string cert_file() const { return (m_folder.path() / "server.pem").string(); }
    std::string key_file() const { return (m_folder.path() / "server.key").string(); }

  private:
    TestFolder m_folder;
};

// What the server saw of one request.
struct SeenRequest {
    std::string method;
    std::string target;  // path and query exactly as sent, before any decoding
    httplib::Headers headers;

    std::string header(const std::string& name) const {
        auto it = headers.find(name);  // httplib compares header names without regard to case
        return it == headers.end() ? std::string() : it->second;
    }
};

class HttpsTestServer {
  public:
    explicit HttpsTestServer(const TestCa& ca = TestCa::shared())
        : m_server(ca.cert_file().c_str(), ca.key_file().c_str()) {
        if (!m_server.is_valid())
            throw std::runtime_error("the test server could not load its certificate");
        m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back({req.method, req.target, req.headers});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0) throw std::runtime_error("the test server could not bind");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() before the server runs is lost, and the destructor would wait for it forever.
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~HttpsTestServer() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stopped.notify_all();
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // Routes are added here before or while the server runs.
    httplib::Server& server() { return m_server; }
    int port() const { return m_port; }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(m_port) + path;
    }

    std::vector<SeenRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& r : requests()) out.push_back(r.target);
        return out;
    }

    // Serves a fixed answer at `path`.
    void serve(const std::string& path, int status, std::string body = {},
               std::string content_type = "application/json") {
        m_server.Get(path, [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            if (!body.empty() || status != 204) res.set_content(body, content_type.c_str());
        });
    }

    // For handlers that must hang: returns once the server is being stopped.
    void wait_until_stopping() {
        std::unique_lock lock(m_mutex);
        m_stopped.wait(lock, [this] { return m_stopping; });
    }
    bool stopping() const {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    }

  private:
    httplib::SSLServer m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::vector<SeenRequest> m_requests;
};

// A listening TCP socket on 127.0.0.1 that never accepts or answers: clients connect and then wait
// for a TLS handshake that never comes.
class SilentListener {
  public:
    SilentListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("the silent listener could not bind");
        m_port = ntohs(addr.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(m_port) + path;
    }

  private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace test_support
