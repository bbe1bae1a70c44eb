/*
 * Runs one top-level Win32 window with a WebView2 control filling its client area, and carries
 * events between the system, the engine and the WindowOwner. Creation is asynchronous: create
 * makes the native window and asks for a controller, controller_created sets it up and registers
 * the scripts, and start_page runs once those are in place. Until then navigate keeps its address
 * and when_ready queues its callers. Page calls arrive in on_web_message and are answered through
 * post_json, where a page number ties each answer to the document that asked. Closing goes through
 * the message queue to WM_CLOSE, where the owner drops the window.
 */
#include "web_window.h"

#include <cmath>
#include <optional>
#include <utility>

#include "framework/unsupported.h"
#include "wide.h"

namespace fw::webview2 {

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"VaraWebView2Window";
// Posted when the engine cannot be made; handle turns it into an ordinary WM_CLOSE.
constexpr UINT MESSAGE_CLOSE = WM_APP + 1;

// The page's entry to the bridge, in every top-level document before the page's own scripts. The
// engine posts from the top document only to the web view's own message event, and tells the
// native side which document it came from, so the page cannot pose as another one.
constexpr char BRIDGE_SCRIPT[] = R"JS((function () {
  if (window.top !== window || !window.chrome || !window.chrome.webview) return;
  if (Object.prototype.hasOwnProperty.call(window, "__VARA__")) return;
  var webview = window.chrome.webview, post = webview.postMessage.bind(webview);
  var stringify = JSON.stringify, Prom = Promise, keys = Object.keys;
  var pending = new Map(), callbacks = new Map(), next = 1;
  function wire(args) {
    if (args === undefined || args === null || typeof args !== "object" || Array.isArray(args)) return args === undefined ? null : args;
    var out = {}, names = keys(args);
    for (var i = 0; i < names.length; i++) {
      var value = args[names[i]];
      if (typeof value === "function") { var id = next++; callbacks.set(id, value); value = id; }
      out[names[i]] = value;
    }
    return out;
  }
  webview.addEventListener("message", function (event) {
    var message = event.data;
    if (!message || typeof message !== "object") return;
    if (typeof message.callback === "number") {
      var callback = callbacks.get(message.callback);
      if (callback) callback(message.payload);
      return;
    }
    var call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.ok) call.resolve(message.value); else call.reject(message.error);
  });
  function invoke(command, args) {
    return new Prom(function (resolve, reject) {
      var id = next++, text;
      try { text = stringify({ id: id, cmd: String(command), args: wire(args) }); }
      catch (e) { reject(String(e && e.message || e)); return; }
      pending.set(id, { resolve: resolve, reject: reject });
      post(text);
    });
  }
  Object.defineProperty(window, "__VARA__", { value: Object.freeze({ invoke: invoke }) });
})();)JS";

// Kinds without a counterpart here, including ones a newer runtime may add, become Other, so the
// permission handler is still asked about them.
PermissionKind permission_kind(COREWEBVIEW2_PERMISSION_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
            return PermissionKind::Microphone;
        case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
            return PermissionKind::Camera;
        case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
            return PermissionKind::ClipboardRead;
        case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
            return PermissionKind::Geolocation;
        case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
            return PermissionKind::Notifications;
        case COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS:
            return PermissionKind::Sensors;
        case COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS:
            return PermissionKind::MultipleDownloads;
        case COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE:
            return PermissionKind::FileReadWrite;
        case COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY:
            return PermissionKind::Autoplay;
        case COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS:
            return PermissionKind::LocalFonts;
        case COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES:
            return PermissionKind::MidiSysex;
        case COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT:
            return PermissionKind::WindowManagement;
        default:
            return PermissionKind::Other;
    }
}

// The default state leaves the decision to the engine's own handling, such as its prompt.
COREWEBVIEW2_PERMISSION_STATE permission_state(PermissionAnswer answer) {
    switch (answer) {
        case PermissionAnswer::Allow:
            return COREWEBVIEW2_PERMISSION_STATE_ALLOW;
        case PermissionAnswer::Deny:
            return COREWEBVIEW2_PERMISSION_STATE_DENY;
        case PermissionAnswer::Default:
            break;
    }
    return COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
}

// Scripts for the top document only are kept out of frames here: the engine runs document-created
// scripts in frames too.
std::string framed(const InitScript& script) {
    if (script.frames == ScriptFrames::All) return script.source;
    // The line break before the closing brace keeps a source that ends in a line comment from
    // swallowing it. Inside the braces a script's top-level let and const are local to the block.
    return "if (window.top === window) {\n" + script.source + "\n}";
}

