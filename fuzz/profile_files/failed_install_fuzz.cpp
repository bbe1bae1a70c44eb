// Feeds arbitrary bytes to the failed-install record: the first sixteen bytes are the file's
// modification time (seconds and nanoseconds), the rest its text. A record dated anywhere, read at
// any time, holds an install back only within the day after its date.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "vara_update/install_retry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 16) return 0;
    std::int64_t seconds;
    std::uint64_t nanoseconds;
    std::memcpy(&seconds, data, 8);
    std::memcpy(&nanoseconds, data + 8, 8);
    const struct timespec modified {
        static_cast<time_t>(seconds), static_cast<long>(nanoseconds % 1'000'000'000)
    };
    const std::string text(reinterpret_cast<const char*>(data) + 16, size - 16);
    const std::optional<shell::FailedInstall> record = shell::failed_install_from(text, modified);
    if (record.has_value() != text.ends_with('\n')) std::abort();
    if (!record) return 0;

    using Clock = std::chrono::system_clock;
    for (const std::time_t at :
         {std::time_t{0}, std::time_t{1'800'000'000}, std::time_t{4'102'444'800}}) {
        const Clock::time_point now = Clock::from_time_t(at);
        const bool held = shell::install_held_back(record, record->version, now);
        if (held && !(record->when <= now && record->when + shell::INSTALL_RETRY_AFTER > now))
            std::abort();
        if (shell::install_held_back(record, record->version + "x", now)) std::abort();
    }
    return 0;
}
