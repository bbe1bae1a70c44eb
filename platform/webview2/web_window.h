#pragma once

// One top-level window of the WebView2 backend: the Win32 window, its controller and web view, and
// the engine's event registrations, which go with it.

// clang-format off
// windows.h first: the other system headers need its definitions.
#include <windows.h>
#include <WebView2.h>
// clang-format on

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com_ptr.h"
#include "framework/backend.h"

namespace fw::webview2 {

class WebWindow;

// What a window needs of the runtime that holds it. Called on the main thread.
class WindowOwner {
  public:
    virtual ~WindowOwner() = default;
    virtual ICoreWebView2Environment* environment() = 0;
    virtual WebWindow* find(const std::string& label) = 0;
    virtual std::vector<MonitorFacts> monitors() const = 0;
    virtual void window_event(WebWindow& window, WindowEventKind kind) = 0;
    // The window has gone; the owner drops it.
    virtual void window_destroyed(WebWindow& window) = 0;
    // A menu command or an accelerator chosen in the window.
    virtual bool command(WebWindow& window, UINT id) = 0;
    // A key the engine saw; true when it was an accelerator of the menu.
    virtual bool accelerator(WebWindow& window, UINT key, bool ctrl, bool shift, bool alt) = 0;
    virtual void invoke(const Caller& caller, const std::string& command, const Json& args,
                        Reply reply) = 0;
};

class WebWindow final : public BackendWindow {
  public:
    // Makes the window; its web view follows once the engine has made it.
    static Result<std::unique_ptr<WebWindow>> create(WindowOwner& owner,
                                                     WindowDescription description, HMENU menu);
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    const std::string& label() const override { return m_description.config.label; }
    HWND hwnd() const { return m_hwnd; }
    // Windows made for a page's request are its popups and carry no menu bar.
    bool takes_menu() const { return !m_description.features; }
    // Shows the window as its configuration asks once it has been announced: minimised without the
    // focus, or shown and focused.
    void show_first();

    std::string url() const override;
    void navigate(const std::string& url) override;
    void eval(const std::string& script) override;
    Result<void> call_back(std::uint64_t page, std::uint64_t callback,
                           const Json& payload) override;
    Result<void> toggle_devtools() override;
    Result<bool> go_back_to(const std::function<bool(const std::string& url)>& wanted) override;

    void close() override;
    void set_title(const std::string& title) override;
    WindowGeometry geometry() const override;
    WindowFacts facts() const override;
    std::optional<std::size_t> monitor() const override;
    void set_position(std::int32_t x, std::int32_t y) override;
    void set_inner_size(std::uint32_t width, std::uint32_t height) override;
    void set_maximized(bool on) override;
    void toggle_maximized() override;
    void set_fullscreen(bool on) override;
    void set_decorated(bool on) override;
    void show_and_focus() override;
    void activate(const std::string& activation_token) override;
    Result<void> start_dragging() override;
    Result<void> show_notice(Notice notice) override;
    void dismiss_notice(const std::string& id) override;

    void set_page_menu(std::optional<PageMenu> menu, PageMenuActivated activated) override;
    Result<void> popup_page_menu(const PageMenu& menu, std::optional<Position> at,
                                 PageMenuActivated activated) override;

    // Runs `then` with the web view once it exists (at once when it does), on the main thread.
    void when_ready(std::function<void(ICoreWebView2*)> then);

    static LRESULT CALLBACK window_proc_cb(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  private:
    WebWindow(WindowOwner& owner, WindowDescription description);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    double scale() const;
    HRESULT controller_created(HRESULT result, ICoreWebView2Controller* controller);
    Result<void> attach_events();
    void start_page();
    void fit_controller();
    void remove_events();

    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT on_content_loading();
    HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT on_permission(ICoreWebView2PermissionRequestedEventArgs* args);
    HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_accelerator(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
    HRESULT on_close_requested();
    void post_json(std::uint64_t page, const Json& message);

    WindowOwner& m_owner;
    WindowDescription m_description;
    HWND m_hwnd = nullptr;
    ComPtr<ICoreWebView2Controller> m_controller;
    ComPtr<ICoreWebView2> m_webview;
    std::vector<std::function<void(ICoreWebView2*)>> m_waiting;
    // The engine's registrations, removed before the web view goes.
    std::vector<std::function<void()>> m_unregister;
    std::string m_committed_url;
    // The document shown now: a new one with every navigation that commits.
    std::uint64_t m_page = 0;
    std::string m_pending_url;
    // The new-window request that the page's handler is deciding now.
    std::shared_ptr<ICoreWebView2NewWindowRequestedEventArgs> m_new_window_request;
    // The web view exists with its scripts in place, and its first page has been asked for.
    bool m_started = false;
    bool m_fullscreen = false;
    WINDOWPLACEMENT m_before_fullscreen{};
    LONG_PTR m_style_before_fullscreen = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace fw::webview2
