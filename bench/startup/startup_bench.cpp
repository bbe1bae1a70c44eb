// Start-up of the shell against a minimal WebKitGTK program, side by side, inside the end-to-end
// sandbox: time from process start to the first paint of the app page, and the PSS of the whole
// process tree (the program and the engine's processes) once the page has painted.
//
//   startup_bench [--rounds N] [--warmup N] [--diagnose] [--env NAME=VALUE[,NAME=VALUE...]]
//                 [--profile DIR] [--keep]
//   startup_bench --network [--rtt MS] [--compare NAME=BINARY]... [--rounds N] [--warmup N]
//   [--keep]
//
// --diagnose adds two variants of the shell: with the engine's default rendering mode forced on
// (WEBKIT_DISABLE_COMPOSITING_MODE=0), to see what its rendering-mode decision is worth, and the
// same edition without its update service, to see what the update check at start-up costs. --env
// adds the shell started with more environment variables. --profile records the 10 s after the
// paint with perf, one file per run in DIR (`perf report -i FILE --sort comm,dso,sym`).
//
// --network measures the start-up the way users have it instead: the shell and the minimal program
// with the shell's rendering settings, each cold (empty profile) and warm (the second launch in a
// profile whose first launch ended normally, so the engine's disk cache holds the page's assets),
// with the server next door and at a round trip of MS milliseconds (default 50) through a delaying
// relay. Only the start-up figures are taken there, not the CPU spans after the paint. --compare
// adds another build of the shell (BINARY, of the same edition: for instance the one before a
// change) to every column as the program NAME, so that before and after are measured in the same
// rounds.
//
// Every run gets a fresh sandbox (same Xvfb screen). Rounds alternate the order of the programs.
// Figures are printed, never asserted. Needs root, as the sandbox does.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtk/render_mode.h"
#include "harness/process.h"
#include "harness/sandbox.h"
#include "process_tree.h"
#include "shell_rendering.h"
#include "stand_in_app.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view APP_URL = "https://app.velmora.com/";
constexpr std::string_view PAGE_LINE = "GET https://app.velmora.com/";
constexpr std::string_view ASSET_LINES = "GET https://app.velmora.com/assets/";
constexpr std::string_view PAINTED_LINE = "GET https://app.velmora.com/__report?painted=home";
constexpr std::string_view IDENTIFIER = "com.velmora.desktop";
// With a round trip, the server moves to this port and the relay takes its place on 443.
constexpr int RELAYED_SERVER_PORT = 10443;
constexpr int HTTPS_PORT = 443;
constexpr auto PAINT_TIMEOUT = 90s;
// How long the launch before a warm one stays up after its paint: the engine writes what it caches
// to disk after the load, as it does in a user's session, which lasts longer than this.
constexpr auto SESSION_BEFORE_WARM = 5s;
// CPU time is also taken over the 10 s right after the paint (what the page's load leaves behind)
// and over 10 s once the page has long settled.
constexpr auto AFTER_PAINT = 10s;
// A run is read at the paint and 10, 20 and 30 s after it; the stretch from 10 to 20 s belongs to
// neither CPU window.
constexpr auto STEADY_FROM = 20s;
constexpr auto STEADY_SPAN = 10s;

enum class ProgramKind {
    Shell,
    MinimalDefault,
    MinimalNoCompositing,
    ShellCompositing,
    ShellNoUpdater,
    ShellWithEnv,
    MinimalShellSettings,
    ShellBuild,  // another build of the shell, by --compare
};

// Cold: the profile is empty. Warm: the measured launch follows one in the same profile that ended
// normally.
enum class StartKind { Cold, Warm };

struct Program {
    ProgramKind kind;
    std::string name;
    fs::path binary;
    std::vector<std::string> args;
    std::vector<std::string> env;
    StartKind start = StartKind::Cold;
    int rtt_ms = 0;
};

bool is_shell(ProgramKind kind) {
    return kind != ProgramKind::MinimalDefault && kind != ProgramKind::MinimalNoCompositing &&
           kind != ProgramKind::MinimalShellSettings;
}

// Whether the CPU spans after the paint are taken, beside the start-up figures.
enum class Spans { Taken, Skipped };

