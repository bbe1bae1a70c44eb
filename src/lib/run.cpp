/*
 * Takes the shell from process start to exit on the framework. The edition record comes first,
 * because its identifier locates the profile to claim; a launch that finds a running shell hands
 * over its arguments and ends there. Otherwise the builder receives the services, page commands
 * and callbacks, and setup opens the main window, installs the menu and starts the update checks.
 * The callbacks share the window state store, the opener and the update state through shared
 * pointers. Leaving saves the window state and then, with the update service on, finishes a
 * pending update.
 */
#include "run.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>

#include "framework/diagnostics.h"
#include "framework/state_notice.h"
#include "lib/app_link.h"
#include "lib/autostart.h"
#include "lib/badge.h"
#include "lib/browser_sign_in.h"
#include "lib/edition.h"
#include "lib/main_window.h"
#include "lib/menu.h"
#include "services/app_info.h"
#include "services/fetch_service.h"
#include "services/http_service.h"
#include "services/image.h"
#include "services/menu_service.h"
#include "services/open_url_service.h"
#include "services/opener.h"
#include "services/paths.h"
#include "services/resources.h"
#include "services/tray_service.h"
#include "services/window_service.h"
#include "updater/service.h"
#include "vara_update/update.h"
#include "window_state/window_state.h"

namespace shell {

namespace {

// 8,388,608 bytes; the message in build_record_on_worker names the size too and has to change with
// it.
constexpr std::size_t RECORD_STACK_SIZE = 8 * 1024 * 1024;
// How long a second launch waits for the running shell, which may itself still be starting.
constexpr std::chrono::seconds HAND_OVER_PATIENCE{20};
// Has to equal POPUP_LABEL_PREFIX in popups.h, which popup_label puts before the number; otherwise
// is_tracked_window would start tracking popups.
constexpr std::string_view SIGN_IN_PREFIX = "signin-";
// How this build is shipped, as pages learn it.
constexpr const char* PACKAGE_TYPE = "deb";

// Result slot shared with the worker thread. `record` stays empty when the build threw, and then
// `failure` says why; a build that returned an error leaves it inside `record`.
struct RecordJob {
    std::optional<fw::Result<fw::Context>> record;
    std::string failure;
};

// Thread entry; `arg` is the RecordJob on the stack of build_record_on_worker. Exceptions are
// turned into text here because one that left the thread function would end the process without
// the diagnosis.
void* build_record_thread(void* arg) {
    auto* job = static_cast<RecordJob*>(arg);
    pthread_setname_np(pthread_self(), "vara-context");
    try {
        job->record.emplace(build_edition_record(edition_source()));
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown exception";
    }
    return nullptr;
}

// The record is built on a thread of its own with a large stack, and handed back when it ends.
fw::Context build_record_on_worker() {
    RecordJob job;
    pthread_attr_t attr;
    pthread_t thread;
    // The && chain stops at the first step that fails, so no thread is started with a smaller
    // stack than asked for.
    const bool started = pthread_attr_init(&attr) == 0 &&
                         pthread_attr_setstacksize(&attr, RECORD_STACK_SIZE) == 0 &&
                         pthread_create(&thread, &attr, build_record_thread, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) fw::fatal("unable to create thread with 8MiB stack");
    // The join keeps `job` alive for as long as the worker writes to it, and orders those writes
    // before the reads below, so no lock is needed.
    pthread_join(thread, nullptr);

    if (job.record && job.record->ok()) return std::move(*job.record).value();
    const std::string& why = job.record ? job.record->error() : job.failure;
    fw::diagnose(fw::Voice::Shell, "the generated context panicked during its creation: " + why);
    // _exit skips the atexit handlers and static destructors.
    _exit(101);
}

// Two shells of one edition must not write the same profile at once: a second launch hands over to
// the running shell and ends here, before it touches the profile. Without a profile folder, or in
// one that cannot be written, there is nothing to share.
std::optional<fw::ProfileLock> claim_profile(const std::string& identifier,
                                             const std::optional<std::string>& link,
                                             StartWindow start) {
    const auto dir =
        fw::resolve_app_data_dir(identifier, [](const char* name) { return std::getenv(name); });
    if (!dir) return std::nullopt;
    // What the running shell needs to act for this launch: second_launch_handler looks for links
    // and MINIMIZED_OPTION in the arguments and raises the window with the token.
    fw::Launch launch;
    if (link) launch.arguments.push_back(*link);
    if (start == StartWindow::Minimized) launch.arguments.emplace_back(MINIMIZED_OPTION);
    launch.activation_token = activation_token([](const char* name) { return std::getenv(name); });
    fw::Result<fw::ProfileClaim> claim = fw::ProfileClaim::claim(*dir, HAND_OVER_PATIENCE, launch);
    if (!claim) fw::fatal("error while building the desktop shell: " + claim.error());
    if (claim->unwritable) {
        fw::tell_profile_unwritable(*dir, *claim->unwritable);
        return std::nullopt;
    }
    // The unwritable case has returned above, so a claim without a lock here means that the
    // running shell took the launch. That is a success, hence status 0.
    if (!claim->lock) std::exit(0);
    return std::move(claim->lock);
}

// The app URL as the main window entry configures it; create_main_window has checked the entry.
std::optional<fw::Url> configured_app_url(const fw::AppHandle& app) {
    // The first entry labelled as the main window decides; without one there is no app URL, and
    // link_target then opens nothing.
    for (const fw::WindowConfig& window : app.config().windows)
        if (window.label == fw::MAIN_WINDOW_LABEL) return settle_app_url(window.url);
    return std::nullopt;
}

// A failed save is reported and otherwise ignored, so it does not hold up closing or quitting.
void save_window_state(window_state::WindowStateStore& store, const fw::AppHandle& app) {
    if (fw::Result<void> saved = store.save(app, window_state::ALL); !saved)
        fw::tell_unsaved(fw::KeptState::WindowState, saved.error());
}

}  // namespace

// A variable that is set but empty counts as missing: with XDG_ACTIVATION_TOKEN="" and
// DESKTOP_STARTUP_ID="abc" the result is "abc". The lookup is a parameter, so a caller can supply
// its own environment.
std::string activation_token(const std::function<const char*(const char*)>& getenv) {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const char* value = getenv(name); value != nullptr && *value != '\0') return value;
    return {};
}

