// Memory of the shell while the app runs for a while, against the engine's own. The stand-in app is
// loaded and then walked by its own script: navigations between its pages, then sign-in popups that
// open, paint and close themselves, one after another. The PSS and anonymous memory of the whole
// process tree are taken after the first paint and after each half of each walk, every time once
// the page has been quiet for a few seconds. The engine's caches fill in the first half of a walk;
// growth in the second half is what a leak would look like.
//
//   session_memory_bench [--navigations N] [--popups N] [--keep]
//   session_memory_bench --day [--rounds N] [--keep]
//
// --day compresses a working day with the app into minutes, for the shell alone: each round makes
// 100 in-app navigations, opens and closes 10 sign-in popups, reloads the page 5 times, zooms in
// and out and searches the page with the find bar, then prints the memory of every process with the
// time since the start. The default 10 rounds are a thousand navigations and a hundred popups.
// Growth after the first round, when the engine's caches have filled, is what a user would see
// through a day. (Downloads are left out: each one asks the user where to save through the system's
// dialog.)
//
// The minimal WebKitGTK program of the start-up bench makes the same navigations, which gives the
// engine's own growth; it opens no popups (it has no handler for new windows). Every program runs
// in a fresh sandbox. Figures are printed, never asserted. Needs root, as the sandbox does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/sandbox.h"
#include "process_tree.h"
#include "stand_in_app.h"

using namespace std::chrono_literals;

namespace {

constexpr std::string_view IDENTIFIER = "com.velmora.desktop";
constexpr auto PAINT_TIMEOUT = 90s;
constexpr auto WALK_TIMEOUT = 20min;
// Long enough for the collector's timers and the engine's caches to settle after a walk.
constexpr auto QUIET = 5s;

struct Program {
    std::string name;
    std::string binary;
    std::vector<std::string> args;
    bool returning_user = false;
    bool opens_popups = false;
};

struct Checkpoint {
    std::string label;
    long pss_kib = 0;
    long anon_kib = 0;
    std::string processes;
    std::vector<bench::ProcessFigures> figures;
};

double mib(long kib) { return kib / 1024.0; }

Checkpoint take(const std::string& label, pid_t root) {
    Checkpoint checkpoint{label, 0, 0, {}, bench::tree_figures(root)};
    for (const bench::ProcessFigures& process : checkpoint.figures) {
        checkpoint.pss_kib += process.pss_kib;
        checkpoint.anon_kib += process.anon_kib;
        char part[96];
        std::snprintf(part, sizeof part, "%s%s %.0f/%.0f", checkpoint.processes.empty() ? "" : ", ",
                      process.name.c_str(), mib(process.pss_kib), mib(process.anon_kib));
        checkpoint.processes += part;
    }
    return checkpoint;
}

void print(const Program& program, const Checkpoint& checkpoint) {
    std::printf("%-10s %-20s %8.1f %8.1f  %s\n", program.name.c_str(), checkpoint.label.c_str(),
                mib(checkpoint.pss_kib), mib(checkpoint.anon_kib), checkpoint.processes.c_str());
    std::fflush(stdout);
}

// Serves one walk, waits for the page to report it done, lets the page settle.
fw::Result<void> walk(e2e::Sandbox& sandbox, const std::string& id, const std::string& kind,
                      int count) {
    FW_TRY(sandbox.serve(
        std::string(bench::STAND_IN_HOST), "/bench/walk",
        {"id=" + id + "&" + kind + "=" + std::to_string(count), 200, "text/plain", {}}));
    FW_TRY(sandbox.wait_for_report(kind + "=done&walk=" + id, WALK_TIMEOUT));
    std::this_thread::sleep_for(QUIET);
    return fw::ok();
}

fw::Result<std::vector<Checkpoint>> run(const Program& program, int navigations, int popups,
                                        bool keep) {
    auto sandbox = FW_TRY(e2e::Sandbox::create());
    if (keep) sandbox->keep();
    FW_TRY(bench::serve_stand_in_app(*sandbox, {.await_walk = true}));
    if (program.returning_user) FW_TRY(sandbox->mark_returning_user(std::string(IDENTIFIER)));
    e2e::App& app = *FW_TRY(sandbox->start(program.binary, program.args));
    if (auto painted = sandbox->wait_for_report("painted=home", PAINT_TIMEOUT); !painted)
        return fw::error("no paint report: " + painted.error() + "\n" + app.stderr_text());
    std::this_thread::sleep_for(QUIET);

    std::vector<Checkpoint> checkpoints;
    const auto checkpoint = [&](const std::string& label) {
        checkpoints.push_back(take(label, app.pid()));
        print(program, checkpoints.back());
    };
    checkpoint("painted");
    // Each walk in two halves, so that the second half shows growth beyond the caches' first
    // filling.
    const int first_tour = navigations / 2;
    FW_TRY(walk(*sandbox, "t1", "tour", first_tour));
    checkpoint(std::to_string(first_tour) + " navigations");
    FW_TRY(walk(*sandbox, "t2", "tour", navigations - first_tour));
    checkpoint(std::to_string(navigations) + " navigations");
    if (program.opens_popups) {
        const int first_popups = popups / 2;
        FW_TRY(walk(*sandbox, "p1", "popups", first_popups));
        checkpoint("+" + std::to_string(first_popups) + " popups");
        FW_TRY(walk(*sandbox, "p2", "popups", popups - first_popups));
        checkpoint("+" + std::to_string(popups) + " popups");
    }
    app.terminate();
    return checkpoints;
}

// How many reports the pages have sent; every load of a page of the stand-in sends one once
// painted.
std::size_t reports(const e2e::Sandbox& sandbox) {
    const auto requests = sandbox.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const e2e::Request& request) { return request.path() == "/__report"; });
}