// The static is initialised on the first call only, since a second RegisterClassExW for the same
// name would fail. The outcome is remembered either way, so after a failure later windows fail
// too.
Result<void> register_class() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WebWindow::window_proc_cb;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // The program's icon resource, under the id the system's default application icon has.
        wc.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512));
        wc.lpszClassName = WINDOW_CLASS;
        return RegisterClassExW(&wc) != 0;
    }();
    if (!registered) return error("the window class cannot be registered");
    return ok();
}

}  // namespace

// Only stores its arguments; create makes the native window. The window's user data and the
// engine's callbacks hold this object's address, so it must stay in one place.
WebWindow::WebWindow(WindowOwner& owner, WindowDescription description)
    : m_owner(owner), m_description(std::move(description)) {}

// Returns as soon as the native window exists and the controller has been asked for; the web view
// itself arrives later in controller_created. On an early error the unique_ptr destroys the window
// and whatever was set up so far.
Result<std::unique_ptr<WebWindow>> WebWindow::create(WindowOwner& owner,
                                                     WindowDescription description, HMENU menu) {
    FW_TRY(register_class());
    std::unique_ptr<WebWindow> window(new WebWindow(owner, std::move(description)));
    // Read from the window's own copy, because the description parameter has been moved from.
    const WindowConfig& config = window->m_description.config;

    // Without decorations the window has no caption but keeps the thick frame, so it can still be
    // resized at its edges.
    const DWORD style = config.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_THICKFRAME;
    // The last argument reaches window_proc_cb with WM_NCCREATE. Messages sent during this call
    // therefore already run handle on the object, before CreateWindowExW returns.
    window->m_hwnd = CreateWindowExW(0, WINDOW_CLASS, widen(config.title).c_str(), style,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                     nullptr, menu, GetModuleHandleW(nullptr), window.get());
    if (!window->m_hwnd) return error("the window \"" + config.label + "\" cannot be made");

    // A window made for a page's request takes the position it asked for, and its size unless a
    // size was set after the request's.
    double width = config.width, height = config.height;
    std::optional<double> x = config.x, y = config.y;
    // The opener is looked up by label and may have gone, in which case the configured size and
    // position stand.
    const WebWindow* opener = window->m_description.features
                                  ? owner.find(window->m_description.features->opener)
                                  : nullptr;
    // The opener holds its request only while its new-window handler runs, so this applies to
    // windows built inside that call. Any other window finds null here.
    if (ICoreWebView2NewWindowRequestedEventArgs* request =
            opener ? opener->m_new_window_request.get() : nullptr) {
        ComPtr<ICoreWebView2WindowFeatures> features;
        BOOL has_size = FALSE, has_position = FALSE;
        if (SUCCEEDED(request->get_WindowFeatures(features.put())) && features) {
            UINT32 left = 0, top = 0, w = 0, h = 0;
            // The position is taken whole or not at all: if any of these calls fails, both x and y
            // keep their configured values.
            if (SUCCEEDED(features->get_HasPosition(&has_position)) && has_position &&
                SUCCEEDED(features->get_Left(&left)) && SUCCEEDED(features->get_Top(&top)))
                x = left, y = top;
            // A width or height of zero does not count as a size, so the configured one is kept.
            if (window->m_description.size_from_features &&
                SUCCEEDED(features->get_HasSize(&has_size)) && has_size &&
                SUCCEEDED(features->get_Width(&w)) && SUCCEEDED(features->get_Height(&h)) &&
                w > 0 && h > 0)
                width = w, height = h;
        }
    }
    // Sizes in the configuration are in units of 1/96 inch and the setters take pixels: a width of
    // 800 at a scale of 1.5 becomes 1200.
    window->set_inner_size(std::uint32_t(std::lround(width * window->scale())),
                           std::uint32_t(std::lround(height * window->scale())));
    // With only one of the two given, the position the system chose stays.
    if (x && y)
        window->set_position(std::int32_t(std::lround(*x * window->scale())),
                             std::int32_t(std::lround(*y * window->scale())));
    if (config.maximized) ShowWindow(window->m_hwnd, SW_MAXIMIZE);

    WebWindow* self = window.get();
    // The completion may come after the window has gone. The handler keeps a weak pointer to
    // m_alive, which expires with the window, and tests it before it touches self.
    const std::weak_ptr<bool> alive = window->m_alive;
    FW_TRY(com_result(
        owner.environment()->CreateCoreWebView2Controller(
            window->m_hwnd, make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                [self, alive](HRESULT result, ICoreWebView2Controller* controller) {
                                    if (alive.expired()) return S_OK;
                                    return self->controller_created(result, controller);
                                })
                                .get()),
        "CreateCoreWebView2Controller"));
    return window;
}