struct Sample {
    int round = 0;
    double request_s = 0;  // process start to the request for the page
    double paint_s = 0;    // process start to the page's report after two frames
    long pss_kib = 0;
    long anon_kib = 0;
    double cpu_s = 0;
    int assets_fetched =
        0;  // requests for the page's assets by the paint: none when the cache had them
    double after_paint_cpu_s = 0;
    double steady_cpu_s = 0;
    std::vector<bench::ProcessFigures> processes;
    // Holds the processes present at both the paint and the reading 10 s later. One that started
    // in between counts in after_paint_cpu_s but has no entry here.
    std::map<pid_t, double> after_paint_cpu_s_by_pid;
};

// The server logs the port it answered on, which behind the relay is not the one the program asked
// for.
std::string without_relayed_port(std::string line) {
    const std::string port = ":" + std::to_string(RELAYED_SERVER_PORT) + "/";
    if (const auto at = line.find(port); at != std::string::npos)
        line.replace(at, port.size(), "/");
    return line;
}

fs::path request_log(const e2e::Sandbox& sandbox) { return sandbox.control_dir() / "requests.log"; }

// Follows the server's request log from byte `from` on until it holds `last`, woken by inotify on
// the control folder, so each time taken is the log write's and not a polling interval's. Yields
// when each line was first seen. Bounded by `timeout`.
std::map<std::string, std::chrono::steady_clock::time_point> follow_log_until(
    const e2e::Sandbox& sandbox, std::size_t from, std::string_view last,
    std::chrono::milliseconds timeout, int inotify_fd) {
    std::map<std::string, std::chrono::steady_clock::time_point> seen;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::string log = e2e::read_file(request_log(sandbox));
        std::istringstream lines(log.size() > from ? log.substr(from) : std::string());
        const auto now = std::chrono::steady_clock::now();
        for (std::string line; std::getline(lines, line);)
            seen.try_emplace(without_relayed_port(line), now);
        if (seen.contains(std::string(last))) return seen;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return seen;
        pollfd descriptor{inotify_fd, POLLIN, 0};
        // A cap on each sleep keeps the wait going should an event ever be missed.
        if (::poll(&descriptor, 1, int(std::min(left, 200ms).count())) > 0) {
            // Only draining matters: the folder is looked at again above.
            char events[4096];
            if (::read(inotify_fd, events, sizeof events) < 0) continue;
        }
    }
}

// Records the tree's processes with perf for `span`, into `file`.
void profile(const std::vector<bench::ProcessFigures>& processes, std::chrono::seconds span,
             const fs::path& file) {
    std::string pids;
    for (const bench::ProcessFigures& process : processes)
        pids += (pids.empty() ? "" : ",") + std::to_string(process.pid);
    const auto recorded =
        e2e::check_command({"perf", "record", "--quiet", "-F", "999", "-g", "-o", file.string(),
                            "-p", pids, "--", "sleep", std::to_string(span.count())},
                           {}, span + 30s);
    if (!recorded) std::fprintf(stderr, "startup_bench: perf: %s\n", recorded.error().c_str());
}

// Puts the delaying relay between the programs and the server, which then listens elsewhere.
fw::Result<void> start_relay(e2e::Sandbox& sandbox, int rtt_ms) {
    e2e::App* relay = FW_TRY(sandbox.start(
        DELAY_RELAY_BINARY,
        {std::to_string(HTTPS_PORT), std::to_string(RELAYED_SERVER_PORT), std::to_string(rtt_ms)}));
    return relay->wait_for_stderr("relaying", 10s);
}

// The launch before a warm one: up to the paint, then closed from its title bar to a normal exit,
// as a user ends the day.
fw::Result<void> launch_to_normal_exit(e2e::Sandbox& sandbox, const Program& program,
                                       int inotify_fd) {
    const std::size_t from = e2e::read_file(request_log(sandbox)).size();
    e2e::App* app = FW_TRY(sandbox.start(program.binary, program.args, program.env));
    if (!follow_log_until(sandbox, from, PAINTED_LINE, PAINT_TIMEOUT, inotify_fd)
             .contains(std::string(PAINTED_LINE)))
        return fw::error("the launch before the measured one did not paint; stderr:\n" +
                         app->stderr_text());
    std::this_thread::sleep_for(SESSION_BEFORE_WARM);
    const e2e::Window window = FW_TRY(app->wait_for_window());
    return app->close_to_normal_exit(window);
}

