// Measures the peak resident memory of one update check cycle that downloads, verifies and keeps a
// package of the given size (200 MB by default), against the process's memory before the cycle.
// The feed and package are served by a child process, so only the shell side is measured.
//
//   update_memory_bench [megabytes]

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "support/https_test_server.h"
#include "support/minisign_fixtures.h"
#include "support/test_folder.h"
#include "vara_update/update.h"

namespace {

// A figure from /proc/self/status, in bytes ("VmRSS", "VmHWM").
long long status_bytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The prefix test includes the colon, so a longer field name cannot match. atoll skips the
        // padding and stops at the unit: "VmRSS:   5120 kB" gives 5120 * 1024 = 5242880 bytes.
        if (line.rfind(key + ":", 0) == 0) return std::atoll(line.c_str() + key.size() + 1) * 1024;
    }
    // Reached when no line has the key or the file could not be opened.
    return -1;
}

// Makes the kernel forget the peak so far: VmHWM starts again from the current size.
void reset_peak() {
    // The stream is flushed when it is destroyed at the end of this function, so the reset has
    // been sent before the caller goes on.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// Decimal megabytes, the unit main uses for the package size, so an argument of 200 prints as
// 200.0.
double mb(long long bytes) { return static_cast<double>(bytes) / 1e6; }

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long long megabytes = argc > 1 ? std::atoll(argv[1]) : 200;
    const long long size = megabytes * 1000 * 1000;

    const test_support::TestFolder folder("update-memory");
    const std::string package = (folder.path() / "package.deb").string();
    {
        // Incompressible bytes, written in pieces so that making them costs no memory here.
        std::ofstream out(package, std::ios::binary);
        // The fixed seed gives the same package bytes on each run with the same size.
        std::mt19937_64 random(42);
        // 65536 words make a 524288-byte block that is reused. Leaving this scope frees it and
        // closes the file, which must be complete before minisign signs it.
        std::vector<std::uint64_t> block(1 << 16);
        for (long long written = 0; written < size;) {
            for (auto& word : block) word = random();
            // The last piece is cut to fit: 200000000 bytes take 381 full blocks and then 246272
            // bytes.
            const long long n =
                std::min<long long>(size - written, static_cast<long long>(block.size() * 8));
            out.write(reinterpret_cast<const char*>(block.data()), n);
            written += n;
        }
    }
    run("minisign -S -s '" + updater_test::fixture_path("key1.key") + "' -m '" + package +
        "' -x '" + package + ".minisig' -t 'memory benchmark' > /dev/null");
    std::ifstream signature_file(package + ".minisig", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string signature((std::istreambuf_iterator<char>(signature_file)),
                                std::istreambuf_iterator<char>());

    // Created before the fork, so the child serves with the same CA whose file the parent is given
    // below.
    const test_support::TestCa ca;
    int port_pipe[2];
    if (::pipe(port_pipe) != 0) return 1;
    const pid_t server = ::fork();
    if (server == 0) {
        // The server streams the package from disk in pieces.
        test_support::HttpsTestServer feed(ca);
        // The version must stay above the 1.0.1 set as current below, or there is no update to
        // download.
        const fw::Json manifest = {{"version", "1.0.2"},
                                   {"url", feed.url("/package.deb")},
                                   {"signature", updater_test::base64(signature)}};
        feed.serve("/latest.json", 200, manifest.dump());
        feed.server().Get("/package.deb", [&](const httplib::Request&, httplib::Response& res) {
            // Shared ownership keeps the file open after this handler returns, while the provider
            // is still being called for pieces.
            auto in = std::make_shared<std::ifstream>(package, std::ios::binary);
            res.set_content_provider(
                static_cast<std::size_t>(size), "application/octet-stream",
                [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // Each call sends at most 1 MiB, and gcount below passes on only what was
                    // really read.
                    std::vector<char> piece(std::min<std::size_t>(length, 1 << 20));
                    in->seekg(static_cast<std::streamoff>(offset));
                    in->read(piece.data(), static_cast<std::streamsize>(piece.size()));
                    return sink.write(piece.data(), static_cast<std::size_t>(in->gcount()));
                });
        });
        const int port = feed.port();
        // The child leaves through _exit so that it does not run destructors for its copies of
        // folder and ca, which the parent still uses.
        if (::write(port_pipe[1], &port, sizeof port) != sizeof port) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    int port = 0;
    // Blocks until the child has sent its port, which the endpoint below needs.
    if (::read(port_pipe[0], &port, sizeof port) != sizeof port) return 1;

    shell::CheckEnvironment environment;
    environment.config.endpoints = {"https://127.0.0.1:" + std::to_string(port) + "/latest.json"};
    environment.config.pubkey = updater_test::fixture_base64("key1.pub");
    environment.current = fw::SemVer::parse("1.0.1").value();
    environment.target = updater::linux_target();
    environment.transport.ca_file = ca.ca_file();
    environment.ready = std::make_shared<shell::Ready>();
    environment.feed_variable = [] { return static_cast<const char*>(nullptr); };
    environment.emit_status = [](const fw::Json&) {};
    environment.write_line = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };

    // The order matters: idle is taken after all setup, and the reset then drops any higher peak
    // that setup left behind.
    const long long idle = status_bytes("VmRSS");
    reset_peak();
    const fw::Result<void> cycle = shell::run_check_cycle(environment);
    const long long peak = status_bytes("VmHWM");
    // environment is still alive here, so memory it holds after the cycle is counted.
    const long long held = status_bytes("VmRSS");

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    // Checked only after the child has been stopped and reaped, so a failed cycle does not leave
    // the server running.
    if (!cycle) {
        std::fprintf(stderr, "the check cycle failed: %s\n", cycle.error().c_str());
        return 1;
    }

    // Only growth counts: idle 10 MB, peak 220 MB and a 200 MB package give 1.05.
    const double ratio = static_cast<double>(peak - idle) / static_cast<double>(size);
    std::printf("package size          %10.1f MB\n", mb(size));
    std::printf("resident before cycle %10.1f MB\n", mb(idle));
    std::printf("peak during cycle     %10.1f MB\n", mb(peak));
    std::printf("resident after cycle  %10.1f MB (the package is kept for the install at quit)\n",
                mb(held));
    std::printf("peak above idle       %10.1f MB = %.3f x package size (target at most 1.100)\n",
                mb(peak - idle), ratio);
    // The target is only printed; a ratio above it still exits with 0.
    return 0;
}
