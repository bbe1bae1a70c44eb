#pragma once

// When the update thread checks the feed. Intervals are measured on a clock that the wall clock
// cannot move: a user changing the date or time zone, or a clock corrected after a wrong boot, shifts
// no check. It counts the time the machine spends suspended, so a laptop that slept through a check
// checks when it wakes instead of six waking hours later.

#include <chrono>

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

// How long to wait from `now` before the next check, when the last cycle ended at `cycle_end`;
// zero when it is due.
CheckClock::duration wait_before_next_check(CheckClock::time_point cycle_end, CheckClock::time_point now,
                                            std::chrono::seconds interval);

}  // namespace shell