// One start of one program in a fresh sandbox. Nothing on failure, with the reason on stderr.
std::optional<Sample> measure(const Program& program, bool keep, const fs::path& profile_file,
                              Spans spans) {
    e2e::SandboxOptions options;
    if (program.rtt_ms > 0) options.https_ports = {RELAYED_SERVER_PORT};
    // The machine's /tmp is shared with other sandboxes; a failed set-up gets another chance.
    auto created = e2e::Sandbox::create(options);
    for (int attempt = 1; !created.ok() && attempt < 3; ++attempt) {
        std::fprintf(stderr, "startup_bench: sandbox: %s; trying again\n", created.error().c_str());
        created = e2e::Sandbox::create(options);
    }
    if (!created.ok()) {
        std::fprintf(stderr, "startup_bench: sandbox: %s\n", created.error().c_str());
        return std::nullopt;
    }
    e2e::Sandbox& sandbox = **created;
    if (keep) sandbox.keep();
    if (auto served =
            bench::serve_stand_in_app(sandbox, {.await_walk = false, .cache_headers = true});
        !served.ok()) {
        std::fprintf(stderr, "startup_bench: %s\n", served.error().c_str());
        return std::nullopt;
    }
    if (program.rtt_ms > 0)
        if (auto relayed = start_relay(sandbox, program.rtt_ms); !relayed.ok()) {
            std::fprintf(stderr, "startup_bench: relay: %s\n", relayed.error().c_str());
            return std::nullopt;
        }
    if (is_shell(program.kind))
        if (auto marked = sandbox.mark_returning_user(std::string(IDENTIFIER)); !marked.ok()) {
            std::fprintf(stderr, "startup_bench: %s\n", marked.error().c_str());
            return std::nullopt;
        }

    const int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd < 0 || ::inotify_add_watch(inotify_fd, sandbox.control_dir().c_str(),
                                              IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE) < 0) {
        std::fprintf(stderr, "startup_bench: cannot watch %s\n", sandbox.control_dir().c_str());
        if (inotify_fd >= 0) ::close(inotify_fd);
        return std::nullopt;
    }
    if (program.start == StartKind::Warm)
        if (auto ended = launch_to_normal_exit(sandbox, program, inotify_fd); !ended.ok()) {
            ::close(inotify_fd);
            std::fprintf(stderr, "startup_bench: %s: %s\n", program.name.c_str(),
                         ended.error().c_str());
            sandbox.keep();
            return std::nullopt;
        }

    const std::size_t log_from = e2e::read_file(request_log(sandbox)).size();
    const auto start = std::chrono::steady_clock::now();
    auto started = sandbox.start(program.binary, program.args, program.env);
    if (!started.ok()) {
        ::close(inotify_fd);
        std::fprintf(stderr, "startup_bench: %s: %s\n", program.name.c_str(),
                     started.error().c_str());
        return std::nullopt;
    }
    e2e::App& app = **started;
    const auto seen = follow_log_until(sandbox, log_from, PAINTED_LINE, PAINT_TIMEOUT, inotify_fd);
    ::close(inotify_fd);
    const auto painted = seen.find(std::string(PAINTED_LINE));
    const auto requested = seen.find(std::string(PAGE_LINE));
    if (painted == seen.end() || requested == seen.end()) {
        std::string requests;
        for (const auto& request : sandbox.requests()) requests += "\n  " + request.line();
        std::fprintf(
            stderr, "startup_bench: %s: no paint report within %llds; requests:%s\nstderr:\n%s\n",
            program.name.c_str(),
            (long long)std::chrono::duration_cast<std::chrono::seconds>(PAINT_TIMEOUT).count(),
            requests.empty() ? " none" : requests.c_str(), app.stderr_text().c_str());
        sandbox.keep();
        return std::nullopt;
    }

    Sample sample;
    sample.request_s = std::chrono::duration<double>(requested->second - start).count();
    sample.paint_s = std::chrono::duration<double>(painted->second - start).count();
    for (const auto& [line, when] : seen)
        if (line.starts_with(ASSET_LINES) && when <= painted->second) ++sample.assets_fetched;
    sample.processes = bench::tree_figures(app.pid());
    for (const bench::ProcessFigures& figures : sample.processes) {
        sample.pss_kib += figures.pss_kib;
        sample.anon_kib += figures.anon_kib;
        sample.cpu_s += figures.cpu_s;
    }
    if (spans == Spans::Skipped) {
        app.terminate();
        return sample;
    }

    std::map<pid_t, double> at_paint;
    for (const bench::ProcessFigures& process : sample.processes)
        at_paint[process.pid] = process.cpu_s;
    if (!profile_file.empty()) profile(sample.processes, AFTER_PAINT, profile_file);
    std::this_thread::sleep_until(painted->second + AFTER_PAINT);
    const std::map<pid_t, double> after_paint = bench::tree_cpu(app.pid());
    sample.after_paint_cpu_s = bench::cpu_between(at_paint, after_paint);
    for (const bench::ProcessFigures& process : sample.processes)
        if (const auto later = after_paint.find(process.pid); later != after_paint.end())
            sample.after_paint_cpu_s_by_pid[process.pid] = later->second - process.cpu_s;
    std::this_thread::sleep_until(painted->second + STEADY_FROM);
    const std::map<pid_t, double> steady_start = bench::tree_cpu(app.pid());
    std::this_thread::sleep_until(painted->second + STEADY_FROM + STEADY_SPAN);
    sample.steady_cpu_s = bench::cpu_between(steady_start, bench::tree_cpu(app.pid()));
    app.terminate();
    return sample;
}

