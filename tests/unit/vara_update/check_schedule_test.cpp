#include "vara_update/check_schedule.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

using namespace std::chrono_literals;

// The wall clock is no input: a date or time-zone change leaves the check clock where it was, and
// only the time since the last cycle ended, suspends included, decides the wait.
TEST(CheckSchedule, WaitsTheIntervalFromTheEndOfTheLastCycle) {
    const CheckClock::time_point end = CheckClock::time_point(1000h);
    const struct {
        const char* name;
        CheckClock::time_point now;
        CheckClock::duration wait;
    } cases[] = {
        {"just ended", end, 6h},
        {"two hours on (wall clock set back three days meanwhile)", end + 2h, 4h},
        {"a signal woke the sleep a moment early", end + 6h - 1ns, 1ns},
        {"due", end + 6h, 0ns},
        {"suspended three days", end + 72h, 0ns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wait_before_next_check(end, c.now, 6h), c.wait);
    }
}

// Failed checks are retried after 5, 15 and 60 minutes, then at the regular interval; one that
// works brings the regular interval back. A regular interval shorter than a retry's wins.
TEST(CheckSchedule, FailedChecksAreRetriedSoonerAFewTimes) {
    const struct {
        unsigned failures;
        std::chrono::seconds regular, interval;
    } cases[] = {
        {0, 6h, 6h},  {1, 6h, 5min},   {2, 6h, 15min},    {3, 6h, 60min},  {4, 6h, 6h},
        {40, 6h, 6h}, {1, 2min, 2min}, {3, 30min, 30min}, {0, 2min, 2min},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.failures << " failures, regular " << c.regular.count() << " s");
        EXPECT_EQ(check_interval(c.failures, c.regular), c.interval);
    }
}

// The network's return is kept until taken, once, and a wait that starts after it ends at once.
TEST(CheckSchedule, TheNetworksReturnIsTakenOnceAndEndsTheWait) {
    NetworkWake wake;
    EXPECT_FALSE(wake.take());
    wake.notify();
    wake.notify();
    wake.sleep(6h);
    EXPECT_TRUE(wake.take());
    EXPECT_FALSE(wake.take());
}

}  // namespace
}  // namespace shell
