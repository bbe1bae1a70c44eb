/*
 * Runs the application on one thread's Win32 message loop: it makes the WebView2 environment,
 * keeps the windows by label, and passes their events, menu choices and page calls on to the host.
 * The thread that calls create becomes the main thread and must also call run, because the COM
 * apartment, the environment and the dispatch window belong to it. Other threads hand in work
 * through a locked queue, and a message posted to a hidden window wakes the loop to run it. A
 * closing window moves from the live map to a waiting list and is destroyed by a queued task, so
 * that its own callbacks can return first.
 */
#include "webview2_runtime.h"

// clang-format off
// windows.h first: the other system headers need its definitions.
#include <windows.h>
#include <WebView2.h>
#include <knownfolders.h>
#include <shellscalingapi.h>
#include <shlobj.h>
// clang-format on

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "app_menu.h"
#include "com_ptr.h"
#include "framework/diagnostics.h"
#include "framework/unsupported.h"
#include "web_window.h"
#include "wide.h"

namespace fw {

namespace webview2 {

namespace {

// The message carries no task: it only wakes the main thread, which then empties m_queue.
constexpr UINT MESSAGE_DISPATCH = WM_APP + 2;
constexpr wchar_t DISPATCH_CLASS[] = L"VaraWebView2Dispatch";

constexpr char MISSING_RUNTIME[] =
    "the Microsoft Edge WebView2 Runtime is not installed\n"
    "Get it from https://developer.microsoft.com/microsoft-edge/webview2/ (Evergreen Bootstrapper)";

// Keys for the predefined edit items, sent to the window that has the focus.
void send_keys(WORD key) {
    // The order is Ctrl down, key down, key up, Ctrl up, sent in one SendInput call so that no
    // other input falls in between. Virtual-key codes of letters equal their capital ASCII codes,
    // which is why callers can pass 'C' or 'V' directly.
    INPUT inputs[4]{};
    for (INPUT& input : inputs) input.type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = VK_CONTROL;
    inputs[1].ki.wVk = key;
    inputs[2].ki.wVk = key;
    inputs[2].ki.dwFlags = KEYEVENTF_KEYUP;
    inputs[3].ki.wVk = VK_CONTROL;
    inputs[3].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(4, inputs, sizeof(INPUT));
}

class WebView2Runtime final : public Runtime, public WindowOwner {
  public:
    static Result<std::unique_ptr<Runtime>> create(const Context& context);
    ~WebView2Runtime() override;

    // ---- Runtime ----
    ExitReason run(RuntimeHost& host) override;
    void quit() override;
    bool is_main_thread() const override { return GetCurrentThreadId() == m_thread; }
    Result<void> dispatch(std::function<void()> task) override;
    // The waitable is a kernel object's handle; `on_ready` runs on the loop each time it is
    // signalled.
    Result<void> watch_readable(Waitable waitable, std::function<void()> on_ready) override {
        // MsgWaitForMultipleObjectsEx keeps one of its 64 slots for the message queue, so 63
        // handles are accepted and the 64th is refused. Entries are not removed again, so a handle
        // must stay open while the loop runs.
        if (m_watched.size() >= MAXIMUM_WAIT_OBJECTS - 1)
            return error("too many handles are watched");
        m_watched.emplace_back(reinterpret_cast<HANDLE>(waitable), std::move(on_ready));
        return ok();
    }
    Result<void> watch_network(std::function<void()>) override { return not_supported(); }

    Result<BackendWindow*> create_window(WindowDescription description) override;
    BackendWindow* find_window(std::string_view label) const override { return lookup(label); }
    std::vector<std::string> window_labels() const override;

    void set_menu(const Menu& menu) override;
    // Page menus are not built on Windows yet: the application's menu bar is all there is.
    void set_page_menu(std::optional<PageMenu>, PageMenuActivated) override {}
    std::vector<MonitorFacts> monitors() const override;
    Result<Position> cursor_position() const override;
    Result<std::unique_ptr<TrayIcon>> create_tray_icon(const std::string&) override {
        return not_supported();
    }
    // The taskbar button carries no badge here: the main window's title shows it.
    void set_badge(const AppBadge&) override {}

