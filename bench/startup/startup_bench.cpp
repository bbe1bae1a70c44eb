// Start-up of the shell against a minimal WebKitGTK program, side by side, inside the end-to-end
// sandbox: time from process start to the first paint of the app page, and the PSS of the whole
// process tree (the program and the engine's processes) once the page has painted.
//
//   startup_bench [--rounds N] [--warmup N] [--diagnose] [--env NAME=VALUE[,NAME=VALUE...]]
//                 [--profile DIR] [--keep]
//
// --diagnose adds two variants of the shell: with the engine's default rendering mode forced on
// (WEBKIT_DISABLE_COMPOSITING_MODE=0), to see what its rendering-mode decision is worth, and the same
// edition without its update service, to see what the update check at start-up costs. --env adds the
// shell started with more environment variables. --profile records the 10 s after the paint with
// perf, one file per run in DIR (`perf report -i FILE --sort comm,dso,sym`).
//
// Every run gets a fresh sandbox (cold profile, same Xvfb screen). Rounds alternate the order of the
// programs. Figures are printed, never asserted. Needs root, as the sandbox does.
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
#include "stand_in_app.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view APP_URL = "https://app.velmora.com/";
constexpr std::string_view PAGE_LINE = "GET https://app.velmora.com/";
constexpr std::string_view PAINTED_LINE = "GET https://app.velmora.com/__report?painted=home";
constexpr std::string_view IDENTIFIER = "com.velmora.desktop";
constexpr auto PAINT_TIMEOUT = 90s;
// CPU time is also taken over the 10 s right after the paint (what the page's load leaves behind) and
// over 10 s once the page has long settled.
constexpr auto AFTER_PAINT = 10s;
constexpr auto STEADY_FROM = 20s;
constexpr auto STEADY_SPAN = 10s;

enum class ProgramKind { Shell, MinimalDefault, MinimalNoCompositing, ShellCompositing, ShellNoUpdater, ShellWithEnv };

struct Program {
    ProgramKind kind;
    std::string name;
    fs::path binary;
    std::vector<std::string> args;
    std::vector<std::string> env;
};

struct Sample {
    int round = 0;
    double request_s = 0;  // process start to the request for the page
    double paint_s = 0;    // process start to the page's report after two frames
    long pss_kib = 0;
    long anon_kib = 0;
    double cpu_s = 0;
    double after_paint_cpu_s = 0;
    double steady_cpu_s = 0;
    std::vector<bench::ProcessFigures> processes;
    std::map<pid_t, double> after_paint_cpu_s_by_pid;
};

