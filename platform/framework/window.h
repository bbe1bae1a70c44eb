#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "result.h"

namespace fw {

class AppHandle;
class AppInner;

enum class PermissionKind {
    Microphone,
    Camera,
    ClipboardRead,
    Geolocation,
    Notifications,
    Sensors,
    MidiSysex,
    LocalFonts,
    WindowManagement,
    MultipleDownloads,
    FileReadWrite,
    Autoplay,
    Other,
};

// Default leaves the request to the engine's own handling, which may ask the user.
enum class PermissionAnswer { Allow, Deny, Default };

// The engine's side of a new-window request: the window whose page asked. The window built for it
// shares that window's environment (cookies and storage, the script link back to the opener) and
// takes the geometry the page asked for.
struct WindowFeatures {
    std::string opener;  // its label
};

// Geometry in physical pixels; position is the outer frame's top-left corner in screen coordinates.
struct WindowGeometry {
    std::uint32_t width = 0, height = 0;
    std::int32_t x = 0, y = 0;
    bool maximized = false, minimized = false, fullscreen = false;
    bool decorated = true, visible = true;
};

struct MonitorRect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

// A message of the application's own in a bar over a window's page, with a button that acts on it
// and one that closes the bar. Either button takes the bar away.
struct Notice {
    // Showing a notice again under the same id replaces the bar that shows it.
    std::string id;
    std::string text;
    // The acting button's text; "_" marks its access key. Empty: no acting button.
    std::string action;
    std::function<void()> on_action;
    std::function<void()> on_dismiss;
    // A second acting button after the first, when its text is not empty.
    std::string other_action = {};
    std::function<void()> on_other_action = nullptr;
};

class BackendWindow;

// A window as the application looked it up by label (AppHandle::get_window) or was handed it with
// an event. It refers to the window itself, so it is good for the turn of the event loop it was
// made in, on the main thread: the shell looks the label up again each time and keeps none.
class Window {
  public:
    Window(std::shared_ptr<AppInner> app, BackendWindow& window)
        : m_app(std::move(app)), m_window(&window) {}

    const std::string& label() const;
    AppHandle app() const;

    std::string url() const;
    void navigate(const std::string& url) const;
    void eval(const std::string& script) const;
    // Asks the window to close, as its title-bar button does; the close happens in the event loop.
    void close() const;

    WindowGeometry geometry() const;
    void set_position(std::int32_t x, std::int32_t y) const;
    void set_inner_size(std::uint32_t width, std::uint32_t height) const;
    void set_maximized(bool maximized) const;
    void set_fullscreen(bool fullscreen) const;
    void set_decorated(bool decorated) const;
    void show_and_focus() const;
    // Fails where the backend shows no notices; the notice is then not shown at all.
    Result<void> show_notice(Notice notice) const;
    // Takes away the bar that shows the notice `id`, if one does; its handlers do not run.
    void dismiss_notice(const std::string& id) const;
    void set_title(const std::string& title) const;
    // Goes back in the page's history to the nearest earlier page whose address satisfies `wanted`;
    // false when there is none, and the window stays where it is. Fails where the engine does not
    // show its history.
    Result<bool> go_back_to(const std::function<bool(const std::string& url)>& wanted) const;
    // Shows the window and raises it for a launch that the desktop gave `activation_token` (an XDG
    // activation token or a startup notification id; empty when there is none), so that the
    // desktop's focus-stealing prevention lets it come to the front.
    void activate(const std::string& activation_token) const;

    // The backend's window, for the framework's own services.
    BackendWindow& backend() const { return *m_window; }

