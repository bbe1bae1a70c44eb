#pragma once

// Figures of a program and the processes it started, from /proc: memory (PSS, anonymous) and CPU
// time.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct ProcessFigures {
    pid_t pid = 0;
    std::string name;  // comm
    long pss_kib = 0;
    // Anonymous pages (heaps, stacks, JavaScript heap). Unlike PSS they do not change when other
    // programs on the machine map the same libraries.
    long anon_kib = 0;
    double cpu_s = 0;          // user and system time so far, all threads
    bool software_gl = false;  // runs Mesa's software rasteriser (has llvmpipe threads)
    double shell_threads_cpu_s =
        0;  // the shell's own threads ("vara-*": update check, edition record)
};

// The program and everything it started: descendants by parent, and any other member of its process
// group (the sandbox starts each program in a group of its own), which catches re-parented helpers.
std::vector<pid_t> process_tree(pid_t root);

// utime and stime of a process, in seconds.
double cpu_seconds(pid_t pid);

// Memory and CPU figures of one process; nothing when it is gone or a kernel thread.
std::optional<ProcessFigures> process_figures(pid_t pid);

// The figures of every process of the tree.
std::vector<ProcessFigures> tree_figures(pid_t root);

// CPU time so far of every process of the tree.
std::map<pid_t, double> tree_cpu(pid_t root);

// What one thread has done so far: its time on a CPU (the scheduler's own count, in nanoseconds, so
// that an idle second is not rounded to clock ticks) and how often it was switched out, voluntarily
// (it slept or waited) or not. Each switch-out is one wake-up of that thread.
struct ThreadActivity {
    pid_t pid = 0;
    std::string process;  // comm of the process
    std::string thread;   // comm of the thread
    double cpu_s = 0;
    long switches = 0;
};

// Every thread of the tree, by thread id.
std::map<pid_t, ThreadActivity> tree_activity(pid_t root);

// CPU time the tree spent between two readings; a process that started in between counts from zero,
// one that ended in between is lost (the engine's processes live as long as the program).
double cpu_between(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after);

}  // namespace bench
