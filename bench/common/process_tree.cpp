/*
 * Takes snapshots of a program's processes from the text files under /proc. process_tree() settles
 * which pids belong to the program, and the tree_* functions then read the files of each pid in
 * that list. Processes and threads can end between the listing and the reading, so the readers
 * give zero or nothing, or skip an entry, when there is no text to parse. CPU figures are running
 * totals: a caller takes two snapshots and subtracts them, for processes with cpu_between().
 */
#include "process_tree.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>

#include "harness/process.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// Parent of a process from /proc/<pid>/stat (the field after the parenthesised name), and its
// group.
std::optional<std::pair<pid_t, pid_t>> parent_and_group(pid_t pid) {
    const std::string stat = e2e::read_file(fs::path("/proc") / std::to_string(pid) / "stat");
    // The name may itself hold spaces and parentheses, so the last ')' is the one that ends it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid, pgrp;
    if (!(rest >> state >> ppid >> pgrp)) return std::nullopt;
    return std::pair{ppid, pgrp};
}

// User and system time of one thread of a process (its task folder), in seconds.
double thread_cpu_seconds(const fs::path& task) {
    const std::string stat = e2e::read_file(task / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    // i is the field's number in stat: the state is field 3, utime 14 and stime 15, so the earlier
    // fields are read only to be passed over.
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stoull(field);
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

std::string comm(const fs::path& dir) {
    std::string name = e2e::read_file(dir / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

}  // namespace

std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, pid_t> parent;
    std::set<pid_t> tree = {root};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const pid_t pid = std::stoi(name);
        if (auto found = parent_and_group(pid)) {
            parent[pid] = found->first;
            // A group bears the pid of its leader, so this matches only when root leads its own
            // group.
            if (found->second == root) tree.insert(pid);
        }
    }
    // Pids say nothing about age once they wrap, so a child can come before its parent in the map.
    // With 300 a child of 500 and 500 a child of root, the first pass adds only 500, the second
    // adds 300, and the third adds nothing and ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : parent)
            if (tree.contains(ppid) && tree.insert(pid).second) grew = true;
    }
    return {tree.begin(), tree.end()};
}

double cpu_seconds(pid_t pid) {
    const std::string stat = e2e::read_file(fs::path("/proc") / std::to_string(pid) / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // The process's own stat already sums its threads. At 100 ticks a second, 250 ticks come out
    // as 2.5 s.
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

std::optional<ProcessFigures> process_figures(pid_t pid) {
    const fs::path dir = fs::path("/proc") / std::to_string(pid);
    std::istringstream rollup(e2e::read_file(dir / "smaps_rollup"));
    ProcessFigures memory;
    memory.pid = pid;
    memory.name = comm(dir);
    bool found = false;
    for (std::string line; std::getline(rollup, line);) {
        // The colon matters, as smaps_rollup also has lines such as Pss_Anon. atol skips the
        // padding and stops at the unit.
        if (line.starts_with("Pss:")) {
            memory.pss_kib = std::atol(line.c_str() + 4);
            found = true;
        } else if (line.starts_with("Anonymous:")) {
            memory.anon_kib = std::atol(line.c_str() + 10);
        }
    }
    if (!found) return std::nullopt;  // gone, or a kernel thread
    memory.cpu_s = cpu_seconds(pid);
    // Mapping Mesa is not enough (GTK maps it in every process); llvmpipe starts its threads only
    // for a context that renders.
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(dir / "task", ec)) {
        const std::string thread = e2e::read_file(task.path() / "comm");
        if (thread.starts_with("llvmpipe")) memory.software_gl = true;
        // This time is also part of cpu_s, so the two must not be added together.
        if (thread.starts_with("vara-"))
            memory.shell_threads_cpu_s += thread_cpu_seconds(task.path());
    }
    return memory;
}

std::map<pid_t, double> tree_cpu(pid_t root) {
    std::map<pid_t, double> cpu;
    for (pid_t pid : process_tree(root)) cpu[pid] = cpu_seconds(pid);
    return cpu;
}

// With {10: 1.0, 11: 2.0} before and {10: 1.5, 12: 0.3} after, the result is 0.5 + 0.3 = 0.8 s;
// pid 11 adds nothing.
double cpu_between(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after) {
    double spent = 0;
    for (const auto& [pid, cpu] : after) {
        const auto earlier = before.find(pid);
        spent += cpu - (earlier == before.end() ? 0 : earlier->second);
    }
    return spent;
}

std::map<pid_t, ThreadActivity> tree_activity(pid_t root) {
    std::map<pid_t, ThreadActivity> threads;
    for (pid_t pid : process_tree(root)) {
        const fs::path dir = fs::path("/proc") / std::to_string(pid);
        const std::string process = comm(dir);
        std::error_code ec;
        for (const auto& task : fs::directory_iterator(dir / "task", ec)) {
            ThreadActivity activity{pid, process, comm(task.path()), 0, 0};
            // schedstat: time on a CPU (ns), time waiting to run (ns), time slices.
            std::istringstream schedstat(e2e::read_file(task.path() / "schedstat"));
            unsigned long long on_cpu_ns = 0;
            if (!(schedstat >> on_cpu_ns)) continue;  // gone meanwhile
            activity.cpu_s = double(on_cpu_ns) / 1e9;
            std::istringstream status(e2e::read_file(task.path() / "status"));
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("voluntary_ctxt_switches:") ||
                    line.starts_with("nonvoluntary_ctxt_switches:"))
                    activity.switches += std::atol(line.c_str() + line.find(':') + 1);
            threads[std::stoi(task.path().filename().string())] = std::move(activity);
        }
    }
    return threads;
}

std::vector<ProcessFigures> tree_figures(pid_t root) {
    std::vector<ProcessFigures> figures;
    for (pid_t pid : process_tree(root))
        if (auto process = process_figures(pid)) figures.push_back(std::move(*process));
    return figures;
}

}  // namespace bench