// Reloads the page (F5) and waits until the reloaded page has painted.
fw::Result<void> reload(e2e::Sandbox& sandbox, const e2e::Window& window) {
    const std::size_t before = reports(sandbox);
    FW_TRY(window.key("F5"));
    const auto deadline = std::chrono::steady_clock::now() + PAINT_TIMEOUT;
    while (reports(sandbox) <= before) {
        if (std::chrono::steady_clock::now() > deadline)
            return fw::error("no paint after a reload");
        std::this_thread::sleep_for(250ms);
    }
    return fw::ok();
}

// What a user does between the app's own navigations: reloads, zoom, the find bar.
fw::Result<void> chores(e2e::Sandbox& sandbox, const e2e::Window& window) {
    // The reloaded page asks for a walk again; none is served meanwhile.
    sandbox.unserve(std::string(bench::STAND_IN_HOST), "/bench/walk");
    FW_TRY(window.activate());
    for (int i = 0; i < 5; ++i) FW_TRY(reload(sandbox, window));
    for (const char* key : {"ctrl+plus", "ctrl+plus", "ctrl+minus", "ctrl+0"})
        FW_TRY(window.key(key));
    FW_TRY(window.key("ctrl+f"));
    for (const char* key :
         {"l", "e", "s", "s", "o", "n", "Return", "Return", "shift+Return", "Escape"})
        FW_TRY(window.key(key));
    return fw::ok();
}

fw::Result<void> day(int rounds, bool keep) {
    const Program shell{"velmora", VELMORA_BINARY, {}, true, true};
    auto sandbox = FW_TRY(e2e::Sandbox::create());
    if (keep) sandbox->keep();
    FW_TRY(bench::serve_stand_in_app(*sandbox, {.await_walk = true}));
    FW_TRY(sandbox->mark_returning_user(std::string(IDENTIFIER)));
    e2e::App& app = *FW_TRY(sandbox->start(shell.binary, shell.args));
    if (auto painted = sandbox->wait_for_report("painted=home", PAINT_TIMEOUT); !painted)
        return fw::error("no paint report: " + painted.error() + "\n" + app.stderr_text());
    const e2e::Window window = FW_TRY(app.wait_for_window());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(QUIET);

    std::vector<Checkpoint> checkpoints;
    const auto checkpoint = [&](const std::string& label) {
        const auto minutes =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60;
        char text[64];
        std::snprintf(text, sizeof text, "%s, %.1f min", label.c_str(), minutes);
        checkpoints.push_back(take(text, app.pid()));
        print(shell, checkpoints.back());
    };
    checkpoint("painted");
    for (int round = 1; round <= rounds; ++round) {
        const std::string id = std::to_string(round);
        FW_TRY(walk(*sandbox, "t" + id, "tour", 100));
        FW_TRY(walk(*sandbox, "p" + id, "popups", 10));
        FW_TRY(chores(*sandbox, window));
        std::this_thread::sleep_for(QUIET);
        checkpoint("round " + id);
    }
    app.terminate();

    // Per process name, from the first round's end to the last.
    const auto by_name = [](const Checkpoint& checkpoint) {
        std::map<std::string, std::pair<long, long>> processes;
        for (const bench::ProcessFigures& process : checkpoint.figures) {
            processes[process.name].first += process.pss_kib;
            processes[process.name].second += process.anon_kib;
        }
        return processes;
    };
    if (checkpoints.size() < 3) return fw::ok();
    const auto first = by_name(checkpoints[1]);
    std::printf("\ngrowth after the first round, MiB of PSS (anonymous), per process:\n");
    for (const auto& [name, last] : by_name(checkpoints.back())) {
        const auto earlier = first.find(name);
        if (earlier == first.end()) continue;
        std::printf(
            "  %-18s %+.1f (%+.1f), %+.1f %% of PSS\n", name.c_str(),
            mib(last.first - earlier->second.first), mib(last.second - earlier->second.second),
            earlier->second.first
                ? 100.0 * double(last.first - earlier->second.first) / double(earlier->second.first)
                : 0.0);
    }
    return fw::ok();
}