// The order matters: queued callers are answered, event handlers come off while the engine objects
// still exist, the controller is closed, and the native window goes last.
WebWindow::~WebWindow() {
    *m_alive = false;
    // A request waiting for this window's web view gets none: the page's new window stays empty.
    for (auto& then : std::exchange(m_waiting, {})) then(nullptr);
    // The removers hold plain pointers to the web view and the controller, so they must run before
    // either is closed or released.
    remove_events();
    if (m_controller) m_controller->Close();
    if (m_hwnd) {
        // Destroying the window sends more messages. With the user data cleared, window_proc_cb
        // gives them to DefWindowProcW instead of an object that is being torn down.
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        // The menu bar is the runtime's, not the window's.
        SetMenu(m_hwnd, nullptr);
        DestroyWindow(m_hwnd);
    }
}

// Windows counts 96 DPI as a scale of 1, so 144 DPI gives 1.5. Without a window, or when the DPI
// cannot be read, the scale is 1.
double WebWindow::scale() const {
    const UINT dpi = m_hwnd ? GetDpiForWindow(m_hwnd) : 0;
    return dpi ? dpi / 96.0 : 1.0;
}

// Second stage of creation, called by the engine on completion. Settings and event handlers come
// first and the scripts after them; the first navigation waits for the last script.
HRESULT WebWindow::controller_created(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) {
        // Without its engine the window shows nothing a user could act on.
        PostMessageW(m_hwnd, MESSAGE_CLOSE, 0, 0);
        return S_OK;
    }
    // The engine only lends the pointer for the call, so the window adds a reference of its own.
    m_controller = ComPtr<ICoreWebView2Controller>::retain(controller);
    if (FAILED(controller->get_CoreWebView2(m_webview.put())) || !m_webview) return S_OK;

    if (const auto& colour = m_description.config.background_color) {
        // The background colour belongs to a later interface that an older runtime may lack; the
        // query then gives an empty pointer and the colour is left out.
        if (auto controller2 =
                m_controller.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
            controller2->put_DefaultBackgroundColor(
                COREWEBVIEW2_COLOR{colour->a, colour->r, colour->g, colour->b});
    }
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(m_webview->get_Settings(settings.put())) && settings) {
        // The bridge depends on this: with web messages off, postMessage in the page would not
        // reach on_web_message.
        settings->put_IsWebMessageEnabled(TRUE);
        // Unless the configuration turns the developer tools on, they are off; toggle_devtools
        // reads the same setting.
        settings->put_AreDevToolsEnabled(m_description.config.devtools.value_or(false));
        settings->put_IsZoomControlEnabled(m_description.config.zoom_hotkeys_enabled);
    }
    // Handlers must be in place before the first Navigate, or the first page would escape
    // on_navigation and on_committed.
    if (!attach_events()) return S_OK;
    // The WM_SIZE messages sent while the window was being made found no controller, so the first
    // fit is done here.
    fit_controller();

    // The bridge is added without framed because it tests for the top document itself.
    std::vector<std::string> scripts{BRIDGE_SCRIPT};
    for (const InitScript& script : m_description.scripts) scripts.push_back(framed(script));
    // One counter is shared by all the completion handlers and set to the full number before the
    // first script is added. With two scripts in the description it starts at 3, and the third
    // completion brings it to 0 and starts the page.
    auto left = std::make_shared<std::size_t>(scripts.size());
    const std::weak_ptr<bool> alive = m_alive;
    for (const std::string& script : scripts) {
        // The first page starts once every script is in place, so none of them misses it.
        m_webview->AddScriptToExecuteOnDocumentCreated(
            widen(script).c_str(),
            make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                [this, alive, left](HRESULT, LPCWSTR) {
                    if (!alive.expired() && --*left == 0) start_page();
                    return S_OK;
                })
                .get());
    }
    return S_OK;
}

// Runs once, when the last script has been registered. An ordinary window loads the address
// navigate left behind, or else the configured one. A window made for a request navigates only if
// navigate was called for it meanwhile.
void WebWindow::start_page() {
    // A window made for a new-window request shows what the engine loads into it.
    if (!m_description.features) {
        const std::string first =
            !m_pending_url.empty() ? m_pending_url : m_description.config.url.value;
        m_webview->Navigate(widen(first).c_str());
    } else if (!m_pending_url.empty()) {
        m_webview->Navigate(widen(m_pending_url).c_str());
    }
    m_pending_url.clear();
    // Set before the queue runs, so a callback that calls when_ready again is served at once
    // instead of being queued where nothing would pick it up.
    m_started = true;
    // Moving the queue out first means the destructor finds nothing left to answer with null.
    auto waiting = std::move(m_waiting);
    for (auto& then : waiting) then(m_webview.get());
}

// Calls then at once if the first page has been started, otherwise from start_page. If the window
// goes before that, the destructor calls it with null, so callers must be ready for null.
void WebWindow::when_ready(std::function<void(ICoreWebView2*)> then) {
    if (m_started) return then(m_webview.get());
    m_waiting.push_back(std::move(then));
}

