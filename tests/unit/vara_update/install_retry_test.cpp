/*
 * Checks how long a failed installation keeps the same version from being tried again. The record
 * is a small file: its line names the version and its modification time says when the attempt
 * failed. The tests cover the decision on plain values, the conversion of file times to the clock,
 * and the reading of a real file. Times that make no sense must lead to a new attempt and not to
 * an endless wait.
 */
#include "vara_update/install_retry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <limits>

#include "support/test_folder.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// The hold starts at the moment of failure and ends just before 24 hours: at 24h - 1s it applies,
// at 24h it does not. A record dated later than now holds nothing back, so a clock that was set
// back cannot prolong the wait. Versions are compared as text, so "1.0.2+build.1" counts as
// another version.
TEST(InstallRetry, HeldBackOnlyForTheFailedVersionWithinADay) {
    // A fixed instant instead of the current time keeps the table independent of when the test
    // runs.
    const Clock::time_point failed_at = Clock::from_time_t(1'800'000'000);
    const FailedInstall failed{"1.0.2", failed_at};
    const struct {
        const char* name;
        std::optional<FailedInstall> record;
        std::string version;
        Clock::time_point now;
        bool held_back;
    } cases[] = {
        {"no record", std::nullopt, "1.0.2", failed_at, false},
        {"just failed", failed, "1.0.2", failed_at, true},
        {"an hour later", failed, "1.0.2", failed_at + 1h, true},
        {"a second short of a day", failed, "1.0.2", failed_at + 24h - 1s, true},
        {"a day later", failed, "1.0.2", failed_at + 24h, false},
        {"another version", failed, "1.0.3", failed_at + 1h, false},
        {"same digits, other text", failed, "1.0.2+build.1", failed_at + 1h, false},
        {"clock set back", failed, "1.0.2", failed_at - 1h, false},
        {"dated three days ahead", failed, "1.0.2", failed_at - 72h, false},
        {"dated ten years back", failed, "1.0.2", failed_at + 10 * 8766h, false},
        {"dated at the clock's earliest", FailedInstall{"1.0.2", Clock::time_point::min()}, "1.0.2",
         failed_at, false},
        {"dated at the clock's latest", FailedInstall{"1.0.2", Clock::time_point::max()}, "1.0.2",
         failed_at, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(install_held_back(c.record, c.version, c.now), c.held_back);
    }
}

// File times far outside what the clock holds (a record from a machine whose clock was off by
// centuries) become the clock's ends, which never hold an install back.
TEST(InstallRetry, FileTimesBeyondTheClockAreItsEnds) {
    // A 64-bit count of nanoseconds reaches about 292 years to either side of 1970. The year 1900
    // therefore converts exactly, with its 5 ns added after the negative seconds, while 1500 and
    // 3000 lie outside and are clamped. Multiplying their seconds into nanoseconds first would
    // overflow.
    const struct {
        const char* name;
        struct timespec modified;
        Clock::time_point when;
    } cases[] = {
        {"the epoch", {0, 0}, Clock::from_time_t(0)},
        {"1900", {-2'208'988'800, 5}, Clock::from_time_t(-2'208'988'800) + 5ns},
        {"1500", {-14'831'769'600, 0}, Clock::time_point::min()},
        {"3000", {32'503'680'000, 999'999'999}, Clock::time_point::max()},
        {"the last second of time_t",
         {std::numeric_limits<time_t>::max(), 0},
         Clock::time_point::max()},
        {"the first second of time_t",
         {std::numeric_limits<time_t>::min(), 0},
         Clock::time_point::min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<FailedInstall> record = failed_install_from("1.0.2\n", c.modified);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->version, "1.0.2");
        EXPECT_EQ(record->when, c.when);
    }
}

TEST(InstallRetry, RecordIsTheVersionLineAndTheFileTime) {
    const test_support::TestFolder folder;
    const std::filesystem::path record = folder.path() / ".update-failed";

    // Neither a missing file nor an empty path is an error; both simply mean that there is no
    // record.
    EXPECT_FALSE(read_failed_install(record));
    EXPECT_FALSE(read_failed_install(""));

    // The newline completes the record and is not part of the version that is read back.
    std::ofstream(record, std::ios::binary) << "1.0.2\n";
    const struct timespec times[2] = {{1'800'000'000, 0}, {1'800'000'000, 0}};
    // The time is set after the writing, which would itself change it. The second entry is the
    // modification time, the one the record's date is taken from.
    ASSERT_EQ(::utimensat(AT_FDCWD, record.c_str(), times, 0), 0);
    const std::optional<FailedInstall> read = read_failed_install(record);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->version, "1.0.2");
    EXPECT_EQ(read->when, Clock::from_time_t(1'800'000'000));

    // A record cut short while it was written holds no version.
    std::ofstream(record, std::ios::binary) << "1.0";
    EXPECT_FALSE(read_failed_install(record));
}

}  // namespace
}  // namespace shell