    // ---- WindowOwner ----
    ICoreWebView2Environment* environment() override { return m_environment.get(); }
    WebWindow* find(const std::string& label) override { return lookup(label); }
    // Destroyed skips the m_announced check because window_destroyed has already erased the label
    // when that event is sent.
    void window_event(WebWindow& window, WindowEventKind kind) override {
        // A window's own making moves and sizes it: nobody hears of it before it is announced.
        if (m_host && (m_announced.contains(window.label()) || kind == WindowEventKind::Destroyed))
            m_host->window_event(window, WindowEvent{kind});
    }
    void window_destroyed(WebWindow& window) override;
    bool command(WebWindow& window, UINT id) override;
    bool accelerator(WebWindow& window, UINT key, bool ctrl, bool shift, bool alt) override;
    void invoke(const Caller& caller, const std::string& command, const Json& args,
                Reply reply) override {
        if (m_host) m_host->invoke(caller, command, args, std::move(reply));
    }

    static LRESULT CALLBACK dispatch_proc_cb(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  private:
    WebView2Runtime() = default;
    WebWindow* lookup(std::string_view label) const;
    void run_dispatched();
    bool menu_key(const MSG& msg);

    // Set on construction, so the thread that calls create counts as the main thread.
    DWORD m_thread = GetCurrentThreadId();
    ComPtr<ICoreWebView2Environment> m_environment;
    // The transparent comparison lets a string_view be looked up without building a string. The
    // unique_ptr keeps a window's address the same while the map changes.
    std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> m_windows;
    // Windows that have closed, dropped on the loop's next turn, outside their own callbacks.
    std::vector<std::unique_ptr<WebWindow>> m_closed;
    // Labels whose window_created call is over; until then a window's events are held back from
    // the host.
    std::set<std::string, std::less<>> m_announced;
    AppMenu m_menu;
    // Set only while run is active; outside it, events and commands for the host are dropped.
    RuntimeHost* m_host = nullptr;
    HWND m_dispatch = nullptr;
    // Guards m_queue and m_ended, the two members that other threads reach through dispatch.
    std::mutex m_queue_mutex;
    std::deque<std::function<void()>> m_queue;
    // The position here is also the position in the array that run waits on, so entries may only
    // be appended.
    std::vector<std::pair<HANDLE, std::function<void()>>> m_watched;
    bool m_ended = false;
};

Result<std::unique_ptr<Runtime>> WebView2Runtime::create(const Context& context) {
    // This has to come before the first window, which takes on the awareness in force when it is
    // made. The call fails if the process already has its awareness set, and that does no harm
    // here.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // WebView2 needs a single-threaded apartment whose thread pumps messages.
    FW_TRY(com_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), "CoInitializeEx"));

    LPWSTR version = nullptr;
    // Only the presence of a version matters. Asking first gives a missing engine its own message
    // before anything has been made.
    if (FAILED(GetAvailableCoreWebView2BrowserVersionString(nullptr, &version)) || !version)
        return error(MISSING_RUNTIME);
    CoTaskMemFree(version);

    // The constructor is private, so make_unique cannot call it.
    std::unique_ptr<WebView2Runtime> runtime(new WebView2Runtime());
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = dispatch_proc_cb;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = DISPATCH_CLASS;
    RegisterClassExW(&wc);
    // A message-only window is never shown and gets no broadcasts. The runtime's address goes
    // along as the creation parameter for dispatch_proc_cb to store; it stays valid when the
    // unique_ptr is moved out at the end.
    runtime->m_dispatch = CreateWindowExW(0, DISPATCH_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, GetModuleHandleW(nullptr), runtime.get());
    if (!runtime->m_dispatch) return error("the dispatch window cannot be made");

