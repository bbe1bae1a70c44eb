/*
 * Joins a backend, a set of services and the application's own handlers into one running program,
 * and decides which page commands may run. Builder::build fills a shared AppInner and sets up the
 * services; App::run_until_exit then hands that core to the backend as its host, so windows, menu
 * clicks and page calls come back through the core's overrides. AppHandle and Window are thin
 * views that share the core and forward to the backend. The core also holds handlers that may hold
 * handles to it, so App's destructor empties it to end the cycle. The handler must be in place
 * before the loop starts, because Ready is sent from inside it.
 */
#include "app.h"

#include "bridge_events.h"
#include "cache_dir.h"

#if defined(_WIN32)
#include "user_dirs_windows.h"
#endif

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace fw {

// The application's shared core: what the handles point to, and what the backend reports to.
class AppInner final : public RuntimeHost, public std::enable_shared_from_this<AppInner> {
  public:
    Context context;
    // Null once release has run, even if a handle still keeps the core alive; code that can run
    // that late has to test it.
    std::unique_ptr<Runtime> runtime;
    std::vector<std::shared_ptr<Service>> services;
    std::vector<std::unique_ptr<PageService>> page_services;
    // Kept apart from page_services because emit_to needs its concrete type, while page_service
    // still offers it to pages by name.
    std::unique_ptr<BridgeEvents> events;
    CommandHandler commands;
    SetupStep setup;
    std::vector<WindowEventListener> window_listeners;
    std::vector<MenuEventListener> menu_listeners;
    // Empty until run_until_exit sets it; events sent before then reach the services only.
    RunEventHandler run_handler;
    std::optional<ProfileLock> profile_lock;
    LaunchHandler on_launch;

    // Works only while a shared_ptr owns the core, which build ensures with make_shared.
    AppHandle handle() { return AppHandle(shared_from_this()); }

    // Configured windows are built before the setup step, so that step can already look them up by
    // label, and Ready goes out last. A failure in either ends the process, since this callback
    // has no way to return an error.
    void loop_started() override {
        for (const WindowConfig& config : context.config.windows) {
            if (!config.create) continue;
            if (auto built = WindowBuilder::from_config(handle(), config).build(); !built)
                fatal("Failed to setup app: " + built.error());
        }
        if (setup) {
            if (auto done = setup(handle()); !done) fatal("Failed to setup app: " + done.error());
        }
        dispatch_run_event(RunEvent{RunEventKind::Ready, {}});
    }

    // The Window is a temporary view on this stack frame; a service that needs it later has to
    // copy it.
    void window_created(BackendWindow& backend) override {
        const Window window(shared_from_this(), backend);
        for (auto& service : services) service->on_window_created(window);
    }

    // Services come first, then the listeners in the order they were added. The closing run event
    // carries only the window's label, so a run handler that needs the details of the event has to
    // use a window listener.
    void window_event(BackendWindow& backend, const WindowEvent& event) override {
        const Window window(shared_from_this(), backend);
        for (auto& service : services) service->on_window_event(window, event);
        for (auto& listener : window_listeners) listener(window, event);
        dispatch_run_event(RunEvent{RunEventKind::WindowEvent, backend.label()});
    }

    void menu_event(const std::string& id) override {
        const AppHandle app = handle();
        for (auto& listener : menu_listeners) listener(app, id);
        dispatch_run_event(RunEvent{RunEventKind::MenuEvent, id});
    }

    // The result is true whatever happens in the dispatch: services and the run handler are told
    // of the request but have no way to answer it.
    bool exit_requested(ExitReason reason) override {
        dispatch_run_event(RunEvent{RunEventKind::ExitRequested, {}, reason});
        return true;
    }

    void invoke(const Caller& caller, const std::string& command, const Json& args,
                Reply reply) override {
        // Wrapped before anything else, so the refusals below obey the same rule as a service's
        // answer.
        reply = answer_once_on_main_thread(std::move(reply));
        // Names with this prefix never reach the command handler, so the application cannot answer
        // one of them and bypass the grants.
        if (command.starts_with("plugin:"))
            return invoke_operation(caller, command, args, std::move(reply));
        // The shell's own commands need no grant; their arguments are theirs to read or ignore.
        if (commands) {
            // An empty optional means the name is unknown and falls through to "not found"; an
            // error inside the optional is a real answer and rejects the call.
            if (std::optional<Result<Json>> answer = commands(handle(), caller, command, args))
                return reply(std::move(*answer));
        }
        reply(error("Command " + command + " not found"));
    }

    // The grant is checked before the service lookup and the arguments, so a page without a grant
    // learns nothing about which services exist or what they accept.
    void invoke_operation(const Caller& caller, const std::string& command, const Json& args,
                          Reply reply) {
        // Both conditions are needed: a local page inside a frame counts as Hosted, just like a
        // remote page in the top frame.
        const PageKind kind = caller.local && caller.top_frame ? PageKind::Local : PageKind::Hosted;
        const std::vector<const Grant*> grants =
            context.permissions.matching(command, caller.window, caller.webview, kind);
        const std::optional<OperationName> name = parse_bridge_name(command);
        // A command without a grant and a name that does not parse get the same text. After this
        // test, name can be dereferenced.
        if (grants.empty() || !name)
            return reply(error("Command " + command + " not allowed by ACL"));
        PageService* service = page_service(name->service);
        if (!service)
            return reply(error("Command " + command + " is allowed, but no service `" +
                               std::string(name->service) + "` is available in this build"));
        // Missing arguments are allowed and become an empty object below, so a service sees an
        // object in every case; an array, string or number is refused.
        if (!args.is_null() && !args.is_object())
            return reply(error("invalid arguments for " + command + ": expected an object"));
        const PageCall call{caller, std::string(name->operation),
                            args.is_null() ? Json::object() : args,
                            context.permissions.scopes_for(name->service, grants)};
        try {
            // The reply is passed on without a move because the catch branches still need it.
            service->call(handle(), call, reply);
        } catch (const std::exception& e) {
            // If the service had already answered before it threw, the wrapper has emptied its
            // slot and this second answer is dropped.
            reply(error(command + " failed: " + e.what()));
        } catch (...) {
            reply(error(command + " failed"));
        }
    }

    // The event service is compared first, so a page service registered under its name would not
    // be reached. Among page services with equal names the first one registered wins.
    PageService* page_service(std::string_view name) {
        if (name == events->name()) return events.get();
        for (auto& service : page_services)
            if (service->name() == name) return service.get();
        return nullptr;
    }

    // Services are asked to answer once and on the main thread; this holds them to it, so that a
    // late second answer or one from a worker thread cannot reach the backend.
    Reply answer_once_on_main_thread(Reply reply) {
        // The reply sits behind a shared pointer so that all copies of the returned function empty
        // the same slot.
        auto once = std::make_shared<Reply>(std::move(reply));
        return [once, weak = weak_from_this()](Result<Json> answer) {
            // A weak reference lets a service keep the reply for long without keeping the
            // application alive; an answer that comes after the core is gone is dropped.
            auto self = weak.lock();
            if (!self || !*once) return;
            if (self->runtime->is_main_thread()) {
                // The slot is emptied before the call, so an answer given from within the delivery
                // finds nothing left to call.
                Reply deliver = std::exchange(*once, nullptr);
                if (deliver) deliver(std::move(answer));
                return;
            }
            (void)self->runtime->dispatch([once, answer = std::move(answer)]() mutable {
                // Taken again on the main thread: two answers may both have been queued, and the
                // first task to run leaves the second an empty function.
                Reply deliver = std::exchange(*once, nullptr);
                if (deliver) deliver(std::move(answer));
            });
        };
    }

    // Runs when the lock's socket becomes readable. Without a launch handler the launches are
    // still taken from the lock, and nothing further is done with them.
    void answer_launches() {
        if (!profile_lock) return;
        profile_lock->answer_launches([this](const Launch& launch) {
            if (on_launch) on_launch(handle(), launch);
        });
    }

    // Drops everything that may hold a handle back to the application.
    void release() {
        // The backend goes first, while the services and listeners it reports to still exist. The
        // context is left in place, so a handle that outlives the owner can still read the
        // configuration.
        runtime.reset();
        profile_lock.reset();
        on_launch = nullptr;
        services.clear();
        page_services.clear();
        events.reset();
        commands = nullptr;
        setup = nullptr;
        window_listeners.clear();
        menu_listeners.clear();
        run_handler = nullptr;
    }

    // Services hear every lifecycle event before the application's handler, so their own exit work
    // (saving state) is done before the handler may end the process.
    void dispatch_run_event(const RunEvent& event) {
        // This handle keeps the core alive until the last receiver has returned.
        const AppHandle app = handle();
        for (auto& service : services) service->on_run_event(app, event);
        if (run_handler) run_handler(app, event);
    }
};

namespace {

[[noreturn]] void end_process(int status) {
    // Detached threads (a download in progress) are abandoned, not joined or destroyed under them.
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit runs no exit handlers or static destructors and does not flush stdio, hence the two
    // flushes above.
    _exit(status);
}

}  // namespace

void fatal(std::string_view message) {
    // The length is given explicitly because a string_view need not end in a null character.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    end_process(1);
}

namespace {

// The XDG base folder named by `variable` when it is absolute, else `fallback` under HOME, with the
// identifier as a subfolder.
Result<std::filesystem::path> resolve_user_dir(
    std::string_view identifier, const std::function<const char*(const char*)>& getenv,
    const char* variable, const char* fallback, const char* what) {
    const char* xdg = getenv(variable);
    // A relative or empty value counts as unset. With the identifier "app", XDG_CONFIG_HOME=/x
    // gives /x/app, while XDG_CONFIG_HOME=x and HOME=/home/u give /home/u/.config/app. The
    // identifier must itself be relative, since joining an absolute path discards the part before
    // it.
    if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / identifier;
    const char* home = getenv("HOME");
    if (home && home[0] == '/') return std::filesystem::path(home) / fallback / identifier;
    return error(std::string("no ") + what + " folder: neither " + variable +
                 " nor HOME names an absolute path");
}

}  // namespace

Result<std::filesystem::path> resolve_app_config_dir(
    std::string_view identifier, const std::function<const char*(const char*)>& getenv) {
    // The last argument only words the error: "no configuration folder: neither XDG_CONFIG_HOME
    // nor HOME names an absolute path".
    return resolve_user_dir(identifier, getenv, "XDG_CONFIG_HOME", ".config", "configuration");
}

Result<std::filesystem::path> resolve_app_data_dir(
    std::string_view identifier, const std::function<const char*(const char*)>& getenv) {
    return resolve_user_dir(identifier, getenv, "XDG_DATA_HOME", ".local/share", "data");
}

Result<std::filesystem::path> resolve_app_cache_dir(
    std::string_view identifier, const std::function<const char*(const char*)>& getenv) {
    return resolve_user_dir(identifier, getenv, "XDG_CACHE_HOME", ".cache", "cache");
}

Result<std::filesystem::path> resolve_app_state_dir(
    std::string_view identifier, const std::function<const char*(const char*)>& getenv) {
    return resolve_user_dir(identifier, getenv, "XDG_STATE_HOME", ".local/state", "state");
}

// ---- AppHandle ----

const Context& AppHandle::context() const { return m_inner->context; }

std::optional<Window> AppHandle::get_window(std::string_view label) const {
    BackendWindow* window = m_inner->runtime->find_window(label);
    if (!window) return std::nullopt;
    // The result shares the core but only points at the backend's window, so look the label up
    // again later rather than store it.
    return Window(m_inner, *window);
}

std::vector<std::string> AppHandle::window_labels() const {
    return m_inner->runtime->window_labels();
}

std::vector<MonitorRect> AppHandle::monitors() const {
    std::vector<MonitorRect> out;
    for (const MonitorFacts& m : m_inner->runtime->monitors())
        out.push_back({m.position.x, m.position.y, m.size.width, m.size.height});
    return out;
}

// On the main thread the task has finished when this returns. From another thread, success means
// only that it was queued, so the task must not refer to the caller's local variables.
Result<void> AppHandle::run_on_main_thread(std::function<void()> task) const {
    if (m_inner->runtime->is_main_thread()) {
        task();
        return ok();
    }
    return m_inner->runtime->dispatch(std::move(task));
}

bool AppHandle::is_main_thread() const { return m_inner->runtime->is_main_thread(); }

Result<void> AppHandle::emit_to(std::string_view label, std::string_view event,
                                const Json& payload) const {
    // Checked on the calling thread, so a bad name is reported to the caller even when the sending
    // itself is queued.
    if (!valid_event_name(event)) return error("invalid event name `" + std::string(event) + "`");
    return run_on_main_thread(
        [inner = m_inner, label = std::string(label), event = std::string(event), payload] {
            // Events are already null if the application was released in the meantime; the event
            // is then dropped.
            if (inner->events) inner->events->emit(label, event, payload);
        });
}

Result<std::filesystem::path> AppHandle::app_config_dir() const {
#if defined(_WIN32)
    return roaming_app_config_dir(config().identifier);
#else
    // This works out the path only; the folder is not created.
    return resolve_app_config_dir(config().identifier,
                                  [](const char* name) { return std::getenv(name); });
#endif
}

void AppHandle::set_menu(const Menu& menu) const { m_inner->runtime->set_menu(menu); }

void AppHandle::set_badge(const AppBadge& badge) const { m_inner->runtime->set_badge(badge); }

void AppHandle::on_menu_event(MenuEventListener listener) const {
    // Appends to the list that menu_event walks, so do not register a listener from inside a menu
    // listener.
    m_inner->menu_listeners.push_back(std::move(listener));
}

Result<void> AppHandle::on_network_back(std::function<void()> listener) const {
    return m_inner->runtime->watch_network(std::move(listener));
}

// Asks the backend's loop to stop; the Exit event is sent by run_until_exit after the loop has
// returned.
void AppHandle::exit() const { m_inner->runtime->quit(); }

Runtime& AppHandle::runtime() const { return *m_inner->runtime; }

// ---- Window ----

const std::string& Window::label() const { return m_window->label(); }
AppHandle Window::app() const { return AppHandle(m_app); }
std::string Window::url() const { return m_window->url(); }
// Like the other forwarding methods here, this goes straight to the backend window without a
// check, so the window must still exist.
void Window::navigate(const std::string& url) const { m_window->navigate(url); }
void Window::eval(const std::string& script) const { m_window->eval(script); }
void Window::close() const { m_window->close(); }
WindowGeometry Window::geometry() const { return m_window->geometry(); }
void Window::set_position(std::int32_t x, std::int32_t y) const { m_window->set_position(x, y); }
void Window::set_inner_size(std::uint32_t width, std::uint32_t height) const {
    m_window->set_inner_size(width, height);
}
void Window::set_maximized(bool maximized) const { m_window->set_maximized(maximized); }
void Window::set_fullscreen(bool fullscreen) const { m_window->set_fullscreen(fullscreen); }
void Window::set_decorated(bool decorated) const { m_window->set_decorated(decorated); }
void Window::show_and_focus() const { m_window->show_and_focus(); }
Result<void> Window::show_notice(Notice notice) const {
    return m_window->show_notice(std::move(notice));
}
void Window::dismiss_notice(const std::string& id) const { m_window->dismiss_notice(id); }
void Window::set_title(const std::string& title) const { m_window->set_title(title); }
Result<bool> Window::go_back_to(const std::function<bool(const std::string& url)>& wanted) const {
    return m_window->go_back_to(wanted);
}
void Window::activate(const std::string& activation_token) const {
    m_window->activate(activation_token);
}

// ---- WindowBuilder ----

WindowBuilder::WindowBuilder(std::shared_ptr<AppInner> app, WindowConfig config)
    : m_app(std::move(app)) {
    m_description.config = std::move(config);
}

// Starts from a default configuration, so whatever the later calls do not set keeps its default.
WindowBuilder::WindowBuilder(AppHandle app, std::string label, WindowUrl url)
    : WindowBuilder(app.inner(), WindowConfig{}) {
    m_description.config.label = std::move(label);
    m_description.config.url = std::move(url);
}

WindowBuilder WindowBuilder::from_config(AppHandle app, WindowConfig config) {
    return WindowBuilder(app.inner(), std::move(config));
}

WindowBuilder& WindowBuilder::title(std::string title) {
    m_description.config.title = std::move(title);
    return *this;
}

WindowBuilder& WindowBuilder::inner_size(double width, double height) {
    m_description.config.width = width;
    m_description.config.height = height;
    // The later of inner_size and window_features decides. After window_features(f) and then
    // inner_size(800, 600) the flag is false; in the reverse order it is true, though 800 and 600
    // stay in the configuration.
    m_description.size_from_features = false;
    return *this;
}

WindowBuilder& WindowBuilder::position(double x, double y) {
    m_description.config.x = x;
    m_description.config.y = y;
    return *this;
}

WindowBuilder& WindowBuilder::window_features(WindowFeatures features) {
    m_description.features = std::move(features);
    m_description.size_from_features = true;
    return *this;
}

WindowBuilder& WindowBuilder::initialization_script(std::string source, ScriptFrames frames) {
    // Scripts add up in call order, unlike the handlers below, where a second call replaces the
    // first.
    m_description.scripts.push_back(InitScript{std::move(source), frames});
    return *this;
}

WindowBuilder& WindowBuilder::on_navigation(NavigationHandler handler) {
    m_description.on_navigation = std::move(handler);
    return *this;
}

WindowBuilder& WindowBuilder::on_new_window(NewWindowHandler handler) {
    m_description.on_new_window = std::move(handler);
    return *this;
}

WindowBuilder& WindowBuilder::on_permission(PermissionHandler handler) {
    m_description.on_permission = std::move(handler);
    return *this;
}

WindowBuilder& WindowBuilder::on_committed(CommitHandler handler) {
    m_description.on_committed = std::move(handler);
    return *this;
}

WindowBuilder& WindowBuilder::page_failure(PageFailure failure) {
    m_description.page_failure = failure;
    return *this;
}

WindowBuilder& WindowBuilder::external_links(ExternalLinks links) {
    m_description.external_links = std::move(links);
    return *this;
}

// Usable once per builder, because the description is moved into the backend.
Result<Window> WindowBuilder::build() {
    const std::string& label = m_description.config.label;
    // The label refers into the description, so this test and its message have to come before the
    // move below.
    if (m_app->runtime->find_window(label))
        return error("a window with the label `" + label + "` already exists");
    BackendWindow* window = FW_TRY(m_app->runtime->create_window(std::move(m_description)));
    return Window(m_app, *window);
}

// ---- App and Builder ----

App::~App() {
    // An App that was moved from has no core and releases nothing, so the handover does not end
    // the application.
    if (m_inner) m_inner->release();
}

void App::run(RunEventHandler handler) {
    run_until_exit(std::move(handler));
    // The process ends here, so App's destructor does not run; work needed at exit belongs in the
    // Exit event. The status is 0 whatever the exit reason.
    end_process(0);
}

void App::run_until_exit(RunEventHandler handler) {
    // Set before the loop starts, as loop_started sends Ready from within run.
    m_inner->run_handler = std::move(handler);
    const ExitReason reason = m_inner->runtime->run(*m_inner);
    m_inner->dispatch_run_event(RunEvent{RunEventKind::Exit, {}, reason});
}

Builder::Builder(RuntimeFactory runtime) : m_runtime(std::move(runtime)) {}

Builder& Builder::page_service(std::unique_ptr<PageService> service) {
    m_page_services.push_back(std::move(service));
    return *this;
}

Builder& Builder::service(std::shared_ptr<Service> service) {
    // The order of registration is the order of setup and of event delivery.
    m_services.push_back(std::move(service));
    return *this;
}

Builder& Builder::command_handler(CommandHandler handler) {
    m_commands = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupStep step) {
    m_setup = std::move(step);
    return *this;
}

Builder& Builder::on_window_event(WindowEventListener listener) {
    m_window_listeners.push_back(std::move(listener));
    return *this;
}

Builder& Builder::single_instance(ProfileLock lock, LaunchHandler on_launch) {
    m_profile_lock.emplace(std::move(lock));
    m_on_launch = std::move(on_launch);
    return *this;
}

// Moves the builder's parts into the core, so a builder serves for one application.
Result<App> Builder::build(Context context) {
    auto inner = std::make_shared<AppInner>();
    // Stored before the factory runs, so the factory is given the context at its final address in
    // the core.
    inner->context = std::move(context);
    inner->runtime = FW_TRY(m_runtime(inner->context));
    inner->services = std::move(m_services);
    inner->page_services = std::move(m_page_services);
    inner->events = std::make_unique<BridgeEvents>(
        [weak = std::weak_ptr<AppInner>(inner)](const Caller& page, std::uint64_t callback,
                                                const Json& payload) {
            auto self = weak.lock();
            // Covers both a core that is gone and one that was released but is still held by some
            // handle.
            if (!self || !self->runtime) return Result<void>(error("the application has ended"));
            BackendWindow* window = self->runtime->find_window(page.window);
            if (!window) return Result<void>(error("the page has gone"));
            return window->call_back(page.page, callback, payload);
        });
    inner->commands = std::move(m_commands);
    inner->setup = std::move(m_setup);
    inner->window_listeners = std::move(m_window_listeners);
    if (m_profile_lock) {
        inner->profile_lock = std::move(m_profile_lock);
        inner->on_launch = std::move(m_on_launch);
        const int fd = inner->profile_lock->socket_fd();
        // The watch is set up before any service, so a failure here returns with no service's
        // setup having run.
        FW_TRY(inner->runtime->watch_readable(fd, [weak = std::weak_ptr<AppInner>(inner)] {
            if (auto self = weak.lock()) self->answer_launches();
        }));
    }

    const AppHandle app(inner);
    for (auto& service : inner->services) {
        const std::string name(service->name());
        const Json& sections = inner->context.config.plugins;
        // Null when the configuration has no section of that name or plugins is not an object; the
        // service decides whether it can do without.
        const Json* section =
            sections.is_object() && sections.contains(name) ? &sections[name] : nullptr;
        // The first failure stops the rest: a service "x" that fails with "bad value" yields
        // "plugins.x: bad value". No configured window exists yet, as those are built when the
        // loop starts.
        if (auto done = service->setup(app, section); !done)
            return error("plugins." + name + ": " + done.error());
    }
    return App(inner);
}

}  // namespace fw