// Subscribes to every event the window handles. FW_TRY leaves at the first failure; handlers
// registered before it stay listed in m_unregister and come off with the window. The handlers
// capture a plain this, which holds because remove_events runs before the object goes.
Result<void> WebWindow::attach_events() {
    ICoreWebView2* view = m_webview.get();
    ICoreWebView2Controller* controller = m_controller.get();
    // Each registration is kept with its token and removed with the window.
    EventRegistrationToken token{};
// Builds the add and remove calls and the handler's interface id from the names given. The remover
// copies the token by value, because the one variable is overwritten by the next subscription.
#define VARA_SUBSCRIBE(object, event, handler_type, body)                                          \
    do {                                                                                           \
        FW_TRY(com_result(object->add_##event(                                                     \
                              make_handler<handler_type>(IID_##handler_type, body).get(), &token), \
                          "add_" #event));                                                         \
        m_unregister.push_back([object, token] { object->remove_##event(token); });                \
    } while (0)
    VARA_SUBSCRIBE(view, NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                   [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                       return on_navigation_starting(args);
                   });
    VARA_SUBSCRIBE(view, ContentLoading, ICoreWebView2ContentLoadingEventHandler,
                   [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                       return on_content_loading();
                   });
    VARA_SUBSCRIBE(view, NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler,
                   [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                       return on_new_window(args);
                   });
    VARA_SUBSCRIBE(view, PermissionRequested, ICoreWebView2PermissionRequestedEventHandler,
                   [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                       return on_permission(args);
                   });
    VARA_SUBSCRIBE(view, WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler,
                   [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                       return on_web_message(args);
                   });
    VARA_SUBSCRIBE(view, WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler,
                   [this](ICoreWebView2*, IUnknown*) { return on_close_requested(); });
    // Key presses are reported by the controller, not the web view, so its remover is bound to the
    // controller.
    VARA_SUBSCRIBE(
        controller, AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler,
        [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            return on_accelerator(args);
        });
#undef VARA_SUBSCRIBE
    return ok();
}

// Clearing the list makes a second call do nothing.
void WebWindow::remove_events() {
    for (auto& remove : m_unregister) remove();
    m_unregister.clear();
}

// Leaving the arguments untouched lets the engine load the page, which is what happens when there
// is no handler or the address cannot be read.
HRESULT WebWindow::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri))) return S_OK;
    const std::string url = take_co_string(uri);
    if (!m_description.on_navigation) return S_OK;
    switch (m_description.on_navigation(url)) {
        case NavigationDecision::Load:
            break;
        case NavigationDecision::Cancel:
            args->put_Cancel(TRUE);
            break;
        // The navigation is cancelled even when no opener for external links is set; the link then
        // goes nowhere.
        case NavigationDecision::CancelAndOpenExternally:
            args->put_Cancel(TRUE);
            if (m_description.external_links.open) m_description.external_links.open(url);
            break;
    }
    return S_OK;
}

// Marks the point where a new document takes over from the old one. The page number rises even
// when the same address is loaded again, so answers meant for the earlier document can be told
// apart where the address alone could not.
HRESULT WebWindow::on_content_loading() {
    LPWSTR source = nullptr;
    m_committed_url = SUCCEEDED(m_webview->get_Source(&source)) ? take_co_string(source) : "";
    ++m_page;
    if (m_description.on_committed) m_description.on_committed(m_committed_url);
    return S_OK;
}

// Lets the handler build a window for the page's request and then gives that window's web view to
// the engine. The new web view is made asynchronously, so a deferral keeps the request open after
// this method has returned.
HRESULT WebWindow::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri))) return S_OK;
    const std::string url = take_co_string(uri);
    // No handler: the engine's own handling. Otherwise nothing opens unless the handler built a
    // window for the request.
    if (!m_description.on_new_window) return S_OK;
    // Handled is set before anything can fail, so the engine does not open a window of its own on
    // the later early returns.
    args->put_Handled(TRUE);
    // AddRef runs before the pointer is stored, and the deleter releases that reference. The
    // shared pointer lets the request outlive this call, as both m_new_window_request and the
    // function queued below need it.
    auto request = std::shared_ptr<ICoreWebView2NewWindowRequestedEventArgs>(
        (args->AddRef(), args), [](ICoreWebView2NewWindowRequestedEventArgs* a) { a->Release(); });
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return S_OK;

    // The window built for the request reads the features it asks for from its opener.
    m_new_window_request = request;
    // The handler is expected to build the window before it returns: create reads
    // m_new_window_request from this opener, and the next line clears it.
    const NewWindowResponse response = m_description.on_new_window(url, WindowFeatures{label()});
    m_new_window_request.reset();
    WebWindow* target = response.label() ? m_owner.find(*response.label()) : nullptr;
    // No label in the response, or a label no window has, ends the request with nothing opened.
    if (!target) {
        deferral->Complete();
        return S_OK;
    }
    // The new web view must be set before the deferral completes, since completion lets the engine
    // go on with the request. If the target window goes first, the function gets null and only
    // completes the deferral, so the opener is not left waiting.
    target->when_ready([request, deferral](ICoreWebView2* webview) {
        if (webview) request->put_NewWindow(webview);
        deferral->Complete();
    });
    return S_OK;
}