    const std::wstring data = FW_TRY(user_data_folder(context.config.identifier));
    // E_PENDING stands for "no answer yet": the loop below pumps messages until the handler writes
    // another value.
    HRESULT created = E_PENDING;
    FW_TRY(com_result(CreateCoreWebView2EnvironmentWithOptions(
                          nullptr, data.c_str(), nullptr,
                          make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                              IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                              [&](HRESULT result, ICoreWebView2Environment* environment) {
                                  created = result;
                                  // The argument is only lent for the call, so a reference is
                                  // kept. Success with a null environment becomes E_POINTER, so
                                  // that create fails instead of returning a runtime without an
                                  // engine.
                                  if (SUCCEEDED(result) && environment)
                                      runtime->m_environment =
                                          ComPtr<ICoreWebView2Environment>::retain(environment);
                                  else if (SUCCEEDED(result))
                                      created = E_POINTER;
                                  return S_OK;
                              })
                              .get()),
                      "the web engine's environment"));
    // The environment is made on this thread's message loop; the windows need it first.
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error. Either one leaves E_PENDING in place,
    // which is itself a failure code and is reported as such below.
    while (created == E_PENDING && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (created == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return error(MISSING_RUNTIME);
    FW_TRY(com_result(created, "the web engine's environment"));
    return std::unique_ptr<Runtime>(std::move(runtime));
}

// Windows refer to this object as their owner, so they go first, while the environment and the
// dispatch window still exist.
WebView2Runtime::~WebView2Runtime() {
    m_closed.clear();
    m_windows.clear();
    m_environment.reset();
    if (m_dispatch) DestroyWindow(m_dispatch);
}

WebWindow* WebView2Runtime::lookup(std::string_view label) const {
    const auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

Result<BackendWindow*> WebView2Runtime::create_window(WindowDescription description) {
    // The label and the visible flag are copied out because the description is moved into the
    // window below.
    const std::string label = description.config.label;
    if (lookup(label)) return error("a window with the label `" + label + "` already exists");
    HMENU menu = description.features ? nullptr : m_menu.bar();
    const bool visible = description.config.visible;
    auto window = FW_TRY(WebWindow::create(*this, std::move(description), menu));
    WebWindow* made = window.get();
    m_windows.emplace(label, std::move(window));
    // Services restore the window's state first; a window they leave hidden is shown here.
    if (m_host) m_host->window_created(*made);
    // Added only after window_created returns, so moves and sizes made while the host restores the
    // window's state stay silent.
    m_announced.insert(label);
    // The host's code may have closed the window during window_created, or even put another under
    // the same label. Comparing the pointers catches both without touching the object that may be
    // gone.
    if (lookup(label) != made) return error("the window `" + label + "` closed while it was made");
    if (visible && !IsWindowVisible(made->hwnd())) made->show_first();
    return made;
}

std::vector<std::string> WebView2Runtime::window_labels() const {
    std::vector<std::string> out;
    for (const auto& [label, _] : m_windows) out.push_back(label);
    return out;
}

std::vector<MonitorFacts> WebView2Runtime::monitors() const {
    std::vector<MonitorFacts> out;
    // The callback must be a plain function, so the lambda captures nothing and reaches the vector
    // through the LPARAM.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            MONITORINFOEXW info{};
            // The size of the larger structure tells GetMonitorInfoW to fill in szDevice as well.
            info.cbSize = sizeof info;
            // TRUE carries on with the next monitor, so one that cannot be read is left out
            // without cutting the list short.
            if (!GetMonitorInfoW(monitor, &info)) return TRUE;
            UINT dpi_x = 96, dpi_y = 96;
            if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = 96;
            const RECT& area = info.rcMonitor;
            const RECT& work = info.rcWork;
            MonitorFacts facts;
            facts.name = narrow(info.szDevice);
            facts.position = {area.left, area.top};
            // Coordinates can be negative: a monitor to the left of the primary with left -1920
            // and right 0 gets position -1920 and width 1920.
            facts.size = {std::uint32_t(area.right - area.left),
                          std::uint32_t(area.bottom - area.top)};
            facts.work_position = {work.left, work.top};
            facts.work_size = {std::uint32_t(work.right - work.left),
                               std::uint32_t(work.bottom - work.top)};
            // 96 dpi is 100 %, so 144 dpi gives 1.5; a failed query counts as 96 and gives 1.0.
            facts.scale_factor = dpi_x / 96.0;
            facts.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
            reinterpret_cast<std::vector<MonitorFacts>*>(data)->push_back(std::move(facts));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

Result<Position> WebView2Runtime::cursor_position() const {
    POINT at{};
    if (!GetCursorPos(&at)) return error("the pointer's position is not known");
    return Position{at.x, at.y};
}

void WebView2Runtime::set_menu(const Menu& menu) {
    Result<AppMenu> built = AppMenu::build(menu);
    // On failure the old bar and its commands stay in use.
    if (!built) {
        diagnose(Voice::Shell, "the menu bar cannot be built: " + built.error());
        return;
    }
    for (const auto& [label, window] : m_windows) {
        if (!window->takes_menu()) continue;
        const WindowGeometry before = window->geometry();
        SetMenu(window->hwnd(), built->bar());
        // The bar takes its room from the frame, not from the page.
        window->set_inner_size(before.width, before.height);
    }
    // The old menu is replaced only after the windows have been given the new bar, so none of them
    // still shows a bar whose owner is overwritten.
    m_menu = std::move(*built);
}

// False means that the id is not in the menu. A known item counts as handled even when it has no
// action here or no host is running.
bool WebView2Runtime::command(WebWindow& window, UINT id) {
    const AppMenu::Command* command = m_menu.command(id);
    if (!command) return false;
    if (const auto* custom = std::get_if<CustomItem>(&command->item)) {
        if (m_host) m_host->menu_event(custom->id);
        return true;
    }
    switch (std::get<Predefined>(command->item).kind) {
        case PredefinedItem::Undo:
            send_keys('Z');
            break;
        case PredefinedItem::Redo:
            send_keys('Y');
            break;
        case PredefinedItem::Cut:
            send_keys('X');
            break;
        case PredefinedItem::Copy:
            send_keys('C');
            break;
        case PredefinedItem::Paste:
            send_keys('V');
            break;
        case PredefinedItem::SelectAll:
            send_keys('A');
            break;
        case PredefinedItem::Minimize:
            ShowWindow(window.hwnd(), SW_MINIMIZE);
            break;
        case PredefinedItem::Maximize:
            ShowWindow(window.hwnd(), SW_MAXIMIZE);
            break;
        case PredefinedItem::Hide:
            ShowWindow(window.hwnd(), SW_HIDE);
            break;
        case PredefinedItem::CloseWindow:
            window.close();
            break;
        case PredefinedItem::Quit:
            quit();
            break;
        case PredefinedItem::About:
            MessageBoxW(window.hwnd(), L"", L"About", MB_OK);
            break;
        default:
            break;
    }
    return true;
}

// Keys arrive by two routes, from the engine through the window and from the loop through
// menu_key, and then act just like a click on the item.
bool WebView2Runtime::accelerator(WebWindow& window, UINT key, bool ctrl, bool shift, bool alt) {
    const AppMenu::Command* command = m_menu.command_for(Accelerator{ctrl, shift, alt, key});
    // The local variable hides the method of the same name, hence this->.
    return command && this->command(window, command->id);
}

void WebView2Runtime::window_destroyed(WebWindow& window) {
    const std::string label = window.label();
    const auto found = m_windows.find(label);
    if (found == m_windows.end()) return;
    ShowWindow(window.hwnd(), SW_HIDE);
    // Moving the owner keeps the object alive, since this call may come from inside its own
    // callback, and frees the label for a new window at once.
    m_closed.push_back(std::move(found->second));
    m_windows.erase(found);
    m_announced.erase(label);
    // Reported on the loop's next turn, outside the window's own callbacks; the window goes right
    // after its last event.
    (void)dispatch([this, label] {
        for (const std::unique_ptr<WebWindow>& closed : m_closed)
            if (closed->label() == label) window_event(*closed, WindowEventKind::Destroyed);
        std::erase_if(m_closed, [&](const auto& closed) { return closed->label() == label; });
        // Tested after the Destroyed event, so a host that opens another window in response keeps
        // the application running. With no windows left, the host may still refuse to exit, and
        // the loop goes on.
        if (m_windows.empty() && m_host && m_host->exit_requested(ExitReason::Requested)) quit();
    });
}

// May be called from any thread. The check of m_ended and the push share one lock with the end of
// run, so no task can slip into the queue after it has been cleared.
Result<void> WebView2Runtime::dispatch(std::function<void()> task) {
    {
        std::lock_guard lock(m_queue_mutex);
        if (m_ended) return error("the event loop has ended");
        m_queue.push_back(std::move(task));
    }
    if (!PostMessageW(m_dispatch, MESSAGE_DISPATCH, 0, 0)) return error("the event loop has ended");
    return ok();
}

void WebView2Runtime::run_dispatched() {
    for (;;) {
        std::function<void()> task;
        {
            // The lock is released before the task runs, because a task may call dispatch and the
            // mutex is not recursive. One message empties the whole queue: after three quick
            // dispatches the first message runs all three tasks and the other two find nothing.
            std::lock_guard lock(m_queue_mutex);
            if (m_queue.empty()) return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
    }
}

LRESULT CALLBACK WebView2Runtime::dispatch_proc_cb(HWND hwnd, UINT message, WPARAM wparam,
                                                   LPARAM lparam) {
    // WM_NCCREATE brings the creation parameter; a message that arrives before it finds a null
    // pointer and gets the default handling.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WebView2Runtime*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message == MESSAGE_DISPATCH) {
        // An exception must not pass through the system code that calls a window procedure. It
        // ends this round only: tasks still queued run when the messages posted for them arrive.
        try {
            self->run_dispatched();
        } catch (...) {
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

ExitReason WebView2Runtime::run(RuntimeHost& host) {
    // Set before loop_started, so that windows the host makes there are announced to it.
    m_host = &host;
    host.loop_started();
    MSG msg{};
    for (bool running = true; running;) {
        // Rebuilt on each turn, because a callback may have added a handle.
        std::vector<HANDLE> handles;
        for (const auto& watched : m_watched) handles.push_back(watched.first);
        // MWMO_INPUTAVAILABLE makes the wait return for messages that were seen earlier but not
        // removed; without it the loop could sleep on top of them.
        const DWORD woken = MsgWaitForMultipleObjectsEx(DWORD(handles.size()), handles.data(),
                                                        INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        // With two handles, results 0 and 1 name a handle and 2 means messages. One handle is
        // served per turn, ahead of messages, so a callback must clear a signal that does not
        // reset itself or the loop returns to it straight away.
        if (woken < WAIT_OBJECT_0 + handles.size()) {
            // A copy: the callback may watch more.
            const std::function<void()> on_ready = m_watched[woken - WAIT_OBJECT_0].second;
            on_ready();
            continue;
        }
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                running = false;
                break;
            }
            // A key that the menu takes goes no further, so the page does not see it as well.
            if (menu_key(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    {
        std::lock_guard lock(m_queue_mutex);
        m_ended = true;
        m_queue.clear();
    }
    // Windows destroyed after the loop can no longer report to a host that may be gone by then.
    m_host = nullptr;
    return ExitReason::Requested;
}

// The menu's keys work wherever the focus is in one of the windows.
bool WebView2Runtime::menu_key(const MSG& msg) {
    // Keys pressed together with Alt arrive as WM_SYSKEYDOWN.
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    // The focus is often in a child window of the web view, so the search compares top-level
    // windows.
    const HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    // The high bit says that the key is down; the low bit is only the toggle state.
    const auto down = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
    for (const auto& [label, window] : m_windows) {
        if (window->hwnd() == root)
            return accelerator(*window, UINT(msg.wParam), down(VK_CONTROL), down(VK_SHIFT),
                               down(VK_MENU));
    }
    return false;
}

void WebView2Runtime::quit() {
    // PostQuitMessage acts on the calling thread's own queue, so another thread has to send the
    // call through dispatch.
    if (is_main_thread()) {
        PostQuitMessage(0);
        return;
    }
    (void)dispatch([] { PostQuitMessage(0); });
}

}  // namespace

}  // namespace webview2

// Gives the local application-data folder with the identifier appended; this function only
// composes that last part and does not create it.
Result<std::wstring> user_data_folder(std::string_view identifier) {
    wchar_t* folder = nullptr;
    const HRESULT found =
        SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder);
    if (FAILED(found) || !folder) {
        // The shell asks for the pointer to be freed even after a failure, and CoTaskMemFree
        // accepts null.
        CoTaskMemFree(folder);
        return error(
            "no folder for the web engine's data: the local application-data folder is unknown");
    }
    std::wstring out = std::wstring(folder) + L"\\" + webview2::widen(identifier);
    CoTaskMemFree(folder);
    return out;
}

Result<std::unique_ptr<Runtime>> make_webview2_runtime(const Context& context) {
    return webview2::WebView2Runtime::create(context);
}

}  // namespace fw