// Sorts its own copy, so the caller's order is kept. The list must not be empty. An even count
// takes the mean of the middle two: 1, 2, 3, 4 gives 2.5, while 1, 2, 9 gives 2.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double mib(long kib) { return kib / 1024.0; }

std::string tree_summary(const Sample& sample) {
    std::string text;
    for (const auto& p : sample.processes) {
        char part[128];
        std::snprintf(part, sizeof part, "%s%s %.0f/%.0f/%.2f/%.2f%s", text.empty() ? "" : ", ",
                      p.name.c_str(), mib(p.pss_kib), mib(p.anon_kib), p.cpu_s,
                      sample.after_paint_cpu_s_by_pid.contains(p.pid)
                          ? sample.after_paint_cpu_s_by_pid.at(p.pid)
                          : 0.0,
                      p.software_gl ? " (GL)" : "");
        text += part;
        if (p.shell_threads_cpu_s > 0) {
            std::snprintf(part, sizeof part, " [vara-* threads %.2f]", p.shell_threads_cpu_s);
            text += part;
        }
    }
    return text;
}

struct Figure {
    const char* title;
    double (*value)(const Sample&);
    const char* format;
    Spans needs = Spans::Skipped;  // Taken: a figure of the spans after the paint
};

const Figure FIGURES[] = {
    {"first paint (s)", [](const Sample& s) { return s.paint_s; }, "%7.3f"},
    {"PSS (MiB)", [](const Sample& s) { return mib(s.pss_kib); }, "%7.1f"},
    {"anonymous (MiB)", [](const Sample& s) { return mib(s.anon_kib); }, "%7.1f"},
    {"CPU time to paint (s)", [](const Sample& s) { return s.cpu_s; }, "%7.2f"},
    {"page requested (s)", [](const Sample& s) { return s.request_s; }, "%7.3f"},
    {"assets fetched", [](const Sample& s) { return double(s.assets_fetched); }, "%7.0f"},
    {"CPU time in 10 s after paint (s)", [](const Sample& s) { return s.after_paint_cpu_s; },
     "%7.2f", Spans::Taken},
    {"CPU time in a steady 10 s (s)", [](const Sample& s) { return s.steady_cpu_s; }, "%7.2f",
     Spans::Taken},
};

// Shell / floor of each round in which both ran: median, min and max of `value`'s ratio.
struct Ratios {
    std::size_t count = 0;
    double median = 0, min = 0, max = 0;
};

Ratios ratios_within_rounds(const std::vector<Sample>& shell, const std::vector<Sample>& floor,
                            double (*value)(const Sample&)) {
    std::vector<double> ratios;
    for (const Sample& run : shell)
        for (const Sample& other : floor)
            if (other.round == run.round) ratios.push_back(value(run) / value(other));
    if (ratios.empty()) return {};
    return {ratios.size(), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
            *std::max_element(ratios.begin(), ratios.end())};
}