// Without a handler, or when the kind cannot be read, the state is not set and the engine decides
// as it normally would.
HRESULT WebWindow::on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
    if (!m_description.on_permission) return S_OK;
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    if (FAILED(args->get_PermissionKind(&kind))) return S_OK;
    // The asking document is judged by the address its window committed, not by what it says.
    const PermissionAnswer answer =
        m_description.on_permission(m_committed_url, permission_kind(kind));
    args->put_State(permission_state(answer));
    return S_OK;
}

// Entry point for calls from the page's bridge. A message that is not a string, not JSON or not of
// the expected form is dropped without an answer.
HRESULT WebWindow::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
    const std::string message = take_co_string(text);
    // {"id": number, "cmd": string, "args": any}; the document and its frame are the engine's to
    // say.
    const Json call = Json::parse(message, nullptr, false);
    // A failed parse gives a discarded value here instead of an exception, and it is not an
    // object. Each contains test must come before the lookup, because reading a missing key of a
    // const Json is undefined. Ids must be unsigned; the bridge counts its own from 1.
    if (!call.is_object() || !call.contains("id") || !call["id"].is_number_unsigned() ||
        !call.contains("cmd") || !call["cmd"].is_string())
        return S_OK;
    const std::uint64_t id = call["id"].get<std::uint64_t>();
    const Json call_args = call.contains("args") ? call["args"] : Json();
    // Label, address and page number come from the window's own records, so nothing in the message
    // can change who the caller appears to be.
    const Caller caller{label(), label(), true, false, m_committed_url, m_page};
    // The owner may answer later, after the window has closed or moved to another page. The
    // function therefore keeps the weak pointer and the page number of the moment of asking.
    const std::weak_ptr<bool> alive = m_alive;
    const std::uint64_t page = m_page;
    m_owner.invoke(caller, call["cmd"].get<std::string>(), call_args,
                   [this, alive, page, id](Result<Json> answer) {
                       if (alive.expired()) return;
                       // The id lets the bridge find the waiting promise: {"id": 7, "ok": true,
                       // "value": 3} resolves call 7 with 3, while "ok": false rejects it with the
                       // error.
                       Json reply{{"id", id}, {"ok", answer.ok()}};
                       if (answer)
                           reply["value"] = std::move(*answer);
                       else
                           reply["error"] = answer.error();
                       post_json(page, reply);
                   });
    return S_OK;
}

// While the web view has the focus, key presses go to the engine and not to this window's
// procedure, so menu shortcuts are passed to the owner from here. Handled is set only when the
// owner took the key; otherwise the page gets it.
HRESULT WebWindow::on_accelerator(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    COREWEBVIEW2_KEY_EVENT_KIND kind{};
    UINT key = 0;
    if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
    if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) return S_OK;
    // The high bit of GetKeyState tells whether the key is down; the low bit is only its toggle
    // state.
    const auto down = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
    if (m_owner.accelerator(*this, key, down(VK_CONTROL), down(VK_SHIFT), down(VK_MENU)))
        args->put_Handled(TRUE);
    return S_OK;
}

// Posted rather than sent: closing destroys the web view, which must not happen inside the
// engine's own callback.
HRESULT WebWindow::on_close_requested() {
    PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
    return S_OK;
}

void WebWindow::post_json(std::uint64_t page, const Json& message) {
    // An answer for a document that has gone is dropped: it belongs to no page shown now.
    if (!m_webview || page != m_page) return;
    m_webview->PostWebMessageAsJson(widen(message.dump()).c_str());
}

// Calls a function the page passed as an argument. The bridge replaced it with a number, and a
// message with a numeric "callback" is sent to that function instead of a pending promise. The
// function stays registered, so it can be called repeatedly while its page lasts.
Result<void> WebWindow::call_back(std::uint64_t page, std::uint64_t callback, const Json& payload) {
    if (page != m_page) return error("the page that asked has gone");
    post_json(page, Json{{"callback", callback}, {"payload", payload}});
    return ok();
}

// The controller does not follow the size of its parent window, so its bounds are set from the
// client area each time that changes.
void WebWindow::fit_controller() {
    if (!m_controller) return;
    RECT bounds{};
    GetClientRect(m_hwnd, &bounds);
    m_controller->put_Bounds(bounds);
}