int usage() {
    std::fprintf(stderr,
                 "usage: session_memory_bench [--navigations N] [--popups N] [--keep]\n"
                 "       session_memory_bench --day [--rounds N] [--keep]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int navigations = 200;
    int popups = 50;
    bool keep = false;
    int rounds = 0;  // --day
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--day")
            rounds = 10;
        else if (arg == "--rounds" && i + 1 < argc && rounds)
            rounds = std::atoi(argv[++i]);
        else if (arg == "--navigations" && i + 1 < argc)
            navigations = std::atoi(argv[++i]);
        else if (arg == "--popups" && i + 1 < argc)
            popups = std::atoi(argv[++i]);
        else if (arg == "--keep")
            keep = true;
        else
            return usage();
    }
    if (navigations < 2 || popups < 2) return usage();
    if (rounds) {
        if (rounds < 2) return usage();
        std::printf(
            "session memory bench, a day compressed: %d rounds of 100 navigations, 10 sign-in "
            "popups,\n"
            "5 reloads, zoom and the find bar; memory of the whole process tree, per process PSS "
            "MiB/anonymous MiB\n\n",
            rounds);
        std::printf("%-10s %-20s %8s %8s  %s\n", "program", "after", "PSS", "anon", "processes");
        if (auto done = day(rounds, keep); !done) {
            std::printf("failed: %s\n", done.error().c_str());
            return 1;
        }
        return 0;
    }

    const std::string app_url = "https://" + std::string(bench::STAND_IN_HOST) + "/";
    const Program programs[] = {
        {"velmora", VELMORA_BINARY, {}, true, true},
        {"minimal", MINIMAL_WEBVIEW_BINARY, {app_url, "never"}, false, false},
    };
    std::printf(
        "session memory bench: %d navigations, %d sign-in popups (velmora only); each figure %lld "
        "s after\n"
        "the page went quiet; memory of the whole process tree, per process PSS MiB/anonymous "
        "MiB\n\n",
        navigations, popups, (long long)QUIET.count());
    std::printf("%-10s %-20s %8s %8s  %s\n", "program", "after", "PSS", "anon", "processes");

    std::vector<std::pair<std::string, std::vector<Checkpoint>>> results;
    for (const Program& program : programs) {
        auto checkpoints = run(program, navigations, popups, keep);
        if (!checkpoints) {
            std::printf("%-10s failed: %s\n", program.name.c_str(), checkpoints.error().c_str());
            continue;
        }
        results.emplace_back(program.name, std::move(checkpoints).value());
    }

    std::printf("\ngrowth, MiB of PSS (anonymous):\n");
    for (const auto& [name, checkpoints] : results) {
        const auto growth = [&](std::size_t from, std::size_t to) {
            char text[64];
            std::snprintf(text, sizeof text, "%+.1f (%+.1f)",
                          mib(checkpoints[to].pss_kib - checkpoints[from].pss_kib),
                          mib(checkpoints[to].anon_kib - checkpoints[from].anon_kib));
            return std::string(text);
        };
        std::printf("  %-10s navigations: first half %s, second half %s", name.c_str(),
                    growth(0, 1).c_str(), growth(1, 2).c_str());
        if (checkpoints.size() == 5)
            std::printf("; popups: first half %s, second half %s", growth(2, 3).c_str(),
                        growth(3, 4).c_str());
        std::printf("\n");
    }
    return 0;
}