// The error text of app_link_target is dropped here, so callers can't tell a refused link from an
// edition without links. Both start the main window without a link page.
std::optional<fw::Url> link_target(const fw::AppHandle& app, std::string_view link) {
    const std::optional<std::string> scheme = link_scheme(app.config().plugins);
    const std::optional<fw::Url> app_url = configured_app_url(app);
    if (!scheme || !app_url) return std::nullopt;
    fw::Result<fw::Url> target = app_link_target(link, *scheme, *app_url);
    if (!target) return std::nullopt;
    return std::move(target).value();
}

bool update_service_enabled(const fw::AppConfig& config) {
    return config.plugins.is_object() && config.plugins.contains("updater");
}

// The returned handler owns both pointers, so the raw ones it passes on stay valid during each
// call. The app URL is worked out anew for each command that needs it.
fw::CommandHandler command_handler(std::shared_ptr<services::Opener> opener,
                                   std::shared_ptr<const Ready> ready) {
    return [opener = std::move(opener), ready = std::move(ready)](
               const fw::AppHandle& app, const fw::Caller& caller, const std::string& command,
               const fw::Json& args) -> std::optional<fw::Result<fw::Json>> {
        if (command == "vara_update_status") return vara_update_status(ready.get());
        if (command == SIGN_IN_WITH_BROWSER)
            return vara_sign_in_with_browser(opener.get(), caller, args, configured_app_url(app));
        if (command == SET_BADGE) return vara_set_badge(app, caller, args, configured_app_url(app));
        return std::nullopt;
    };
}

// "signin-0" is not tracked, "main" is. The window state store gets this function as its filter in
// run.
bool is_tracked_window(const std::string& label) { return !label.starts_with(SIGN_IN_PREFIX); }

// The window comes before the menu and the update checks, and a failure to create it is returned
// to the builder. A `link` that link_target refuses still opens the window, just without a target
// page.
fw::Result<void> setup(const fw::AppHandle& app, std::shared_ptr<services::Opener> opener,
                       const std::optional<Updates>& updates,
                       const std::optional<std::string>& link, StartWindow start) {
    FW_TRY(create_main_window(app, std::move(opener), link ? link_target(app, *link) : std::nullopt,
                              start));
    install_menu(app, configured_app_url(app));
    if (updates) {
        // Dropping the handle leaves the thread checking until the process ends.
        const std::unique_ptr<UpdateChecks> checks = start_update_checks(app, *updates);
    }
    return fw::ok();
}

// Runs in the shell that holds the profile lock, with what claim_profile packed in the later
// process. Links are followed only while the main window exists; a minimised launch still follows
// its link but raises nothing.
void second_launch_handler(const fw::AppHandle& app, const fw::Launch& launch) {
    std::optional<fw::Window> window = app.get_window(fw::MAIN_WINDOW_LABEL);
    if (window) {
        // Every argument is looked at again here: whatever sent it, only a page of the app opens.
        for (const std::string& argument : launch.arguments)
            if (const std::optional<fw::Url> target = link_target(app, argument))
                window->navigate(target->text());
    } else {
        // Without a main window the first label listed is used, for instance a sign-in popup. With
        // no windows at all `window` stays empty and nothing is raised.
        const std::vector<std::string> labels = app.window_labels();
        if (!labels.empty()) window = app.get_window(labels.front());
    }
    // A launch by the session, minimised, leaves the running shell where it is.
    const bool minimized = std::find(launch.arguments.begin(), launch.arguments.end(),
                                     MINIMIZED_OPTION) != launch.arguments.end();
    if (window && !minimized) window->activate(launch.activation_token);
}

