// The https test server of the end-to-end sandbox. It runs inside the sandbox's network namespace
// and answers for every host of the sandbox on 127.0.0.1: https on the given ports, plain http on
// one more. Pages come from a per-test override folder first, then from the fixture tree, by Host
// header: <folder>/<host>/<path>, index.html for a folder. Every request is logged before it is
// answered.
//
//   vara-e2e-server --cert PEM --key PEM --fixtures DIR --control DIR --https-port N...
//   [--http-port N]
//
// The control folder holds requests.log, requests.jsonl, overrides/, holds/ and, once every port is
// bound, the file "ready".
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "harness/process.h"
#include "harness/request_log.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path cert;
    fs::path key;
    fs::path fixtures;
    fs::path control;
    // Each port gets its own server and thread; at least one is required.
    std::vector<int> https_ports;
    // 0 means that no plain http server is started.
    int http_port = 0;
};

// Appends each request to both logs, one line each, flushed at once so tests see it immediately.
class RequestLogger {
  public:
    // Append mode creates the files at startup if needed and keeps lines that are already there.
    explicit RequestLogger(const fs::path& control)
        : m_lines(control / "requests.log", std::ios::app),
          m_json(control / "requests.jsonl", std::ios::app) {}

    void log(const e2e::Request& request) {
        // Requests arrive on the pool threads of several servers. One lock around both writes
        // keeps lines whole and gives the two logs the same order.
        std::lock_guard lock(m_mutex);
        m_lines << request.line() << '\n' << std::flush;
        m_json << request.json_line() << '\n' << std::flush;
    }

  private:
    std::mutex m_mutex;
    std::ofstream m_lines;
    std::ofstream m_json;
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 may become.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "App.Velmora.com:8443" becomes "app.velmora.com", the form used for folder names, hold keys and
// the log. Without a colon, find gives npos and the whole name stays.
std::string host_without_port(const std::string& host_header) {
    std::string host = lower(host_header);
    // An IPv6 literal has colons inside its brackets, so "[::1]:8443" is cut after the bracket and
    // gives "[::1]".
    if (!host.empty() && host.front() == '[') return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
}

std::string content_type(const fs::path& file) {
    static const std::vector<std::pair<std::string, std::string>> TYPES = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".zip", "application/zip"},
        {".deb", "application/vnd.debian.binary-package"},
    };
    const std::string extension = lower(file.extension().string());
    for (const auto& [ext, type] : TYPES)
        if (ext == extension) return type;
    // A file without an extension is taken for a page, and an unknown extension for plain bytes.
    return extension.empty() ? "text/html; charset=utf-8" : "application/octet-stream";
}

// The file that answers `path` under `root`, if any. A folder answers with its index.html; a path
// that tries to leave the root answers with nothing.
std::optional<fs::path> find_file(const fs::path& root, const std::string& path) {
    // relative_path drops the leading slash; with it, root / path would discard root altogether.
    // Normalising then turns "a/../b" into "b".
    const fs::path relative = fs::path(path).relative_path().lexically_normal();
    // After normalising, ".." can only remain at the front, so checking the first element is
    // enough: "/../other/index.html" stays "../other/index.html" and is refused.
    if (!relative.empty() && *relative.begin() == "..") return std::nullopt;
    fs::path candidate = root / relative;
    // The overloads taking an error code report a missing path as false instead of throwing.
    std::error_code ec;
    // "/" gives root/index.html, and "/quiz" gives root/quiz/index.html when quiz is a folder.
    if (path.empty() || path.back() == '/' || fs::is_directory(candidate, ec))
        candidate /= "index.html";
    if (fs::is_regular_file(candidate, ec)) return candidate;
    return std::nullopt;
}

// Reads the companion of a served file, such as index.html.__status beside index.html. Trailing
// line ends are removed so the text can be used as a value; nullopt means that the companion does
// not exist, while an empty one gives an empty string.
std::optional<std::string> sidecar(const fs::path& file, const char* suffix) {
    const fs::path path = file.string() + suffix;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::string text = e2e::read_file(path);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Lets a page of one sandbox host call another with fetch: the browser checks these headers on the
// preflight answer and on the response itself.
void allow_any_origin(httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "*");
}

// Says how much of the body goes out: all of it, the first half before the connection drops, or
// the first half with the rest held back.
enum class PartialBody { No, Truncated, HeldRest };

// One handler serves all ports and their threads at once. It keeps no state of its own beyond
// references, so the options and the logger must outlive it.
class Handler {
  public:
    Handler(const Options& options, RequestLogger& logger) : m_options(options), m_logger(logger) {}

