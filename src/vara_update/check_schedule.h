#pragma once

// When the update thread checks the feed. Intervals are measured on a clock that the wall clock
// cannot move: a user changing the date or time zone, or a clock corrected after a wrong boot,
// shifts no check. It counts the time the machine spends suspended, so a laptop that slept through
// a check checks when it wakes instead of six waking hours later.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace shell {

// A steady clock that goes on during suspend (CLOCK_BOOTTIME on Linux).
struct CheckClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<CheckClock>;
    static constexpr bool is_steady = true;

    static time_point now();
    // Sleeps `wait` on this clock, or less when a signal cuts it short.
    static void sleep(duration wait);
};

// The interval before the next check: the regular one after a cycle that worked; after failed ones
// (offline, a server error) 5, 15 and 60 minutes for the first three in a row, then the regular one
// again, so that a machine that starts offline finds an update soon after it goes online. None is
// longer than the regular interval.
std::chrono::seconds check_interval(unsigned failures_in_a_row, std::chrono::seconds regular);

// After a failed check, the network coming back brings the next check, though no sooner than this
// after the last one: a burst of network changes makes one check, and one "check failed" line at
// most.
inline constexpr std::chrono::seconds NETWORK_BACK_DELAY{30};

// How long to wait from `now` before the next check, when the last cycle ended at `cycle_end`;
// zero when it is due.
CheckClock::duration wait_before_next_check(CheckClock::time_point cycle_end,
                                            CheckClock::time_point now,
                                            std::chrono::seconds interval);

// Tells the update thread's wait that the network came back. The wait goes in steps of at most a
// minute on the steady clock, so that the caller reads its check clock again soon after a resume.
class NetworkWake {
  public:
    // Any thread.
    void notify();
    // Whether the network came back since the last call.
    bool take();
    // Sleeps `wait`, or less when notify() or interrupt() comes.
    void sleep(CheckClock::duration wait);
    // Ends the sleep in progress and every later one at once: the update thread is asked to end.
    void interrupt();

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_back = false;
    bool m_interrupted = false;
};

}  // namespace shell