// Acts on the request, while the window still exists and its state can be read. Close requests of
// other windows, such as popups, save nothing.
fw::WindowEventListener main_close_listener(std::shared_ptr<window_state::WindowStateStore> store) {
    return [store = std::move(store)](const fw::Window& window, const fw::WindowEvent& event) {
        if (event.kind == fw::WindowEventKind::CloseRequested &&
            window.label() == fw::MAIN_WINDOW_LABEL)
            save_window_state(*store, window.app());
    };
}

// The two events do different work: ExitRequested saves the window state, and Exit hands the
// reason for leaving to finish_pending_update. Without the update service `updates` is empty and
// Exit does nothing.
fw::RunEventHandler run_event_handler(std::shared_ptr<window_state::WindowStateStore> store,
                                      std::optional<Updates> updates) {
    return [store = std::move(store), updates = std::move(updates)](const fw::AppHandle& app,
                                                                    const fw::RunEvent& event) {
        switch (event.kind) {
            case fw::RunEventKind::ExitRequested:
                save_window_state(*store, app);
                break;
            case fw::RunEventKind::Exit:
                if (updates) finish_pending_update(app, *updates, event.reason);
                break;
            default:
                break;
        }
    };
}

// The order matters: the claim needs the identifier from the record, and it has to be settled
// before the builder and its services exist, as a second launch ends inside claim_profile. `link`
// is read there before it is moved into the setup callback.
void run(fw::RuntimeFactory runtime, std::optional<std::string> link, StartWindow start) {
    fw::Context context = build_record_on_worker();
    std::optional<fw::ProfileLock> profile = claim_profile(context.config.identifier, link, start);

    fw::Builder builder(std::move(runtime));
    // The update service and the pending-update slot, for the update thread, the status command
    // and the install step at quit.
    std::optional<Updates> updates;
    // This one test switches updates on or off everywhere: an empty `updates` means no registered
    // service, a null `ready` for the status command, no checks in setup and no install step at
    // exit.
    if (update_service_enabled(context.config)) {
        updates = Updates{std::make_shared<updater::UpdaterService>(), std::make_shared<Ready>()};
        builder.service(updates->service);
    }
    // The desktop's default handlers, for the shell's links and the pages' "opener" calls.
    const auto opener = std::make_shared<services::Opener>();
    const auto http = std::make_shared<services::HttpService>();
    // The filter keeps sign-in popups out of the store. The same store is used by the close
    // listener and the exit handler.
    const auto store = std::make_shared<window_state::WindowStateStore>(window_state::Options{
        window_state::ALL, std::string(WINDOW_STATE_FILE), is_tracked_window});
    // The setup callback captures a copy of `updates`, which is why the original can still be
    // moved into the exit handler at the end. Both copies point to the same service and the same
    // Ready.
    builder.command_handler(command_handler(opener, updates ? updates->ready : nullptr))
        .service(http)
        .service(store)
        .setup([opener, updates, link = std::move(link), start](const fw::AppHandle& app) {
            return setup(app, opener, updates, link, start);
        })
        .on_window_event(main_close_listener(store));
    // Page services. Images, HTTP bodies, menus and tray icons are resources that pages free
    // through "resources".
    auto resources = std::make_shared<services::ResourceTable>();
    builder.page_service(std::make_unique<services::AppInfoService>(PACKAGE_TYPE));
    builder.page_service(std::make_unique<services::PathService>());
    // ResourcesService has to get the same table as the image, fetch, menu and tray services, or
    // pages could not free what those create.
    builder.page_service(std::make_unique<services::ResourcesService>(resources));
    builder.page_service(std::make_unique<services::ImageService>(resources));
    builder.page_service(std::make_unique<services::OpenUrlService>(opener));
    // Shares the HttpService instance that is registered with the builder above.
    builder.page_service(std::make_unique<services::FetchService>(resources, http));
    builder.page_service(std::make_unique<services::WindowService>());
    builder.page_service(std::make_unique<services::WebviewService>());
    builder.page_service(std::make_unique<services::MenuService>(resources));
    builder.page_service(std::make_unique<services::TrayService>(resources));
    // The builder takes over the profile lock. Without a lock there is nothing for later launches
    // to reach, so the handler is not installed.
    if (profile) builder.single_instance(std::move(*profile), second_launch_handler);

    fw::Result<fw::App> app = builder.build(std::move(context));
    if (!app) fw::fatal("error while building the desktop shell: " + app.error());
    app->run(run_event_handler(store, std::move(updates)));
}

}  // namespace shell