    void handle(const std::string& scheme, int port, const httplib::Request& req,
                httplib::Response& res) {
        e2e::Request logged;
        logged.method = req.method;
        logged.scheme = scheme;
        logged.host = host_without_port(req.get_header_value("Host"));
        logged.port = port;
        logged.target = req.target;
        // Names are lower-cased so lookups need not care how a client spells them. When a header
        // is repeated, one value remains.
        for (const auto& [name, value] : req.headers) logged.headers[lower(name)] = value;
        logged.body = req.body;
        // Logging comes before any hold or delay, so a test can wait for the request and then act
        // while its answer is still pending.
        m_logger.log(logged);

        const std::string& host = logged.host;
        // The hold goes by host and path without the query. It applies to every method and also to
        // the special routes below.
        wait_while_held(host, req.path);
        // The delay starts only after a hold has been released, so the two add up.
        if (req.has_param("__delay_ms"))
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::stoi(req.get_param_value("__delay_ms"))));

        // Preflights are answered ahead of the routes, so OPTIONS gets 204 on any path, even one
        // without a file.
        if (req.method == "OPTIONS") {
            allow_any_origin(res);
            res.status = 204;
            return;
        }
        if (req.path == "/__report") {
            allow_any_origin(res);
            res.status = 204;
            return;
        }
        if (req.path == "/__redirect") {
            res.status = req.has_param("status") ? std::stoi(req.get_param_value("status")) : 302;
            // The parameter is already decoded here, so an encoded target arrives in Location as a
            // plain URL.
            res.set_header("Location", req.get_param_value("to"));
            return;
        }
        // Only the presence of the parameter counts, not its value, and __truncate wins if both
        // are given.
        const PartialBody partial = req.has_param("__truncate")    ? PartialBody::Truncated
                                    : req.has_param("__hold_rest") ? PartialBody::HeldRest
                                                                   : PartialBody::No;
        serve_file(host, req.path, res, partial);
    }

  private:
    void wait_while_held(const std::string& host, const std::string& path) {
        // A hold is simply a file in the holds folder: while it exists the answer waits, and
        // deleting it releases the answer.
        const fs::path hold = m_options.control / "holds" / e2e::hold_key(host, path);
        std::error_code ec;
        // After five minutes the answer goes out even if the hold is still there, so a forgotten
        // hold cannot block a pool thread forever.
        e2e::wait_until([&] { return !fs::exists(hold, ec); }, std::chrono::minutes(5));
    }

    void serve_file(const std::string& host, const std::string& path, httplib::Response& res,
                    PartialBody partial) {
        // Both trees are searched for each request, so overrides can come and go while the server
        // runs. A path without an override falls back to its fixture.
        auto file = find_file(m_options.control / "overrides" / host, path);
        if (!file) file = find_file(m_options.fixtures / host, path);
        if (!file) {
            res.status = 404;
            res.set_content("no fixture for " + host + path + "\n", "text/plain");
            return;
        }
        res.status = 200;
        if (auto status = sidecar(*file, ".__status")) res.status = std::stoi(*status);
        if (auto headers = sidecar(*file, ".__headers")) {
            std::istringstream lines(*headers);
            std::string line;
            while (std::getline(lines, line)) {
                const auto colon = line.find(':');
                // Lines without a colon are skipped. "X-Feed: test" is split into "X-Feed" and
                // "test", with the spaces after the colon dropped.
                if (colon == std::string::npos) continue;
                const auto value_start = line.find_first_not_of(' ', colon + 1);
                res.set_header(line.substr(0, colon),
                               value_start == std::string::npos ? "" : line.substr(value_start));
            }
        }
        // These statuses carry no body. Returning only now keeps the headers set above.
        if (res.status == 204 || res.status == 304) return;
        const std::string type = sidecar(*file, ".__type").value_or(content_type(*file));
        if (partial != PartialBody::No) {
            send_in_halves(host, path, e2e::read_file(*file), type, partial, res);
            return;
        }
        res.set_content(e2e::read_file(*file), type);
    }

    // Announces the whole length but sends the first half only; then either the rest once the hold
    // on <path>/rest is released, or nothing more: the connection drops.
    void send_in_halves(const std::string& host, const std::string& path, std::string body,
                        const std::string& type, PartialBody partial, httplib::Response& res) {
        // httplib calls the provider after this method has returned, so the body is owned by a
        // shared pointer and the host and path are captured by value.
        auto shared = std::make_shared<std::string>(std::move(body));
        res.set_content_provider(
            shared->size(), type,
            [this, shared, host, path, partial](size_t offset, size_t, httplib::DataSink& sink) {
                // The offset is the number of bytes already sent. With 101 bytes, half is 50: the
                // first call, at offset 0, writes 50, and the next, at offset 50, writes the other
                // 51.
                const size_t half = shared->size() / 2;
                if (offset < half) {
                    sink.write(shared->data(), half);
                    return true;
                }
                // Returning false makes httplib abandon the response, so the client has been
                // promised the full length but receives only half.
                if (partial == PartialBody::Truncated) return false;
                // The second half has its own hold key, separate from the page's. If no such hold
                // exists, the rest follows at once.
                wait_while_held(host, path + "/rest");
                sink.write(shared->data() + offset, shared->size() - offset);
                return true;
            });
    }

    const Options& m_options;
    RequestLogger& m_logger;
};

