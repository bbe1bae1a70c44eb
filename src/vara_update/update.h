#pragma once

// The shell's side of self-update: the pending-update slot, the background update thread with its
// check cycle, the update event, and the install step at quit.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/json.h"
#include "framework/result.h"
#include "framework/semver.h"
#include "updater/config.h"
#include "updater/feed.h"
#include "updater/install.h"
#include "updater/service.h"
#include "updater/transport.h"
#include "updater/updater.h"
#include "vara_update/check_schedule.h"
#include "vara_update/kept_update.h"

namespace shell {

inline constexpr std::string_view UPDATE_EVENT = "vara-update";
inline constexpr std::string_view UPDATE_FEED_VARIABLE = "VARA_UPDATE_FEED";
inline constexpr std::chrono::seconds UPDATE_INTERVAL{21600};

// The pending-update slot, shared by the update thread and the main thread behind one lock.
class Ready {
  public:
    // Runs `f` with the slot while holding the lock. The lock is held only to look at, take or put
    // the update: `f` never waits for anything else.
    template <class F>
    decltype(auto) with_slot(F&& f) {
        const std::lock_guard lock(m_mutex);
        return f(m_pending);
    }

    // The pending update's version text, if one is waiting.
    std::optional<std::string> pending_version() const;

    // The release that the feed offers where the system, not the shell, installs updates.
    void set_available(std::string version);
    std::optional<std::string> available_version() const;

  private:
    mutable std::mutex m_mutex;
    std::optional<PendingUpdate> m_pending;
    std::optional<std::string> m_available;
};

// The update service and the pending-update slot, made at start-up and handed to the update
// thread, the status command and the install step at quit.
struct Updates {
    std::shared_ptr<updater::UpdaterService> service;
    std::shared_ptr<Ready> ready;
};

// The update status: {"state":"none","version":null}, or "ready" with the waiting version.
fw::Json update_status(const std::optional<std::string>& version);
// {"state":"available","version":...}: a release that the system's updates will install.
fw::Json available_status(const std::string& version);

// The answer of the page command "vara_update_status": the status of the pending update, "none"
// without a slot or with an empty one. Reads the slot under its lock; never fails.
fw::Json vara_update_status(const Ready* ready);

// The value of VARA_UPDATE_FEED when it can be used: set, not empty and valid UTF-8.
std::optional<std::string> usable_feed_override(const char* value);

// The endpoint list that an override value stands for; the error names the variable and carries
// the URL parser's message.
fw::Result<std::vector<std::string>> override_endpoints(std::string_view value);

// A release whose package failed verification, as the feed offered it.
struct RefusedRelease {
    std::string version;
    std::string signature;
    bool operator==(const RefusedRelease&) const = default;
};

// Everything one check cycle works with. Taken from the application in production; tests fill it.
struct CheckEnvironment {
    updater::Config config;
    fw::SemVer current;
    updater::Target target;
    updater::Transport transport;
    std::shared_ptr<Ready> ready;
    // The raw value of VARA_UPDATE_FEED, or null when unset.
    std::function<const char*()> feed_variable;
    // Sends the update event to the main window; failures are the caller's to ignore.
    std::function<void(const fw::Json& status)> emit_status;
    // Writes one diagnostic line (without its newline) to the standard error stream.
    std::function<void(const std::string& line)> write_line;
    // Tells the user that `version` is ready, from the update thread; none where nobody is told.
    std::function<void(const std::string& version)> announce;
    // Whether the install of `version` at quit is held back after a recent failed install of it;
    // none where nothing is. A held-back update is not announced: it would not install at quit.
    std::function<bool(const std::string& version)> install_held_back;
    // Where a verified update is kept between runs; production uses the edition's state folder.
    UpdateKeeping keeping;
    // Where the system's package manager or the administrator's policy installs updates: a release
    // found is only made known (the "available" status and bar), never downloaded.
    bool notify_only = false;
    // Tells the user that `version` is available, from the update thread; none where nobody is
    // told.
    std::function<void(const std::string& version)> announce_available;
    // The machine's id, whose hash with a release's version decides whether a staged release
    // (the feed's "rollout") reaches this copy; none where the machine has no id.
    std::optional<std::string> machine_id;
    // The last release refused, which is not downloaded again while the feed offers exactly it.
    // Written by the cycles, which run one at a time.
    std::shared_ptr<std::optional<RefusedRelease>> refused =
        std::make_shared<std::optional<RefusedRelease>>();
};

// The environment of the running application: the settings of `service` (set up), the edition
// version, this build's target, `ready`, and the main window's update bar as the announcement.
CheckEnvironment check_environment(const fw::AppHandle& app, const updater::UpdaterService& service,
                                   std::shared_ptr<Ready> ready);

// One check cycle: asks the feed, downloads a new release that is not already pending and was not
// refused before, verifies it, keeps it, stores it in the slot, reports it, emits the update event
// and announces it.
// The error is the cycle's failure text.
fw::Result<void> run_check_cycle(const CheckEnvironment& environment);

// At the start of the update thread: a kept update in the old folder is moved (move_kept_update),
// then a kept update that verifies again from disk becomes the pending one, reported with
// "vara-update: {} ready from an earlier download, installs on quit", the update event and the
// announcement. Returns whether one did.
bool restore_kept_update(const CheckEnvironment& environment);

// When the update thread checks: `interval` after the end of the previous cycle on the clock `now`
// (sooner after failed cycles, see check_interval), waiting with `sleep`, which may wake early.
// After a failed cycle, `network_back` telling that the network came back brings the next check
// NETWORK_BACK_DELAY after the last. `interrupt` ends a sleep in progress early (any thread).
struct UpdateSchedule {
    std::chrono::seconds interval = UPDATE_INTERVAL;
    std::function<CheckClock::time_point()> now = CheckClock::now;
    std::function<void(CheckClock::duration)> sleep = CheckClock::sleep;
    // Whether the network came back since the last call.
    std::function<bool()> network_back = [] { return false; };
    std::function<void()> interrupt = [] {};
};

// Whether the update thread was asked to end. Any thread.
class UpdateStop {
  public:
    void request() { m_requested.store(true); }
    bool requested() const { return m_requested.load(); }