// Follows the server's request log until it holds `last`, woken by inotify on the control folder, so
// each time taken is the log write's and not a polling interval's. Yields when each line was first
// seen. Bounded by `timeout`.
std::map<std::string, std::chrono::steady_clock::time_point> follow_log_until(const fs::path& control,
                                                                              std::string_view last,
                                                                              std::chrono::milliseconds timeout,
                                                                              int inotify_fd) {
    const fs::path log = control / "requests.log";
    std::map<std::string, std::chrono::steady_clock::time_point> seen;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::istringstream lines(e2e::read_file(log));
        const auto now = std::chrono::steady_clock::now();
        for (std::string line; std::getline(lines, line);) seen.try_emplace(line, now);
        if (seen.contains(std::string(last))) return seen;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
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
void profile(const std::vector<bench::ProcessFigures>& processes, std::chrono::seconds span, const fs::path& file) {
    std::string pids;
    for (const bench::ProcessFigures& process : processes) pids += (pids.empty() ? "" : ",") + std::to_string(process.pid);
    const auto recorded = e2e::check_command({"perf", "record", "--quiet", "-F", "999", "-g", "-o", file.string(), "-p",
                                              pids, "--", "sleep", std::to_string(span.count())},
                                             {}, span + 30s);
    if (!recorded) std::fprintf(stderr, "startup_bench: perf: %s\n", recorded.error().c_str());
}

// One start of one program in a fresh sandbox. Nothing on failure, with the reason on stderr.
std::optional<Sample> measure(const Program& program, bool keep, const fs::path& profile_file) {
    // The machine's /tmp is shared with other sandboxes; a failed set-up gets another chance.
    auto created = e2e::Sandbox::create();
    for (int attempt = 1; !created.ok() && attempt < 3; ++attempt) {
        std::fprintf(stderr, "startup_bench: sandbox: %s; trying again\n", created.error().c_str());
        created = e2e::Sandbox::create();
    }
    if (!created.ok()) {
        std::fprintf(stderr, "startup_bench: sandbox: %s\n", created.error().c_str());
        return std::nullopt;
    }
    e2e::Sandbox& sandbox = **created;
    if (keep) sandbox.keep();
    if (auto served = bench::serve_stand_in_app(sandbox); !served.ok()) {
        std::fprintf(stderr, "startup_bench: %s\n", served.error().c_str());
        return std::nullopt;
    }
    if (program.kind != ProgramKind::MinimalDefault && program.kind != ProgramKind::MinimalNoCompositing)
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

    const auto start = std::chrono::steady_clock::now();
    auto started = sandbox.start(program.binary, program.args, program.env);
    if (!started.ok()) {
        ::close(inotify_fd);
        std::fprintf(stderr, "startup_bench: %s: %s\n", program.name.c_str(), started.error().c_str());
        return std::nullopt;
    }
    e2e::App& app = **started;
    const auto seen = follow_log_until(sandbox.control_dir(), PAINTED_LINE, PAINT_TIMEOUT, inotify_fd);
    ::close(inotify_fd);
    const auto painted = seen.find(std::string(PAINTED_LINE));
    const auto requested = seen.find(std::string(PAGE_LINE));
    if (painted == seen.end() || requested == seen.end()) {
        std::string requests;
        for (const auto& request : sandbox.requests()) requests += "\n  " + request.line();
        std::fprintf(stderr, "startup_bench: %s: no paint report within %llds; requests:%s\nstderr:\n%s\n",
                     program.name.c_str(), (long long)std::chrono::duration_cast<std::chrono::seconds>(PAINT_TIMEOUT).count(),
                     requests.empty() ? " none" : requests.c_str(), app.stderr_text().c_str());
        sandbox.keep();
        return std::nullopt;
    }

    Sample sample;
    sample.request_s = std::chrono::duration<double>(requested->second - start).count();
    sample.paint_s = std::chrono::duration<double>(painted->second - start).count();
    sample.processes = bench::tree_figures(app.pid());
    for (const bench::ProcessFigures& figures : sample.processes) {
        sample.pss_kib += figures.pss_kib;
        sample.anon_kib += figures.anon_kib;
        sample.cpu_s += figures.cpu_s;
    }

    std::map<pid_t, double> at_paint;
    for (const bench::ProcessFigures& process : sample.processes) at_paint[process.pid] = process.cpu_s;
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
        std::snprintf(part, sizeof part, "%s%s %.0f/%.0f/%.2f/%.2f%s", text.empty() ? "" : ", ", p.name.c_str(),
                      mib(p.pss_kib), mib(p.anon_kib), p.cpu_s, sample.after_paint_cpu_s_by_pid.contains(p.pid) ?
                      sample.after_paint_cpu_s_by_pid.at(p.pid) : 0.0, p.software_gl ? " (GL)" : "");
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
};

const Figure FIGURES[] = {
    {"first paint (s)", [](const Sample& s) { return s.paint_s; }, "%7.3f"},
    {"PSS (MiB)", [](const Sample& s) { return mib(s.pss_kib); }, "%7.1f"},
    {"anonymous (MiB)", [](const Sample& s) { return mib(s.anon_kib); }, "%7.1f"},
    {"CPU time to paint (s)", [](const Sample& s) { return s.cpu_s; }, "%7.2f"},
    {"page requested (s)", [](const Sample& s) { return s.request_s; }, "%7.3f"},
    {"CPU time in 10 s after paint (s)", [](const Sample& s) { return s.after_paint_cpu_s; }, "%7.2f"},
    {"CPU time in a steady 10 s (s)", [](const Sample& s) { return s.steady_cpu_s; }, "%7.2f"},
};

int usage() {
    std::fprintf(stderr, "usage: startup_bench [--rounds N] [--warmup N] [--diagnose] "
                         "[--env NAME=VALUE[,NAME=VALUE...]] [--profile DIR] [--keep]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    int warmup = 1;
    bool keep = false;
    fs::path profile_dir;
    bool diagnose = false;
    std::string extra_env;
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
        else if (arg == "--env" && i + 1 < argc && std::strchr(argv[i + 1], '='))
            extra_env = argv[++i];
        else
            return usage();
    }
    if (rounds < 1 || warmup < 0) return usage();
    if (!profile_dir.empty()) fs::create_directories(profile_dir);

    std::vector<Program> programs = {
        {ProgramKind::Shell, "velmora", VELMORA_BINARY, {}, {}},
        {ProgramKind::MinimalDefault, "minimal, engine default", MINIMAL_WEBVIEW_BINARY,
         {std::string(APP_URL), "default"}, {}},
        {ProgramKind::MinimalNoCompositing, "minimal, compositing off", MINIMAL_WEBVIEW_BINARY,
         {std::string(APP_URL), "never"}, {}},
    };
    if (diagnose) {
        programs.push_back({ProgramKind::ShellCompositing, "velmora, compositing forced", VELMORA_BINARY, {},
                            {"WEBKIT_DISABLE_COMPOSITING_MODE=0"}});
        programs.push_back({ProgramKind::ShellNoUpdater, "velmora, no update service", VELMORA_NO_UPDATER_BINARY,
                            {}, {}});
    }
    if (!extra_env.empty()) {
        std::vector<std::string> assignments;
        std::istringstream list(extra_env);
        for (std::string assignment; std::getline(list, assignment, ',');) assignments.push_back(assignment);
        programs.push_back({ProgramKind::ShellWithEnv, "velmora, " + extra_env, VELMORA_BINARY, {}, assignments});
    }

    std::printf("start-up bench: %d rounds (+%d warm-up), %u CPUs, DRM render node: %s\n", rounds, warmup,
                std::thread::hardware_concurrency(), fw::gtk::has_render_node() ? "present" : "none");
    std::printf("first paint: process start to the page's report after two frames; memory and CPU time: whole\n"
                "process tree at that moment; after: CPU s of the tree in the 10 s after the paint; steady: in the\n"
                "10 s from 20 s after the paint; per process: PSS MiB/anonymous MiB/CPU s to paint/CPU s after,\n"
                "(GL) = runs GL in software, [vara-* threads] = CPU s of the shell's own threads by the paint\n"
                "(update check; the edition record's thread has ended by then)\n\n");
    std::printf("%-7s %-28s %7s %7s %6s %6s %6s %7s %7s  %s\n", "run", "program", "request", "paint", "CPU", "after",
                "steady", "PSS", "anon", "processes");
    std::fflush(stdout);

    std::map<ProgramKind, std::vector<Sample>> samples;
    for (int round = 0; round < warmup + rounds; ++round) {
        const bool counted = round >= warmup;
        const std::string label = counted ? "round " + std::to_string(round - warmup + 1) : "warm-up";
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const Program& program = programs[(k + std::size_t(round)) % programs.size()];
            fs::path profile_file;
            if (!profile_dir.empty()) {
                std::string name = program.name + "-" + label;
                std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum((unsigned char)c); }, '_');
                profile_file = profile_dir / (name + ".perf");
            }
            std::optional<Sample> sample = measure(program, keep, profile_file);
            if (!sample) {
                std::printf("%-7s %-28s failed\n", label.c_str(), program.name.c_str());
                continue;
            }
            std::printf("%-7s %-28s %7.3f %7.3f %6.2f %6.2f %6.2f %7.1f %7.1f  %s\n", label.c_str(),
                        program.name.c_str(), sample->request_s, sample->paint_s, sample->cpu_s,
                        sample->after_paint_cpu_s, sample->steady_cpu_s, mib(sample->pss_kib), mib(sample->anon_kib),
                        tree_summary(*sample).c_str());
            std::fflush(stdout);
            sample->round = round;
            if (counted) samples[program.kind].push_back(std::move(*sample));
        }
    }

    std::map<ProgramKind, std::map<std::string, double>> medians;
    for (const Figure& figure : FIGURES) {
        std::printf("\n%-34s %5s %7s %7s %7s\n", figure.title, "runs", "median", "min", "max");
        for (const Program& program : programs) {
            const auto& runs = samples[program.kind];
            if (runs.empty()) {
                std::printf("  %-32s %5d\n", program.name.c_str(), 0);
                continue;
            }
            std::vector<double> values;
            for (const auto& run : runs) values.push_back(figure.value(run));
            medians[program.kind][figure.title] = median(values);
            std::printf("  %-32s %5zu ", program.name.c_str(), runs.size());
            std::printf(figure.format, median(values));
            std::printf(" ");
            std::printf(figure.format, *std::min_element(values.begin(), values.end()));
            std::printf(" ");
            std::printf(figure.format, *std::max_element(values.begin(), values.end()));
            std::printf("\n");
        }
    }

    if (medians.contains(ProgramKind::Shell) && medians.contains(ProgramKind::MinimalDefault) &&
        medians.contains(ProgramKind::MinimalNoCompositing)) {
        // The faster floor is the minimal program's faster mode, by median first paint.
        const char* paint = FIGURES[0].title;
        const bool off_faster =
            medians[ProgramKind::MinimalNoCompositing][paint] <= medians[ProgramKind::MinimalDefault][paint];
        auto& shell = medians[ProgramKind::Shell];
        auto& floor = medians[off_faster ? ProgramKind::MinimalNoCompositing : ProgramKind::MinimalDefault];
        std::printf("\nfaster floor: %s\n", programs[off_faster ? 2 : 1].name.c_str());
        std::printf("velmora / floor (medians): first paint %.2fx, PSS %.2fx (target: 1.05x or less on both)\n",
                    shell[paint] / floor[paint], shell[FIGURES[1].title] / floor[FIGURES[1].title]);
        std::printf("                           anonymous %.2fx, CPU time to paint %.2fx\n",
                    shell[FIGURES[2].title] / floor[FIGURES[2].title], shell[FIGURES[3].title] / floor[FIGURES[3].title]);

        // Rounds run back to back, so a ratio within one round is less exposed to the load of other
        // programs on the machine, which drifts over a whole run.
        const auto& floor_runs = samples[off_faster ? ProgramKind::MinimalNoCompositing : ProgramKind::MinimalDefault];
        std::vector<double> paint_ratios, pss_ratios;
        for (const Sample& run : samples[ProgramKind::Shell])
            for (const Sample& other : floor_runs)
                if (other.round == run.round) {
                    paint_ratios.push_back(run.paint_s / other.paint_s);
                    pss_ratios.push_back(double(run.pss_kib) / double(other.pss_kib));
                }
        if (!paint_ratios.empty())
            std::printf("velmora / floor within each round (median, min-max of %zu): first paint %.2fx (%.2f-%.2f), "
                        "PSS %.2fx (%.2f-%.2f)\n",
                        paint_ratios.size(), median(paint_ratios),
                        *std::min_element(paint_ratios.begin(), paint_ratios.end()),
                        *std::max_element(paint_ratios.begin(), paint_ratios.end()), median(pss_ratios),
                        *std::min_element(pss_ratios.begin(), pss_ratios.end()),
                        *std::max_element(pss_ratios.begin(), pss_ratios.end()));
    }
    return 0;
}