// The lambda keeps a reference to the handler, which must therefore outlive the server; scheme and
// port are copied, so each server logs its own.
void configure(httplib::Server& server, Handler& handler, const std::string& scheme, int port) {
    // A held, delayed or kept-alive connection occupies a pool thread the whole time, so the pool
    // needs room for other requests to be answered meanwhile.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_keep_alive_timeout(30);
    // 300 seconds equals the longest hold.
    server.set_read_timeout(300, 0);
    server.set_write_timeout(300, 0);
    // Handlers of the routing table run after the request body has been read, so the log has it.
    auto handle = [&handler, scheme, port](const httplib::Request& req, httplib::Response& res) {
        handler.handle(scheme, port, req, res);
    };
    // Every path goes to the one handler, which does the routing itself.
    const char* const ANY = ".*";
    server.Get(ANY, handle);
    server.Post(ANY, handle);
    server.Put(ANY, handle);
    server.Patch(ANY, handle);
    server.Delete(ANY, handle);
    server.Options(ANY, handle);
}

bool parse_options(int argc, char** argv, Options& options) {
    // Options are read as name and value pairs, so the index moves by two.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--cert")
            options.cert = value;
        else if (name == "--key")
            options.key = value;
        else if (name == "--fixtures")
            options.fixtures = value;
        else if (name == "--control")
            options.control = value;
        else if (name == "--https-port")
            options.https_ports.push_back(std::stoi(value));
        else if (name == "--http-port")
            options.http_port = std::stoi(value);
        else
            return false;
    }
    // argc counts the program name, so complete pairs make it odd; a last option without a value
    // makes it even and is refused. The fixture folder may be left out.
    return argc % 2 == 1 && !options.cert.empty() && !options.key.empty() &&
           !options.control.empty() && !options.https_ports.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::cerr << "usage: vara-e2e-server --cert PEM --key PEM --fixtures DIR --control DIR "
                     "--https-port N [--https-port N]... [--http-port N]\n";
        return 2;
    }
    std::error_code ec;
    // Both folders are created before the ready file, so a test that has seen it can write
    // overrides and holds straight away.
    fs::create_directories(options.control / "overrides", ec);
    fs::create_directories(options.control / "holds", ec);

    // The logger and handler are declared before the servers, so they are destroyed after the
    // servers that refer to them.
    RequestLogger logger(options.control);
    Handler handler(options, logger);
    std::vector<std::pair<std::unique_ptr<httplib::Server>, int>> servers;
    for (int port : options.https_ports) {
        auto server =
            std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
        if (!server->is_valid()) {
            std::cerr << "vara-e2e-server: cannot load the certificate or key\n";
            return 1;
        }
        configure(*server, handler, "https", port);
        servers.emplace_back(std::move(server), port);
    }
    if (options.http_port) {
        auto server = std::make_unique<httplib::Server>();
        configure(*server, handler, "http", options.http_port);
        servers.emplace_back(std::move(server), options.http_port);
    }
    // All ports are bound before readiness is announced. httplib also starts listening on the
    // socket here, so early connections queue until a thread accepts them.
    for (auto& [server, port] : servers) {
        if (!server->bind_to_port("127.0.0.1", port)) {
            std::cerr << "vara-e2e-server: cannot listen on 127.0.0.1:" << port << "\n";
            return 1;
        }
    }
    if (!e2e::write_file(options.control / "ready", "ready\n")) {
        std::cerr << "vara-e2e-server: cannot write the ready file\n";
        return 1;
    }
    std::cerr << "vara-e2e-server: ready\n";
    std::vector<std::thread> threads;
    // The list no longer grows, so the reference to each entry stays valid for its thread.
    // listen_after_bind blocks until its server stops, hence one thread per server.
    for (auto& entry : servers)
        threads.emplace_back([&entry] { entry.first->listen_after_bind(); });
    // Keeps main, and with it the servers, handler and logger, alive as long as any server is
    // listening.
    for (auto& thread : threads) thread.join();
    return 0;
}
