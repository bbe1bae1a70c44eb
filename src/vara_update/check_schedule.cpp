/*
 * Works out how long to wait between update checks and carries out the wait. The failure count
 * gives an interval, the interval and the end of the last cycle give the time left on CheckClock,
 * and NetworkWake sleeps in short steps that another thread can end. Its two flags share one
 * mutex: take() clears what notify() sets, while an interrupt() stays set.
 */
#include "vara_update/check_schedule.h"

#include <algorithm>
#include <iterator>
#include <utility>

#ifdef _WIN32
#include <thread>
#else
#include <time.h>
#endif

namespace shell {

#ifdef _WIN32
// Windows' steady clock (the performance counter) goes on during sleep.
CheckClock::time_point CheckClock::now() {
    return time_point(
        std::chrono::duration_cast<duration>(std::chrono::steady_clock::now().time_since_epoch()));
}

void CheckClock::sleep(duration wait) { std::this_thread::sleep_for(wait); }
#else
CheckClock::time_point CheckClock::now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

void CheckClock::sleep(duration wait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    // The nanosecond field must stay below one second, so a wait of 1.5 s is split into 1 and
    // 500000000.
    const struct timespec span {
        static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())
    };
    // Unlike std::this_thread::sleep_for (CLOCK_MONOTONIC), this sleep ends on time across a
    // suspend.
    (void)::clock_nanosleep(CLOCK_BOOTTIME, 0, &span, nullptr);
}
#endif

std::chrono::seconds check_interval(unsigned failures_in_a_row, std::chrono::seconds regular) {
    using namespace std::chrono_literals;
    constexpr std::chrono::seconds retries[] = {5min, 15min, 60min};
    if (failures_in_a_row == 0 || failures_in_a_row > std::size(retries)) return regular;
    // With a regular interval of 10 minutes, the first failure gives 5 and the second gives 10,
    // not 15.
    return std::min(retries[failures_in_a_row - 1], regular);
}

void NetworkWake::notify() {
    {
        std::lock_guard lock(m_mutex);
        m_back = true;
    }
    m_changed.notify_all();
}

bool NetworkWake::take() {
    std::lock_guard lock(m_mutex);
    // Read and cleared under one lock, so a notify() that comes just after is kept for the next
    // call.
    return std::exchange(m_back, false);
}

void NetworkWake::sleep(CheckClock::duration wait) {
    using namespace std::chrono_literals;
    std::unique_lock lock(m_mutex);
    // The condition is tested before waiting, so a notify() not yet taken ends this sleep at once.
    m_changed.wait_for(lock, std::min<CheckClock::duration>(wait, 1min),
                       [this] { return m_back || m_interrupted; });
}

void NetworkWake::interrupt() {
    {
        std::lock_guard lock(m_mutex);
        m_interrupted = true;
    }
    m_changed.notify_all();
}

CheckClock::duration wait_before_next_check(CheckClock::time_point cycle_end,
                                            CheckClock::time_point now,
                                            std::chrono::seconds interval) {
    const CheckClock::time_point due = cycle_end + interval;
    // A cycle that ended at 100 s with an interval of 300 s leaves 150 s at 250 s, and zero from
    // 400 s on.
    return now < due ? due - now : CheckClock::duration::zero();
}

}  // namespace shell
