#include "vara_update/update.h"

#include <pthread.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <boost/url/parse.hpp>
#include <cstdlib>
#include <exception>
#include <utility>

#include "framework/cache_dir.h"
#include "framework/diagnostics.h"
#include "framework/utf8.h"
#include "updater/service.h"
#include "vara_update/install_retry.h"
#include "vara_update/update_notice.h"
#if !defined(_WIN32)
#include "updater/rollout.h"
#include "vara_update/admin_policy.h"
#include "vara_update/system_updates.h"
#endif

namespace shell {

namespace {

struct UpdateThread {
    CheckEnvironment environment;
    UpdateSchedule schedule;
    std::shared_ptr<UpdateStop> stop;
    // The package and the maker's repository that apt may update it from; empty without one.
    std::string system_package;
    std::string system_repository;
};

// The first check starts with the shell, while the first page is being painted: at the lowest
// priority it takes only what the start-up leaves of the cores. (Not an idle-only class, which
// could starve the thread while it holds the lock that the status command reads under.)
void lower_own_priority() {
#ifdef _WIN32
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST);
#else
    (void)::setpriority(PRIO_PROCESS, ::gettid(), 19);
#endif
}

#if !defined(_WIN32)
// The edition's repository for apt, when it names one.
std::string apt_repository_url(const fw::AppHandle& app) {
    const fw::Json& plugins = app.config().plugins;
    const fw::Json::json_pointer url("/updater/apt/url");
    return plugins.contains(url) && plugins[url].is_string() ? plugins[url].get<std::string>()
                                                             : std::string();
}
#endif

void* update_thread_main(void* arg) {
    pthread_setname_np(pthread_self(), "vara-update");
    lower_own_priority();
    const std::unique_ptr<UpdateThread> thread(static_cast<UpdateThread*>(arg));
#if !defined(_WIN32)
    // Asked here, off the main thread: apt reads its whole cache to answer.
    if (!thread->system_package.empty() &&
        system_updates_package(thread->system_package, thread->system_repository))
        thread->environment.notify_only = true;
#endif
    // A kept download is of use only where the shell installs updates itself.
    if (!thread->environment.notify_only) (void)restore_kept_update(thread->environment);
    run_update_loop(thread->environment, thread->schedule, *thread->stop);
    return nullptr;
}

}  // namespace

// Returns a copy made under the lock, so the caller can go on using the text after the slot is
// replaced or emptied.
std::optional<std::string> Ready::pending_version() const {
    const std::lock_guard lock(m_mutex);
    if (!m_pending) return std::nullopt;
    return m_pending->update.version;
}

fw::Json update_status(const std::optional<std::string>& version) {
    fw::Json status = fw::Json::object();
    status["state"] = version ? "ready" : "none";
    status["version"] = version ? fw::Json(*version) : fw::Json(nullptr);
    return status;
}

void Ready::set_available(std::string version) {
    const std::lock_guard lock(m_mutex);
    m_available = std::move(version);
}

std::optional<std::string> Ready::available_version() const {
    const std::lock_guard lock(m_mutex);
    return m_available;
}

fw::Json available_status(const std::string& version) {
    fw::Json status = fw::Json::object();
    status["state"] = "available";
    status["version"] = version;
    return status;
}

fw::Json vara_update_status(const Ready* ready) {
    if (ready == nullptr) return update_status(std::nullopt);
    if (const std::optional<std::string> pending = ready->pending_version())
        return update_status(pending);
    if (const std::optional<std::string> available = ready->available_version())
        return available_status(*available);
    return update_status(std::nullopt);
}