  private:
    std::atomic<bool> m_requested{false};
};

// The update thread's body: a cycle at once, a "check failed" line for a failed one, then the
// interval (or a retry's), until `stop` is requested: the loop then ends after the cycle or the
// wait in progress.
void run_update_loop(const CheckEnvironment& environment, const UpdateSchedule& schedule,
                     const UpdateStop& stop);

// The running update thread "vara-update". stop() asks it to end and waits until it has (a check in
// progress finishes first; every request has its time limits). Destroyed without stop(), the thread
// goes on until the process ends, as it does in production.
class UpdateChecks {
  public:
    UpdateChecks(pthread_t thread, std::shared_ptr<UpdateStop> stop,
                 std::function<void()> interrupt)
        : m_thread(thread), m_stop(std::move(stop)), m_interrupt(std::move(interrupt)) {}
    UpdateChecks(const UpdateChecks&) = delete;
    UpdateChecks& operator=(const UpdateChecks&) = delete;
    ~UpdateChecks();

    void stop();

  private:
    pthread_t m_thread;
    std::shared_ptr<UpdateStop> m_stop;
    std::function<void()> m_interrupt;
    bool m_joined = false;
};

// Starts the thread "vara-update", which checks with `updates.service` (set up) and fills
// `updates.ready`; none when the thread cannot be started, which is not reported. Without a
// schedule, the thread waits on the check clock and hears from the platform's network monitor where
// there is one. Main thread.
std::unique_ptr<UpdateChecks> start_update_checks(fw::AppHandle app, const Updates& updates);
std::unique_ptr<UpdateChecks> start_update_checks(fw::AppHandle app, const Updates& updates,
                                                  UpdateSchedule schedule);

// At the exit: takes the pending update out of `updates.ready` (nothing without a slot) and
// installs it with the settings of `updates.service` after letting the lock go, writing
// "vara-update: {} installed" or "vara-update: install failed: {}". A version whose install failed
// recently (the record in `options.failure_record`, see install_retry.h) is not installed.
// Production keeps the record in the application configuration folder.
void install_pending_update(fw::AppHandle app, const Updates& updates);
void install_pending_update(fw::AppHandle app, const Updates& updates,
                            const updater::DebInstallOptions& options);

// The exit step: installs the pending update when the application was asked to end. When the
// desktop session is ending the update is left alone, writing "vara-update: {} waits for the next
// start: the session is ending": an install then could ask for a password nobody answers, be cut
// off by the shutdown, or start the shell again into a session that is gone. The next start finds
// it at the feed again.
void finish_pending_update(fw::AppHandle app, const Updates& updates, fw::ExitReason reason);
void finish_pending_update(fw::AppHandle app, const Updates& updates, fw::ExitReason reason,
                           const updater::DebInstallOptions& options);

// Writes one "vara-update: ..." line through the shell's diagnostics, in a single write.
void write_update_line(const std::string& line);

}  // namespace shell
