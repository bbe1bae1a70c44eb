// What the shell costs while its page sits idle, against the engine's own: CPU time and wake-ups of
// every thread of the program's process tree over a stretch of time, with the window in front,
// covered by another window and minimised. A laptop on battery pays for every wake-up, so the
// shell's own timers, watches and threads should add none to what the engine does.
//
//   idle_bench [--seconds N] [--keep]
//
// Each program loads the stand-in app (a page that does nothing once painted), settles, and is then
// measured in each state in turn. A wake-up is a switch of a thread off its CPU (voluntary: it
// waited for something; involuntary: it was preempted), read from /proc for every thread, so a
// thread that starts and ends within one stretch is not seen. The minimal program gets the shell's
// rendering settings. Figures are printed, never asserted. Needs root, as the sandbox does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness/sandbox.h"
#include "process_tree.h"
#include "shell_rendering.h"
#include "stand_in_app.h"

using namespace std::chrono_literals;

namespace {

constexpr std::string_view IDENTIFIER = "com.velmora.desktop";
constexpr auto PAINT_TIMEOUT = 90s;
// After the first paint and after each change of state: the engine's caches, the collector and the
// window manager's work settle before a stretch is measured.
constexpr auto SETTLE = 5s;

struct Program {
    std::string name;
    std::string binary;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool returning_user = false;
};

enum class State { Visible, Covered, Minimised };

const char* state_name(State state) {
    switch (state) {
        case State::Visible:
            return "in front";
        case State::Covered:
            return "covered";
        case State::Minimised:
            return "minimised";
    }
    return "";
}

struct Stretch {
    State state;
    double cpu_s = 0;
    long wakeups = 0;
    // The threads that woke most, "process/thread count".
    std::string busiest;
};

Stretch difference(State state, const std::map<pid_t, bench::ThreadActivity>& before,
                   const std::map<pid_t, bench::ThreadActivity>& after) {
    Stretch stretch{state, 0, 0, {}};
    std::vector<std::pair<long, std::string>> threads;
    for (const auto& [tid, activity] : after) {
        const auto earlier = before.find(tid);
        const double cpu = activity.cpu_s - (earlier == before.end() ? 0 : earlier->second.cpu_s);
        const long switches =
            activity.switches - (earlier == before.end() ? 0 : earlier->second.switches);
        stretch.cpu_s += cpu;
        stretch.wakeups += switches;
        if (switches > 0) threads.emplace_back(switches, activity.process + "/" + activity.thread);
    }
    std::sort(threads.rbegin(), threads.rend());
    for (std::size_t i = 0; i < threads.size() && i < 3; ++i)
        stretch.busiest +=
            (i ? ", " : "") + threads[i].second + " " + std::to_string(threads[i].first);
    return stretch;
}

// Puts the window into `state`. A covering window is an xmessage as large as the screen, raised
// above the program's window; it is gone once `cover` ends.
fw::Result<void> enter(e2e::Sandbox& sandbox, const e2e::Window& window, State state,
                       e2e::App*& cover) {
    const std::string id = std::to_string(window.id());
    switch (state) {
        case State::Visible:
            return window.activate();
        case State::Covered: {
            cover = FW_TRY(
                sandbox.start("/usr/bin/xmessage", {"-geometry", "3000x3000+0+0", "-title",
                                                    "idle-bench-cover", "covering the window"}));
            e2e::Window covering = FW_TRY(sandbox.wait_for_window_titled("idle-bench-cover"));
            return covering.activate();
        }
        case State::Minimised:
            if (cover) {
                cover->terminate();
                cover = nullptr;
            }
            FW_TRY(sandbox.exec({"xdotool", "windowminimize", "--sync", id}));
            return fw::ok();
    }
    return fw::ok();
}

fw::Result<std::vector<Stretch>> run(const Program& program, std::chrono::seconds length,
                                     bool keep) {
    auto sandbox = FW_TRY(e2e::Sandbox::create());
    if (keep) sandbox->keep();
    FW_TRY(bench::serve_stand_in_app(*sandbox));
    if (program.returning_user) FW_TRY(sandbox->mark_returning_user(std::string(IDENTIFIER)));
    e2e::App& app = *FW_TRY(sandbox->start(program.binary, program.args, program.env));
    if (auto painted = sandbox->wait_for_report("painted=home", PAINT_TIMEOUT); !painted)
        return fw::error("no paint report: " + painted.error() + "\n" + app.stderr_text());
    const e2e::Window window = FW_TRY(app.wait_for_window());
    std::this_thread::sleep_for(SETTLE);

    std::vector<Stretch> stretches;
    e2e::App* cover = nullptr;
    for (const State state : {State::Visible, State::Covered, State::Minimised}) {
        FW_TRY(enter(*sandbox, window, state, cover));
        std::this_thread::sleep_for(SETTLE);
        const auto before = bench::tree_activity(app.pid());
        std::this_thread::sleep_for(length);
        stretches.push_back(difference(state, before, bench::tree_activity(app.pid())));
        const Stretch& last = stretches.back();
        std::printf("%-10s %-10s %9.1f %9ld %8.1f   %s\n", program.name.c_str(), state_name(state),
                    last.cpu_s * 1000, last.wakeups, double(last.wakeups) / double(length.count()),
                    last.busiest.c_str());
        std::fflush(stdout);
    }
    app.terminate();
    return stretches;
}

int usage() {
    std::fprintf(stderr, "usage: idle_bench [--seconds N] [--keep]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long seconds = 60;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atol(argv[++i]);
        else if (arg == "--keep")
            keep = true;
        else
            return usage();
    }
    if (seconds < 1) return usage();

    const bench::RenderingSettings rendering = bench::shell_rendering_settings();
    const std::string app_url = "https://" + std::string(bench::STAND_IN_HOST) + "/";
    const Program programs[] = {
        {"velmora", VELMORA_BINARY, {}, {}, true},
        {"minimal", MINIMAL_WEBVIEW_BINARY, {app_url, rendering.mode}, rendering.env, false},
    };
    std::printf(
        "idle bench: %ld s per state, the page idle after its paint; whole process tree\n\n",
        seconds);
    std::printf("%-10s %-10s %9s %9s %8s   %s\n", "program", "window", "CPU ms", "wake-ups",
                "per s", "threads that woke most");
    std::map<std::string, std::vector<Stretch>> results;
    for (const Program& program : programs) {
        auto stretches = run(program, std::chrono::seconds(seconds), keep);
        if (!stretches) {
            std::printf("%-10s failed: %s\n", program.name.c_str(), stretches.error().c_str());
            continue;
        }
        results[program.name] = std::move(stretches).value();
    }
    if (results.size() == 2) {
        std::printf("\nvelmora / minimal:\n");
        for (std::size_t i = 0; i < results["velmora"].size(); ++i) {
            const Stretch& shell = results["velmora"][i];
            const Stretch& floor = results["minimal"][i];
            std::printf("  %-10s CPU %.2fx, wake-ups %.2fx\n", state_name(shell.state),
                        floor.cpu_s > 0 ? shell.cpu_s / floor.cpu_s : 0.0,
                        floor.wakeups > 0 ? double(shell.wakeups) / double(floor.wakeups) : 0.0);
        }
    }
    return 0;
}