std::optional<std::string> usable_feed_override(const char* value) {
    if (value == nullptr || *value == '\0' || !fw::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

fw::Result<std::vector<std::string>> override_endpoints(std::string_view value) {
    // The feed's placeholders ("{{target}}") are written with braces, which RFC 3986 refuses; they
    // travel percent-encoded, the form in which the checker replaces them first.
    std::string encoded;
    for (const char c : value) {
        if (c == '{')
            encoded += "%7B";
        else if (c == '}')
            encoded += "%7D";
        else
            encoded += c;
    }
    const auto parsed = boost::urls::parse_absolute_uri(encoded);
    if (!parsed)
        return fw::error(std::string(UPDATE_FEED_VARIABLE) + ": " + parsed.error().message());
    return std::vector<std::string>{std::move(encoded)};
}

namespace {

// The record of the last failed install, in the application configuration folder; none without one.
std::filesystem::path failed_install_record(const fw::AppHandle& app) {
    const fw::Result<std::filesystem::path> folder = app.app_config_dir();
    return folder ? *folder / FAILED_INSTALL_FILE : std::filesystem::path();
}

// Announces `version` unless its install at quit is held back.
void announce_ready(const CheckEnvironment& environment, const std::string& version) {
    if (!environment.announce) return;
    if (environment.install_held_back && environment.install_held_back(version)) return;
    environment.announce(version);
}

}  // namespace

CheckEnvironment check_environment(const fw::AppHandle& app, const updater::UpdaterService& service,
                                   std::shared_ptr<Ready> ready) {
    CheckEnvironment environment;
    environment.config = service.config();
    environment.current = app.package_info().version;
    environment.target = updater::build_target();
    environment.ready = std::move(ready);
    environment.feed_variable = [] { return std::getenv(UPDATE_FEED_VARIABLE.data()); };
    environment.emit_status = [app](const fw::Json& status) {
        (void)app.emit_to(fw::MAIN_WINDOW_LABEL, UPDATE_EVENT, status);
    };
    environment.write_line = write_update_line;
    // The bar belongs to the main thread, and so does what it remembers.
    environment.announce =
        [app, notice = std::make_shared<UpdateNoticeState>()](const std::string& version) {
            (void)app.run_on_main_thread(
                [app, notice, version] { show_update_notice(app, notice, version); });
        };
    environment.install_held_back = [record =
                                         failed_install_record(app)](const std::string& version) {
        return shell::install_held_back(read_failed_install(record), version,
                                        std::chrono::system_clock::now());
    };
#if !defined(_WIN32)
    // Without a state folder nothing is kept; the update then waits in memory only, as on Windows,
    // whose installers carry no identity that the kept file could be checked against.
    const auto getenv = [](const char* name) { return std::getenv(name); };
    if (const fw::Result<std::filesystem::path> state =
            fw::resolve_app_state_dir(app.config().identifier, getenv)) {
        environment.keeping = UpdateKeeping{*state / KEPT_UPDATE_FOLDER,
                                            app.package_info().package_name,
                                            {},
                                            environment.transport.max_package_bytes};
        if (const fw::Result<std::filesystem::path> cache =
                fw::resolve_app_cache_dir(app.config().identifier, getenv))
            environment.keeping.old_folder = *cache / KEPT_UPDATE_FOLDER;
    }
#endif
    return environment;
}

fw::Result<void> run_check_cycle(const CheckEnvironment& environment) {
    updater::CheckerBuilder builder(environment.config, environment.current, environment.target,
                                    environment.transport);
    if (const std::optional<std::string> feed = usable_feed_override(environment.feed_variable())) {
        FW_TRY(builder.endpoints(FW_TRY(override_endpoints(*feed))));
    }
    const updater::Checker checker = FW_TRY(builder.build());
    std::optional<updater::Update> found = FW_TRY(checker.check());
    if (!found) return fw::ok();
#if !defined(_WIN32)
    // A staged release reaches this copy only when the machine's bucket for it is below the
    // rollout.
    const std::optional<unsigned> rollout = FW_TRY(updater::manifest_rollout(found->raw));
    const std::optional<unsigned> bucket =
        environment.machine_id
            ? std::optional(updater::rollout_bucket(*environment.machine_id, found->version))
            : std::nullopt;
    if (!updater::rollout_takes(rollout, bucket)) {
        environment.write_line("vara-update: " + found->version + " reaches " +
                               std::to_string(*rollout) + "% of machines so far, not yet this one");
        return fw::ok();
    }
#endif
    if (environment.notify_only) {
        if (environment.ready->available_version() == found->version) return fw::ok();
        environment.ready->set_available(found->version);
        environment.write_line("vara-update: " + found->version + " is available");
        environment.emit_status(available_status(found->version));
        if (environment.announce_available) environment.announce_available(found->version);
        return fw::ok();
    }

    // The same version is never downloaded twice in one run, nor a refused package again while the
    // feed offers exactly it.
    if (environment.ready->pending_version() == found->version) return fw::ok();
    const RefusedRelease offered{found->version, found->signature};
    if (*environment.refused == offered) return fw::ok();

    updater::UnverifiedPackage fetched =
        FW_TRY(updater::fetch_package(*found, environment.config, environment.transport));
    fw::Result<std::vector<std::uint8_t>> verified =
        std::move(fetched).verify(*found, environment.config);
    if (!verified) {
        *environment.refused = offered;
        return std::move(verified).take_error();
    }
    std::vector<std::uint8_t> installer = std::move(verified).value();
    if (!environment.keeping.folder.empty()) {
        if (fw::Result<void> kept = keep_update(environment.keeping.folder, *found, installer);
            !kept) {
            // A full or broken cache: the verified package still waits in memory and installs on
            // quit, where its identity is checked on the file the install writes; only the next
            // start will not find it. An older kept update is of no use beside it.
            forget_kept_update(environment.keeping.folder);
            environment.write_line("vara-update: cannot keep " + found->version +
                                   " for a later start: " + kept.error());
        } else if (fw::Result<void> identity =
                       check_kept_identity(environment.keeping, *found, installer);
                   !identity) {
            forget_kept_update(environment.keeping.folder);
            *environment.refused = offered;
            return identity;
        }
    }
    const std::string version = found->version;
    std::optional<PendingUpdate> previous =
        environment.ready->with_slot([&](std::optional<PendingUpdate>& slot) {
            std::optional<PendingUpdate> replaced = std::move(slot);
            slot = PendingUpdate{std::move(*found), std::move(installer)};
            return replaced;
        });
    previous.reset();  // the replaced package is released outside the lock

    environment.write_line("vara-update: " + version + " downloaded, installs on quit");
    environment.emit_status(update_status(version));
    announce_ready(environment, version);
    return fw::ok();
}

bool restore_kept_update(const CheckEnvironment& environment) {
    move_kept_update(environment.keeping, environment.write_line);
    std::optional<PendingUpdate> kept = load_kept_update(
        environment.keeping, environment.config, environment.current, environment.write_line);
    if (!kept) return false;
    const std::string version = kept->update.version;
    environment.ready->with_slot(
        [&](std::optional<PendingUpdate>& slot) { slot = std::move(kept); });
    environment.write_line("vara-update: " + version +
                           " ready from an earlier download, installs on quit");
    environment.emit_status(update_status(version));
    announce_ready(environment, version);
    return true;
}

void run_update_loop(const CheckEnvironment& environment, const UpdateSchedule& schedule,
                     const UpdateStop& stop) {
    unsigned failures_in_a_row = 0;
    while (!stop.requested()) {
        (void)schedule
            .network_back();  // what the network did before this cycle says nothing after it
        fw::Result<void> cycle = fw::ok();
        try {
            cycle = run_check_cycle(environment);
        } catch (const std::exception& e) {
            cycle = fw::error(e.what());
        }
        failures_in_a_row = cycle ? 0 : failures_in_a_row + 1;
        if (!cycle) environment.write_line("vara-update: check failed: " + cycle.error());
        std::chrono::seconds interval = check_interval(failures_in_a_row, schedule.interval);
        const CheckClock::time_point cycle_end = schedule.now();
        while (!stop.requested()) {
            if (schedule.network_back() && failures_in_a_row > 0)
                interval = std::min(interval, NETWORK_BACK_DELAY);
            const CheckClock::duration wait =
                wait_before_next_check(cycle_end, schedule.now(), interval);
            if (wait == CheckClock::duration::zero()) break;
            schedule.sleep(wait);
        }
    }
}

UpdateChecks::~UpdateChecks() {
    if (!m_joined) pthread_detach(m_thread);
}

void UpdateChecks::stop() {
    if (m_joined) return;
    m_stop->request();
    m_interrupt();
    pthread_join(m_thread, nullptr);
    m_joined = true;
}

std::unique_ptr<UpdateChecks> start_update_checks(fw::AppHandle app, const Updates& updates) {
    UpdateSchedule schedule;
    auto wake = std::make_shared<NetworkWake>();
    schedule.sleep = [wake](CheckClock::duration wait) { wake->sleep(wait); };
    schedule.interrupt = [wake] { wake->interrupt(); };
    if (app.on_network_back([wake] { wake->notify(); }))
        schedule.network_back = [wake] { return wake->take(); };
    return start_update_checks(std::move(app), updates, std::move(schedule));
}

std::unique_ptr<UpdateChecks> start_update_checks(fw::AppHandle app, const Updates& updates,
                                                  UpdateSchedule schedule) {
    auto stop = std::make_shared<UpdateStop>();
    std::function<void()> interrupt = schedule.interrupt;
    auto* thread = new UpdateThread{
        check_environment(app, *updates.service, updates.ready), std::move(schedule), stop, {}, {}};
#if !defined(_WIN32)
    // The administrator's say, read once: "off" starts no thread, so the feed is never asked.
    const PolicyReading policy = read_admin_policy(admin_policy_file(app.config().identifier));
    if (policy.refusal) write_update_line(*policy.refusal);
    if (policy.policy.updates == UpdatesPolicy::Off) {
        delete thread;
        return nullptr;
    }
    const fw::Json::json_pointer channel_feed("/updater/channels/" +
                                              std::string(channel_name(policy.policy.channel)));
    if (app.config().plugins.contains(channel_feed) &&
        app.config().plugins[channel_feed].is_string())
        thread->environment.config.endpoints = {
            app.config().plugins[channel_feed].get<std::string>()};
    thread->environment.notify_only = policy.policy.updates == UpdatesPolicy::Notify;
    thread->environment.machine_id = updater::read_machine_id();
    thread->system_repository = apt_repository_url(app);
    if (!thread->system_repository.empty())
        thread->system_package = app.package_info().package_name;
    thread->environment.announce_available =
        [app, notice = std::make_shared<UpdateNoticeState>()](const std::string& version) {
            (void)app.run_on_main_thread(
                [app, notice, version] { show_available_notice(app, notice, version); });
        };
#endif
    pthread_t id;
    if (pthread_create(&id, nullptr, update_thread_main, thread) != 0) {
        delete thread;
        return nullptr;
    }
    return std::make_unique<UpdateChecks>(id, std::move(stop), std::move(interrupt));
}

void install_pending_update(fw::AppHandle app, const Updates& updates) {
    updater::DebInstallOptions options;
    options.failure_record = failed_install_record(app);
    install_pending_update(std::move(app), updates, options);
}

void install_pending_update(fw::AppHandle app, const Updates& updates,
                            const updater::DebInstallOptions& options) {
    if (!updates.ready) return;
    // The lock is let go before the install, which reads files and runs programs: the update thread
    // and the status command never wait for it.
    const std::optional<PendingUpdate> pending = updates.ready->with_slot(
        [](std::optional<PendingUpdate>& slot) { return std::exchange(slot, std::nullopt); });
    if (!pending) return;
    const updater::Config& config = updates.service->config();
    const std::string& version = pending->update.version;
    if (install_held_back(read_failed_install(options.failure_record), version,
                          std::chrono::system_clock::now())) {
        write_update_line("vara-update: " + version +
                          " not installed: its install failed less than " +
                          std::to_string(INSTALL_RETRY_AFTER.count()) + " hours ago");
        return;
    }
#if defined(_WIN32)
    (void)app;
    (void)options;
    const fw::Result<void> installed = updater::install_package_windows(
        pending->installer, pending->update.signature, config.pubkey, config.install_mode,
        config.installer_args, nullptr);
#else
    const fw::Result<void> installed = updater::install_package(
        pending->installer, pending->update, config, app.package_info().package_name, options);
#endif
    if (installed)
        write_update_line("vara-update: " + version + " installed");
    else
        write_update_line("vara-update: install failed: " + installed.error());
}

namespace {

// The end of the session starts no install; the update is found at the feed again after the next
// start.
void leave_update_for_next_start(const Updates& updates) {
    if (!updates.ready) return;
    if (const std::optional<std::string> version = updates.ready->pending_version())
        write_update_line("vara-update: " + *version +
                          " waits for the next start: the session is ending");
}

}  // namespace

void finish_pending_update(fw::AppHandle app, const Updates& updates, fw::ExitReason reason) {
    if (reason == fw::ExitReason::Requested)
        install_pending_update(std::move(app), updates);
    else
        leave_update_for_next_start(updates);
}

void finish_pending_update(fw::AppHandle app, const Updates& updates, fw::ExitReason reason,
                           const updater::DebInstallOptions& options) {
    if (reason == fw::ExitReason::Requested)
        install_pending_update(std::move(app), updates, options);
    else
        leave_update_for_next_start(updates);
}

void write_update_line(const std::string& line) {
    constexpr std::string_view prefix = "vara-update: ";
    const std::string_view text(line);
    fw::diagnose(fw::Voice::Update, text.starts_with(prefix) ? text.substr(prefix.size()) : text);
}

}  // namespace shell
