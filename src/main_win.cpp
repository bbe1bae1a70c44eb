// The process entry of the Windows program: the shell on the WebView2 backend, one instance per
// profile. The services that need libraries without a Windows build here (the update service, the
// HTTP fetch service) and the page services are not part of it yet.

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "framework/profile_lock.h"
#include "lib/app_link.h"
#include "lib/edition.h"
#include "lib/main_window.h"
#include "lib/menu.h"
#include "lib/popups.h"
#include "services/opener.h"
#include "webview2/webview2_runtime.h"
#include "webview2/wide.h"
#include "window_state/window_state.h"

namespace {

constexpr SIZE_T RECORD_STACK_SIZE = 8 * 1024 * 1024;
// How long a later launch waits for the running instance to take its link.
constexpr std::chrono::seconds HAND_OVER_PATIENCE{10};

struct RecordJob {
    std::optional<fw::Result<fw::Context>> record;
    std::string failure;
};

DWORD WINAPI build_record_thread(void* arg) {
    auto* job = static_cast<RecordJob*>(arg);
    try {
        job->record.emplace(shell::build_edition_record(shell::edition_source()));
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown exception";
    }
    return 0;
}

// The record is built on a thread of its own with a large stack, and handed back when it ends.
fw::Context build_record_on_worker() {
    RecordJob job;
    HANDLE thread = CreateThread(nullptr, RECORD_STACK_SIZE, build_record_thread, &job,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) fw::fatal("unable to create thread with 8MiB stack");
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (job.record && job.record->ok()) return std::move(*job.record).value();
    const std::string& why = job.record ? job.record->error() : job.failure;
    std::fprintf(stderr, "vara: the generated context panicked during its creation: %s\n",
                 why.c_str());
    std::fflush(stderr);
    ExitProcess(101);
}

std::optional<fw::Url> configured_app_url(const fw::AppHandle& app) {
    for (const fw::WindowConfig& window : app.config().windows)
        if (window.label == fw::MAIN_WINDOW_LABEL) return shell::settle_app_url(window.url);
    return std::nullopt;
}

// The command line's arguments after the program's name.
std::vector<std::string> command_arguments() {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; argv && i < count; ++i) out.push_back(fw::webview2::narrow(argv[i]));
    LocalFree(argv);
    return out;
}

// The page of the app that a link of the edition's scheme opens; none for anything else.
std::optional<fw::Url> link_target(const fw::AppHandle& app, std::string_view link) {
    const std::optional<std::string> scheme = shell::link_scheme(app.config().plugins);
    const std::optional<fw::Url> app_url = configured_app_url(app);
    if (!scheme || !app_url) return std::nullopt;
    fw::Result<fw::Url> target = shell::app_link_target(link, *scheme, *app_url);
    if (!target) return std::nullopt;
    return std::move(target).value();
}

// Two instances must not share the profile: a later launch hands its arguments to the running
// instance and ends here, before it touches the profile.
std::optional<fw::ProfileLock> claim_profile(const std::string& identifier,
                                             std::vector<std::string> arguments) {
    fw::Result<std::wstring> dir = fw::user_data_folder(identifier);
    if (!dir) fw::fatal("error while building the desktop shell: " + dir.error());
    fw::Launch launch;
    launch.arguments = std::move(arguments);
    fw::Result<fw::ProfileClaim> claim =
        fw::ProfileClaim::claim(std::filesystem::path(*dir), HAND_OVER_PATIENCE, launch);
    if (!claim) fw::fatal("error while building the desktop shell: " + claim.error());
    if (!claim->lock) ExitProcess(0);
    return std::move(claim->lock);
}

// A later launch raises the main window and opens its links there; whatever sent them, only a page
// of the app opens.
void second_launch(const fw::AppHandle& app, const fw::Launch& launch) {
    const std::optional<fw::Window> window = app.get_window(fw::MAIN_WINDOW_LABEL);
    if (!window) return;
    for (const std::string& argument : launch.arguments)
        if (const std::optional<fw::Url> target = link_target(app, argument))
            window->navigate(target->text());
    window->activate(launch.activation_token);
}

// Best effort: a state that cannot be saved is lost, nothing else.
void save_window_state(window_state::WindowStateStore& store, const fw::AppHandle& app) {
    (void)store.save(app, window_state::ALL);
}

bool is_tracked_window(const std::string& label) {
    return !label.starts_with(shell::POPUP_LABEL_PREFIX);
}

}  // namespace

int main() {
    fw::Context context = build_record_on_worker();
    std::vector<std::string> arguments = command_arguments();
    std::optional<std::string> link;
    for (const std::string& argument : arguments)
        if (!argument.starts_with('-')) link = argument;
    std::optional<fw::ProfileLock> profile =
        claim_profile(context.config.identifier, std::move(arguments));
    fw::Builder builder(fw::make_webview2_runtime);
    builder.single_instance(std::move(*profile), second_launch);
    // The desktop's default handlers, for the shell's links.
    const auto opener = std::make_shared<services::Opener>();
    const auto store = std::make_shared<window_state::WindowStateStore>(window_state::Options{
        window_state::ALL, std::string(shell::WINDOW_STATE_FILE), is_tracked_window});
    builder.service(store)
        .setup([opener, link](const fw::AppHandle& app) -> fw::Result<void> {
            FW_TRY(shell::create_main_window(app, opener,
                                             link ? link_target(app, *link) : std::nullopt));
            shell::install_menu(app, configured_app_url(app));
            return fw::ok();
        })
        .on_window_event([store](const fw::Window& window, const fw::WindowEvent& event) {
            if (event.kind == fw::WindowEventKind::CloseRequested &&
                window.label() == fw::MAIN_WINDOW_LABEL)
                save_window_state(*store, window.app());
        });
    fw::Result<fw::App> app = builder.build(std::move(context));
    if (!app) fw::fatal("error while building the desktop shell: " + app.error());
    app->run([store](const fw::AppHandle& handle, const fw::RunEvent& event) {
        if (event.kind == fw::RunEventKind::ExitRequested) save_window_state(*store, handle);
    });
}