// Asks the engine first, because moves within a document, such as to a fragment, change the
// address without passing through on_content_loading. The committed address serves when there is
// no web view or the call fails.
std::string WebWindow::url() const {
    if (!m_webview) return m_committed_url;
    LPWSTR source = nullptr;
    return SUCCEEDED(m_webview->get_Source(&source)) ? take_co_string(source) : m_committed_url;
}

// A second call before the start replaces the first address, so only the latest one is loaded.
void WebWindow::navigate(const std::string& url) {
    // Until its scripts are in place the window keeps the address for its first page.
    if (!m_started) {
        m_pending_url = url;
        return;
    }
    m_webview->Navigate(widen(url).c_str());
}

// No completion handler is passed, so the script's result and any error in it are not reported
// back.
void WebWindow::eval(const std::string& script) {
    // Before the web view exists there is no document to run it in.
    if (m_webview) m_webview->ExecuteScript(widen(script).c_str(), nullptr);
}

Result<void> WebWindow::toggle_devtools() {
    if (!m_description.config.devtools.value_or(false))
        return error("this build has no inspector for its pages");
    if (!m_webview) return error("the window's page is not ready");
    // The engine opens its inspector in a window of its own, which the user closes.
    return com_result(m_webview->OpenDevToolsWindow(), "OpenDevToolsWindow");
}

// The engine tells the history's length, not its addresses.
Result<bool> WebWindow::go_back_to(const std::function<bool(const std::string&)>&) {
    return not_supported();
}

// The close is queued, so the window is not destroyed while the caller is still using it.
void WebWindow::close() { PostMessageW(m_hwnd, WM_CLOSE, 0, 0); }

void WebWindow::set_title(const std::string& title) {
    SetWindowTextW(m_hwnd, widen(title).c_str());
}

// Position is that of the outer frame while size is that of the client area, both in pixels. These
// match what set_position and set_inner_size take.
WindowGeometry WebWindow::geometry() const {
    WindowGeometry out;
    RECT outer{}, inner{};
    GetWindowRect(m_hwnd, &outer);
    GetClientRect(m_hwnd, &inner);
    out.width = std::uint32_t(inner.right - inner.left);
    out.height = std::uint32_t(inner.bottom - inner.top);
    out.x = outer.left;
    out.y = outer.top;
    out.maximized = IsZoomed(m_hwnd);
    out.minimized = IsIconic(m_hwnd);
    out.fullscreen = m_fullscreen;
    // WS_CAPTION is made of two style bits, one of which is the plain border, so both are
    // compared; a nonzero test would count a window with only a border as decorated.
    out.decorated = (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
    out.visible = IsWindowVisible(m_hwnd);
    return out;
}

WindowFacts WebWindow::facts() const {
    WindowFacts out;
    const int length = GetWindowTextLengthW(m_hwnd);
    // One more character than the length makes room for the terminating null, and the resize then
    // cuts the string to what was copied: "Home" takes a buffer of 5 and ends with 4.
    std::wstring title(std::size_t(length) + 1, L'\0');
    title.resize(std::size_t(GetWindowTextW(m_hwnd, title.data(), length + 1)));
    out.title = narrow(title);
    out.scale_factor = scale();
    RECT outer{}, inner{};
    GetWindowRect(m_hwnd, &outer);
    GetClientRect(m_hwnd, &inner);
    POINT corner{0, 0};
    // The client area's own origin is 0,0; turned into screen coordinates, it gives the position
    // inside the frame and the menu bar.
    ClientToScreen(m_hwnd, &corner);
    out.outer_position = {outer.left, outer.top};
    out.outer_size = {std::uint32_t(outer.right - outer.left),
                      std::uint32_t(outer.bottom - outer.top)};
    out.inner_position = {corner.x, corner.y};
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    out.inner_size = {std::uint32_t(inner.right), std::uint32_t(inner.bottom)};
    // The web view fills the client area.
    out.webview_size = out.inner_size;
    const LONG_PTR style = GetWindowLongPtrW(m_hwnd, GWL_STYLE);
    out.fullscreen = m_fullscreen;
    out.minimized = IsIconic(m_hwnd);
    out.maximized = IsZoomed(m_hwnd);
    out.focused = GetForegroundWindow() == m_hwnd;
    out.decorated = (style & WS_CAPTION) == WS_CAPTION;
    out.resizable = (style & WS_THICKFRAME) != 0;
    out.maximizable = (style & WS_MAXIMIZEBOX) != 0;
    out.minimizable = (style & WS_MINIMIZEBOX) != 0;
    out.visible = IsWindowVisible(m_hwnd);
    out.enabled = IsWindowEnabled(m_hwnd);
    out.always_on_top = (GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    // This is the configured theme, or light without one; the system's setting is not consulted.
    out.theme = m_description.config.theme.value_or(Theme::Light);
    return out;
}

// Gives the index in the owner's monitor list, found by the monitor's top-left corner. A hidden
// window, or one that lies on no monitor, gives none.
std::optional<std::size_t> WebWindow::monitor() const {
    if (!IsWindowVisible(m_hwnd)) return std::nullopt;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromWindow(m_hwnd, MONITOR_DEFAULTTONULL), &info))
        return std::nullopt;
    return monitor_at_point(m_owner.monitors(), Position{info.rcMonitor.left, info.rcMonitor.top});
}