// The shell and the minimal program with the shell's rendering settings (its compositing decision
// and the variables it sets before GTK starts), each cold and warm, next door and at `rtt_ms`.
std::vector<Program> network_programs(int rtt_ms,
                                      const std::vector<std::pair<std::string, fs::path>>& builds) {
    const bench::RenderingSettings rendering = bench::shell_rendering_settings();

    std::vector<Program> programs;
    for (const int rtt : {0, rtt_ms})
        for (const StartKind start : {StartKind::Cold, StartKind::Warm}) {
            const std::string condition = std::string(start == StartKind::Cold ? "cold" : "warm") +
                                          ", " + std::to_string(rtt) + " ms";
            programs.push_back(
                {ProgramKind::Shell, "velmora, " + condition, VELMORA_BINARY, {}, {}, start, rtt});
            programs.push_back({ProgramKind::MinimalShellSettings,
                                "minimal, " + condition,
                                MINIMAL_WEBVIEW_BINARY,
                                {std::string(APP_URL), rendering.mode},
                                rendering.env,
                                start,
                                rtt});
            for (const auto& [name, binary] : builds)
                programs.push_back(
                    {ProgramKind::ShellBuild, name + ", " + condition, binary, {}, {}, start, rtt});
        }
    return programs;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: startup_bench [--rounds N] [--warmup N] [--diagnose] "
        "[--env NAME=VALUE[,NAME=VALUE...]] [--profile DIR] [--keep]\n"
        "       startup_bench --network [--rtt MS] [--compare NAME=BINARY]... [--rounds N] "
        "[--warmup N] [--keep]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    int warmup = 1;
    bool keep = false;
    fs::path profile_dir;
    bool diagnose = false;
    bool network = false;
    int rtt_ms = 50;
    std::string extra_env;
    std::vector<std::pair<std::string, fs::path>> builds;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (arg == "--warmup" && i + 1 < argc)
            warmup = std::atoi(argv[++i]);
        else if (arg == "--profile" && i + 1 < argc)
            profile_dir = argv[++i];
        else if (arg == "--keep")
            keep = true;
        else if (arg == "--diagnose")
            diagnose = true;
        else if (arg == "--network")
            network = true;
        else if (arg == "--rtt" && i + 1 < argc)
            rtt_ms = std::atoi(argv[++i]);
        else if (arg == "--env" && i + 1 < argc && std::strchr(argv[i + 1], '='))
            extra_env = argv[++i];
        else if (arg == "--compare" && i + 1 < argc && argv[i + 1][0] != '\0' &&
                 std::strchr(argv[i + 1] + 1, '=')) {
            const std::string build = argv[++i];
            builds.emplace_back(build.substr(0, build.find('=')),
                                build.substr(build.find('=') + 1));
        } else
            return usage();
    }
    if (rounds < 1 || warmup < 0 || rtt_ms < 1) return usage();
    if (network && (diagnose || !extra_env.empty() || !profile_dir.empty())) return usage();
    if (!network && !builds.empty()) return usage();
    const Spans spans = network ? Spans::Skipped : Spans::Taken;
    if (!profile_dir.empty()) fs::create_directories(profile_dir);

    std::vector<Program> programs;
    if (network) {
        programs = network_programs(rtt_ms, builds);
    } else {
        programs = {
            {ProgramKind::Shell, "velmora", VELMORA_BINARY, {}, {}},
            {ProgramKind::MinimalDefault,
             "minimal, engine default",
             MINIMAL_WEBVIEW_BINARY,
             {std::string(APP_URL), "default"},
             {}},
            {ProgramKind::MinimalNoCompositing,
             "minimal, compositing off",
             MINIMAL_WEBVIEW_BINARY,
             {std::string(APP_URL), "never"},
             {}},
        };
    }
    if (diagnose) {
        programs.push_back({ProgramKind::ShellCompositing,
                            "velmora, compositing forced",
                            VELMORA_BINARY,
                            {},
                            {"WEBKIT_DISABLE_COMPOSITING_MODE=0"}});
        programs.push_back({ProgramKind::ShellNoUpdater,
                            "velmora, no update service",
                            VELMORA_NO_UPDATER_BINARY,
                            {},
                            {}});
    }
    if (!extra_env.empty()) {
        std::vector<std::string> assignments;
        std::istringstream list(extra_env);
        for (std::string assignment; std::getline(list, assignment, ',');)
            assignments.push_back(assignment);
        programs.push_back(
            {ProgramKind::ShellWithEnv, "velmora, " + extra_env, VELMORA_BINARY, {}, assignments});
    }

    std::printf("start-up bench: %d rounds (+%d warm-up), %u CPUs, DRM render node: %s\n", rounds,
                warmup, std::thread::hardware_concurrency(),
                fw::gtk::has_render_node() ? "present" : "none");
    if (network)
        std::printf(
            "first paint: process start to the page's report after two frames; memory and CPU "
            "time: whole\n"
            "process tree at that moment; cold: empty profile; warm: the launch after one that "
            "ended\n"
            "normally in the same profile; N ms: round trip to the server; minimal: the minimal "
            "program with\n"
            "the shell's rendering settings; per process: PSS MiB/anonymous MiB/CPU s to "
            "paint\n\n");
    else
        std::printf(
            "first paint: process start to the page's report after two frames; memory and CPU "
            "time: whole\n"
            "process tree at that moment; after: CPU s of the tree in the 10 s after the paint; "
            "steady: in the\n"
            "10 s from 20 s after the paint; per process: PSS MiB/anonymous MiB/CPU s to paint/CPU "
            "s after,\n"
            "(GL) = runs GL in software, [vara-* threads] = CPU s of the shell's own threads by "
            "the paint\n"
            "(update check; the edition record's thread has ended by then)\n\n");
    std::printf("%-7s %-28s %7s %7s %6s %6s %6s %7s %7s  %s\n", "run", "program", "request",
                "paint", "CPU", "after", "steady", "PSS", "anon", "processes");
    std::fflush(stdout);

    // By index into `programs`.
    std::vector<std::vector<Sample>> samples(programs.size());
    for (int round = 0; round < warmup + rounds; ++round) {
        const bool counted = round >= warmup;
        const std::string label =
            counted ? "round " + std::to_string(round - warmup + 1) : "warm-up";
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const std::size_t index = (k + std::size_t(round)) % programs.size();
            const Program& program = programs[index];
            fs::path profile_file;
            if (!profile_dir.empty()) {
                std::string name = program.name + "-" + label;
                std::replace_if(
                    name.begin(), name.end(),
                    [](char c) { return !std::isalnum((unsigned char)c); }, '_');
                profile_file = profile_dir / (name + ".perf");
            }
            std::optional<Sample> sample = measure(program, keep, profile_file, spans);
            if (!sample) {
                std::printf("%-7s %-28s failed\n", label.c_str(), program.name.c_str());
                continue;
            }
            std::printf("%-7s %-28s %7.3f %7.3f %6.2f %6.2f %6.2f %7.1f %7.1f  %s\n", label.c_str(),
                        program.name.c_str(), sample->request_s, sample->paint_s, sample->cpu_s,
                        sample->after_paint_cpu_s, sample->steady_cpu_s, mib(sample->pss_kib),
                        mib(sample->anon_kib), tree_summary(*sample).c_str());
            std::fflush(stdout);
            sample->round = round;
            if (counted) samples[index].push_back(std::move(*sample));
        }
    }

    // Medians by program index and figure title.
    std::vector<std::map<std::string, double>> medians(programs.size());
    for (const Figure& figure : FIGURES) {
        if (figure.needs == Spans::Taken && spans == Spans::Skipped) continue;
        std::printf("\n%-34s %5s %7s %7s %7s\n", figure.title, "runs", "median", "min", "max");
        for (std::size_t index = 0; index < programs.size(); ++index) {
            const auto& runs = samples[index];
            if (runs.empty()) {
                std::printf("  %-32s %5d\n", programs[index].name.c_str(), 0);
                continue;
            }
            std::vector<double> values;
            for (const auto& run : runs) values.push_back(figure.value(run));
            medians[index][figure.title] = median(values);
            std::printf("  %-32s %5zu ", programs[index].name.c_str(), runs.size());
            std::printf(figure.format, median(values));
            std::printf(" ");
            std::printf(figure.format, *std::min_element(values.begin(), values.end()));
            std::printf(" ");
            std::printf(figure.format, *std::max_element(values.begin(), values.end()));
            std::printf("\n");
        }
    }

    const char* paint = FIGURES[0].title;
    const char* pss = FIGURES[1].title;
    const auto paint_of = [](const Sample& s) { return s.paint_s; };
    const auto pss_of = [](const Sample& s) { return double(s.pss_kib); };
    if (network) {
        // Each start and round trip has its minimal program, and the shell's builds beside it.
        std::printf("\n%-16s %-10s %10s %12s %8s %22s %10s\n", "start", "shell", "shell (s)",
                    "minimal (s)", "ratio", "ratio within rounds", "PSS ratio");
        for (std::size_t index = 0; index < programs.size(); ++index) {
            const Program& shell = programs[index];
            if (shell.kind == ProgramKind::MinimalShellSettings) continue;
            const auto minimal =
                std::find_if(programs.begin(), programs.end(), [&](const Program& program) {
                    return program.kind == ProgramKind::MinimalShellSettings &&
                           program.start == shell.start && program.rtt_ms == shell.rtt_ms;
                });
            const std::size_t floor = std::size_t(minimal - programs.begin());
            if (samples[index].empty() || samples[floor].empty()) continue;
            const std::size_t comma = shell.name.find(", ");
            const Ratios within = ratios_within_rounds(samples[index], samples[floor], paint_of);
            std::printf("%-16s %-10s %10.3f %12.3f %7.2fx %11.2fx (%.2f-%.2f) %9.2fx\n",
                        shell.name.substr(comma + 2).c_str(), shell.name.substr(0, comma).c_str(),
                        medians[index][paint], medians[floor][paint],
                        medians[index][paint] / medians[floor][paint], within.median, within.min,
                        within.max, medians[index][pss] / medians[floor][pss]);
        }
        std::printf(
            "(target: warm at the round trip 1.00x or less, cold 1.05x or less; PSS unchanged)\n");
        return 0;
    }

    const auto index_of = [&](ProgramKind kind) {
        return std::size_t(
            std::find_if(programs.begin(), programs.end(),
                         [&](const Program& program) { return program.kind == kind; }) -
            programs.begin());
    };
    const std::size_t shell = index_of(ProgramKind::Shell);
    const std::size_t minimal_default = index_of(ProgramKind::MinimalDefault);
    const std::size_t minimal_off = index_of(ProgramKind::MinimalNoCompositing);
    if (!samples[shell].empty() && !samples[minimal_default].empty() &&
        !samples[minimal_off].empty()) {
        // The faster floor is the minimal program's faster mode, by median first paint.
        const std::size_t floor = medians[minimal_off][paint] <= medians[minimal_default][paint]
                                      ? minimal_off
                                      : minimal_default;
        auto& shell_medians = medians[shell];
        auto& floor_medians = medians[floor];
        std::printf("\nfaster floor: %s\n", programs[floor].name.c_str());
        std::printf(
            "velmora / floor (medians): first paint %.2fx, PSS %.2fx (target: 1.05x or less on "
            "both)\n",
            shell_medians[paint] / floor_medians[paint], shell_medians[pss] / floor_medians[pss]);
        std::printf("                           anonymous %.2fx, CPU time to paint %.2fx\n",
                    shell_medians[FIGURES[2].title] / floor_medians[FIGURES[2].title],
                    shell_medians[FIGURES[3].title] / floor_medians[FIGURES[3].title]);

        // Rounds run back to back, so a ratio within one round is less exposed to the load of other
        // programs on the machine, which drifts over a whole run.
        const Ratios paint_ratios = ratios_within_rounds(samples[shell], samples[floor], paint_of);
        const Ratios pss_ratios = ratios_within_rounds(samples[shell], samples[floor], pss_of);
        if (paint_ratios.count)
            std::printf(
                "velmora / floor within each round (median, min-max of %zu): first paint %.2fx "
                "(%.2f-%.2f), "
                "PSS %.2fx (%.2f-%.2f)\n",
                paint_ratios.count, paint_ratios.median, paint_ratios.min, paint_ratios.max,
                pss_ratios.median, pss_ratios.min, pss_ratios.max);
    }
    return 0;
}