  private:
    std::shared_ptr<AppInner> m_app;
    BackendWindow* m_window;
};

// The answer to a new-window request: none, or the window built for it with the request's features
// (WindowBuilder::window_features), which the engine then shows the new page in.
class NewWindowResponse {
  public:
    static NewWindowResponse deny() { return NewWindowResponse{}; }
    static NewWindowResponse create(const Window& window) { return create(window.label()); }
    static NewWindowResponse create(std::string label) {
        NewWindowResponse r;
        r.m_label = std::move(label);
        return r;
    }
    bool is_create() const { return m_label.has_value(); }
    // The label of the window built for the request; nothing when denied.
    const std::optional<std::string>& label() const { return m_label; }

  private:
    std::optional<std::string> m_label;
};

// What the backend does with a navigation that a window's handler was asked about.
enum class NavigationDecision {
    Load,
    Cancel,
    // Cancels it and hands the URL to the window's ExternalLinks::open.
    CancelAndOpenExternally,
};

// Handlers run on the main thread, inside the engine's callbacks. URLs are the engine's text.
using NavigationHandler = std::function<NavigationDecision(const std::string& url)>;
using NewWindowHandler =
    std::function<NewWindowResponse(const std::string& url, const WindowFeatures& features)>;
// `page_url` is the address of the window's top document as it committed: a navigation under way
// does not change it, so a page that starts to leave is still judged as itself. Frames are judged
// by their top document. Empty while nothing has committed.
using PermissionHandler =
    std::function<PermissionAnswer(const std::string& page_url, PermissionKind kind)>;
// A new top document has committed in the window; `url` is its address.
using CommitHandler = std::function<void(const std::string& url)>;

enum class ScriptFrames { TopOnly, All };

// What a window does when its page cannot load or the engine's process for it ends.
enum class PageFailure {
    // The engine's own error text stays in the window; a window whose page crashed closes.
    EngineDefault,
    // A page of the application's own replaces the engine's error text, offers to try again and
    // retries by itself; a crashed page is reloaded once, then the page offers a reload.
    Recover,
};

// URLs that leave the application, for the desktop's default handler of their scheme.
struct ExternalLinks {
    // The links that the context menu offers to open in the default browser; none when empty.
    std::function<bool(const std::string& url)> is_external;
    // Takes such a link, and every navigation that the window's handler decides to open externally.
    // Empty: those navigations are only cancelled.
    std::function<void(const std::string& url)> open;
};

struct InitScript {
    std::string source;
    ScriptFrames frames = ScriptFrames::TopOnly;
};

// Everything the backend needs to build one window.
struct WindowDescription {
    WindowConfig config;
    std::optional<WindowFeatures> features;
    bool size_from_features = false;  // the requested size applies unless a size was set after it
    std::vector<InitScript> scripts;
    NavigationHandler on_navigation;
    NewWindowHandler on_new_window;
    PermissionHandler on_permission;
    CommitHandler on_committed;
    PageFailure page_failure = PageFailure::EngineDefault;
    ExternalLinks external_links;
};

class WindowBuilder {
  public:
    WindowBuilder(AppHandle app, std::string label, WindowUrl url);
    static WindowBuilder from_config(AppHandle app, WindowConfig config);

    WindowBuilder& title(std::string title);
    WindowBuilder& inner_size(double width, double height);
    WindowBuilder& position(double x, double y);
    // Requested size and position of a new-window request, and the opener's environment.
    WindowBuilder& window_features(WindowFeatures features);
    WindowBuilder& initialization_script(std::string source,
                                         ScriptFrames frames = ScriptFrames::TopOnly);
    WindowBuilder& on_navigation(NavigationHandler handler);
    WindowBuilder& on_new_window(NewWindowHandler handler);
    WindowBuilder& on_permission(PermissionHandler handler);
    WindowBuilder& on_committed(CommitHandler handler);
    WindowBuilder& page_failure(PageFailure failure);
    WindowBuilder& external_links(ExternalLinks links);

    const WindowDescription& description() const { return m_description; }
    Result<Window> build();

  private:
    WindowBuilder(std::shared_ptr<AppInner> app, WindowConfig config);
    std::shared_ptr<AppInner> m_app;
    WindowDescription m_description;
};

}  // namespace fw