// Moves the outer frame, in pixels. The flags leave size, stacking order and activation as they
// are.
void WebWindow::set_position(std::int32_t x, std::int32_t y) {
    SetWindowPos(m_hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// SetWindowPos takes the outer size, so the wanted client size is first grown by the frame and
// menu bar for the window's DPI. The adjusted rectangle may start at negative coordinates, hence
// the subtraction: with -8, -51, 808 and 608 for a client of 800 by 600, the outer size is 816 by
// 659.
void WebWindow::set_inner_size(std::uint32_t width, std::uint32_t height) {
    RECT frame{0, 0, LONG(width), LONG(height)};
    AdjustWindowRectExForDpi(&frame, DWORD(GetWindowLongPtrW(m_hwnd, GWL_STYLE)),
                             GetMenu(m_hwnd) != nullptr, 0, GetDpiForWindow(m_hwnd));
    SetWindowPos(m_hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WebWindow::set_maximized(bool on) { ShowWindow(m_hwnd, on ? SW_MAXIMIZE : SW_RESTORE); }

void WebWindow::toggle_maximized() { set_maximized(!IsZoomed(m_hwnd)); }

// The first test also protects the saved state: a second call to enter full screen would otherwise
// store the full-screen style and placement as the ones to return to.
void WebWindow::set_fullscreen(bool on) {
    if (on == m_fullscreen) return;
    if (on) {
        // GetWindowPlacement requires the length to be set beforehand.
        m_before_fullscreen.length = sizeof m_before_fullscreen;
        GetWindowPlacement(m_hwnd, &m_before_fullscreen);
        m_style_before_fullscreen = GetWindowLongPtrW(m_hwnd, GWL_STYLE);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        // This is the whole monitor rectangle, not the work area, so the window covers the taskbar
        // too.
        GetMonitorInfoW(MonitorFromWindow(m_hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, m_style_before_fullscreen & ~WS_OVERLAPPEDWINDOW);
        const RECT& r = monitor.rcMonitor;
        // SWP_FRAMECHANGED makes the system recompute the frame; a style change alone would not
        // show it.
        SetWindowPos(m_hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    } else {
        // The style comes back before the placement, so the saved position is applied to a window
        // that has its frame again.
        SetWindowLongPtrW(m_hwnd, GWL_STYLE, m_style_before_fullscreen);
        SetWindowPlacement(m_hwnd, &m_before_fullscreen);
        SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
    m_fullscreen = on;
}

// Taking the decorations off clears only the caption bits, so an existing thick frame stays and
// the window can still be resized. The final SetWindowPos moves nothing and only makes the new
// frame take effect.
void WebWindow::set_decorated(bool on) {
    LONG_PTR style = GetWindowLongPtrW(m_hwnd, GWL_STYLE);
    style = on ? (style & ~WS_POPUP) | WS_OVERLAPPEDWINDOW : (style & ~WS_CAPTION) | WS_POPUP;
    SetWindowLongPtrW(m_hwnd, GWL_STYLE, style);
    SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

void WebWindow::show_first() {
    // A window that starts minimised is not activated, so the focus setting has no effect on it.
    if (m_description.config.minimized) {
        ShowWindow(m_hwnd, SW_SHOWMINNOACTIVE);
        return;
    }
    ShowWindow(m_hwnd, SW_SHOWNORMAL);
    if (m_description.config.focus) SetForegroundWindow(m_hwnd);
}

void WebWindow::show_and_focus() {
    // SW_RESTORE is kept for minimised windows, because on a maximised one it would shrink the
    // window to its normal size.
    ShowWindow(m_hwnd, IsIconic(m_hwnd) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(m_hwnd);
    if (m_controller) m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// Windows has no activation tokens: the launch that a second instance hands over may bring the
// window forward as any other.
void WebWindow::activate(const std::string&) { show_and_focus(); }

// Meant to be called while the page handles a mouse press. The button is tested first, since a
// move started without a held button would leave the window following the pointer.
Result<void> WebWindow::start_dragging() {
    if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0) return error("no mouse button is down");
    // The frame's caption takes the pointer from here, as when the title bar is pressed.
    ReleaseCapture();
    // The default handling of this message runs the system's own move loop, so the call returns
    // only when the drag has ended.
    SendMessageW(m_hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    return ok();
}

Result<void> WebWindow::show_notice(Notice) { return not_supported(); }

// No notice bars: none is shown to take away.
void WebWindow::dismiss_notice(const std::string&) {}

// Page menus are not built on Windows yet: the application's menu bar is all there is.
void WebWindow::set_page_menu(std::optional<PageMenu>, PageMenuActivated) {}

Result<void> WebWindow::popup_page_menu(const PageMenu&, std::optional<Position>,
                                        PageMenuActivated) {
    return not_supported();
}

// Links the native window to its object. The pointer given to CreateWindowExW is stored with
// WM_NCCREATE, together with m_hwnd, because handle uses m_hwnd before CreateWindowExW has
// returned it.
LRESULT CALLBACK WebWindow::window_proc_cb(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<WebWindow*>(create->lpCreateParams)->m_hwnd = hwnd;
    }
    auto* self = reinterpret_cast<WebWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // There is no object yet for messages that come before WM_NCCREATE, and none any more once the
    // destructor has cleared the user data.
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    // A C++ exception must not pass through the system's calling code, so it ends here and the
    // message gets its default handling.
    try {
        return self->handle(message, wparam, lparam);
    } catch (...) {
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// A case that breaks lets DefWindowProcW handle the message as well; one that returns has dealt
// with it in full.
LRESULT WebWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE:
            fit_controller();
            m_owner.window_event(*this, WindowEventKind::Resized);
            break;
        case WM_MOVE:
            // The engine places things such as drop-down lists by screen position, so it has to be
            // told when its parent moves.
            if (m_controller) m_controller->NotifyParentWindowPositionChanged();
            m_owner.window_event(*this, WindowEventKind::Moved);
            break;
        case WM_SETFOCUS:
            // The window itself takes no keyboard input, so the focus is passed on to the web view
            // at once.
            if (m_controller) m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            m_owner.window_event(*this, WindowEventKind::Focused);
            return 0;
        // Returning 1 tells the system that the background is already painted. Without a
        // configured colour the default handling applies.
        case WM_ERASEBKGND:
            // The edition's background shows until the page paints.
            if (const auto& colour = m_description.config.background_color) {
                RECT area{};
                GetClientRect(m_hwnd, &area);
                HBRUSH brush = CreateSolidBrush(RGB(colour->r, colour->g, colour->b));
                FillRect(reinterpret_cast<HDC>(wparam), &area, brush);
                DeleteObject(brush);
                return 1;
            }
            break;
        case WM_KILLFOCUS:
            m_owner.window_event(*this, WindowEventKind::Unfocused);
            break;
        case WM_DPICHANGED: {
            // The system suggests a rectangle fitted to the new DPI, and taking it keeps the
            // window's apparent size. The WM_SIZE that a changed size brings then refits the web
            // view.
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(m_hwnd, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            m_owner.window_event(*this, WindowEventKind::ScaleFactorChanged);
            return 0;
        }
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            const WindowConfig& config = m_description.config;
            // Applies only when both minimums are set. They describe the client area in units of
            // 1/96 inch, so 400 at a scale of 1.5 becomes 600 pixels, and the frame is added
            // because the system limits the outer size.
            if (config.min_width && config.min_height) {
                RECT frame{0, 0, LONG(std::lround(*config.min_width * scale())),
                           LONG(std::lround(*config.min_height * scale()))};
                AdjustWindowRectExForDpi(&frame, DWORD(GetWindowLongPtrW(m_hwnd, GWL_STYLE)),
                                         GetMenu(m_hwnd) != nullptr, 0, GetDpiForWindow(m_hwnd));
                info->ptMinTrackSize = POINT{frame.right - frame.left, frame.bottom - frame.top};
            }
            return 0;
        }
        case WM_COMMAND:
            // The high word is 0 for a menu choice and 1 for an accelerator; larger values are
            // notifications from child controls. The low word is the command id, and one the owner
            // does not take goes to the default handling.
            if (HIWORD(wparam) <= 1 && m_owner.command(*this, LOWORD(wparam))) return 0;
            break;
        case WM_CLOSE:
            // The owner hears of the close while the window still exists. After window_destroyed
            // the object may be gone, so this case must return and not break: the call at the end
            // of the method reads m_hwnd.
            m_owner.window_event(*this, WindowEventKind::CloseRequested);
            // The owner drops the window, which destroys it.
            m_owner.window_destroyed(*this);
            return 0;
        case MESSAGE_CLOSE:
            PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(m_hwnd, message, wparam, lparam);
}

}  // namespace fw::webview2
