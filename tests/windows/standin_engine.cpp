// A stand-in for the WebView2 runtime, built as WebView2Loader.dll so that a program built against
// the SDK loads it instead of the real loader. It implements the SDK's entry points and the
// interfaces the backend uses, and nothing of a web engine: the test drives it and reads what the
// program did.
//
// VARA_STANDIN_DIR names a folder. The stand-in appends one line per event to "engine.log" there,
// and reads the driver's requests, one per line, from "requests" (web views are numbered from 0 in
// the order they were made):
//   navigate N URL             the page in web view N starts a navigation to URL
//   newwindow N URL [X Y W H]  the page asks for a new window, with a position and size or none
//   permission N KIND          the page asks for a permission (the SDK's kind number)
//   message N TEXT             the top document of web view N posts TEXT
//   key N VK CTRL SHIFT        a key goes down while web view N has the focus (modifiers 0 or 1)
//   close N                    the page calls window.close() in its own top window
// Log lines: "program COMMANDLINE", "environment DATAFOLDER", "webview N", "script N K" (the script
// is in script-N-K.js), "navigation N URL loaded|cancelled", "navigate N URL" (asked by the
// program), "eval N SCRIPT", "posted N JSON", "permission N KIND STATE", "popup N URL M" (M shows
// the request), "newwindow N URL denied", "key N VK handled|unhandled", "closed N HANDLERS"
// (handlers still registered when the controller was closed).
//
// The interfaces are C vtables (the SDK's CINTERFACE form). Slots the backend does not use answer
// E_NOTIMPL: on x64 the caller removes the arguments, so one such function fits every slot.

#define CINTERFACE
#define COBJMACROS
// clang-format off
// windows.h first: the other system headers need its definitions.
#include <windows.h>
#include <WebView2.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The length is passed explicitly, so the count n holds no terminator and the result needs no
// trimming. The empty string returns early because MultiByteToWideChar reports failure for a
// length of zero.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
    return out;
}

// Passing -1 makes the API count the terminator as well, so for "ab" n is 3 and the final resize
// cuts the string back to 2. Null and empty input both give an empty string, which lets callers
// pass on optional pointers such as the user data folder unchecked.
std::string narrow(const wchar_t* s) {
    if (!s || !*s) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    out.resize(std::size_t(n - 1));
    return out;
}

// Strings handed out through COM out-parameters are freed by the receiver with CoTaskMemFree, so
// the buffer has to come from CoTaskMemAlloc. The extra element holds the terminator, which the
// copy from w leaves out.
LPWSTR co_string(const std::string& s) {
    const std::wstring w = widen(s);
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
    std::copy(w.begin(), w.end(), out);
    out[w.size()] = L'\0';
    return out;
}

// Without the variable, the log, the script files and the requests file are all looked for in the
// current directory.
std::string folder() {
    const char* dir = std::getenv("VARA_STANDIN_DIR");
    return dir ? dir : ".";
}

// The file is opened and closed for each line, so an event is on disk before the program goes on
// and the driver can read the log while the program runs. Binary mode keeps the line end a single
// newline byte.
void record(const std::string& line) {
    std::ofstream out(folder() + "\\engine.log", std::ios::app | std::ios::binary);
    out << line << '\n';
}

HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }

// A vtable whose every slot answers E_NOTIMPL until set.
template <class Vtbl>
Vtbl blank_vtable() {
    Vtbl vt;
    void** slots = reinterpret_cast<void**>(&vt);
    // A C vtable is a plain struct of function pointers, so its size divided by the pointer size
    // is its number of slots; 24 bytes on x64 are 3 slots. The three IUnknown slots are filled
    // here too and stay unusable until Com::init replaces them.
    for (std::size_t i = 0; i < sizeof(Vtbl) / sizeof(void*); ++i)
        slots[i] = reinterpret_cast<void*>(&not_implemented);
    return vt;
}

// One COM object: the interface (a vtable pointer) first, then a pointer back to its C++ object.
template <class Iface, class Self>
struct Com {
    // iface must stay the first member: a pointer to it is then also a pointer to the Wrap, which
    // is how of() gets from the interface pointer a caller passes back to the C++ object.
    struct Wrap {
        Iface iface;
        Self* self;
    } wrap;
    // The count starts at 1 for whoever called new, and that creator must either release it or
    // hand it over. It is changed by plain arithmetic, so an object has to stay on one thread.
    LONG refs = 1;
    Iface* get() { return &wrap.iface; }
    static Self* of(Iface* p) { return reinterpret_cast<Wrap*>(p)->self; }

    // Called at the end of each constructor, once the type's vtable is built. The vtable is shared
    // by all objects of that type, so writing the three IUnknown slots again for a later object
    // stores the same functions.
    template <class Vtbl>
    void init(Vtbl* vt, Self* self) {
        wrap.iface.lpVtbl = vt;
        wrap.self = self;
        // Besides IUnknown, an object answers to the one interface its Self::iid() names. A query
        // for another interface, such as a newer numbered version of it, gets null and
        // E_NOINTERFACE, as from a runtime that lacks it.
        vt->QueryInterface = [](Iface* p, REFIID iid, void** out) -> HRESULT {
            if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Self::iid())) {
                *out = p;
                of(p)->com.refs++;
                return S_OK;
            }
            *out = nullptr;
            return E_NOINTERFACE;
        };
        vt->AddRef = [](Iface* p) -> ULONG { return ULONG(++of(p)->com.refs); };
        // The last release deletes the C++ object, so these types must be made with new and not
        // placed on the stack or inside another object. The count is copied to left first because
        // s may be gone by the return.
        vt->Release = [](Iface* p) -> ULONG {
            Self* s = of(p);
            const LONG left = --s->com.refs;
            if (left == 0) delete s;
            return ULONG(left);
        };
    }
};

// Event registrations of one kind: handlers by token.
template <class H>
struct Handlers {
    // Kept in order of registration, which is also the order in which an event reaches the
    // handlers. The list owns one reference to each handler until remove gives it back.
    std::vector<std::pair<std::int64_t, H*>> list;
    HRESULT add(H* handler, EventRegistrationToken* token) {
        // The counter is shared by all lists with the same handler type, so two web views do not
        // hand out the same token for one kind of event. It starts at 1, which leaves 0 as a value
        // no registration has.
        static std::int64_t next = 1;
        handler->lpVtbl->AddRef(handler);
        token->value = next;
        list.emplace_back(next++, handler);
        return S_OK;
    }
    // A token that is not in the list changes nothing and still gets S_OK. The loop has to stop
    // after the erase, since that invalidates the iterator.
    HRESULT remove(EventRegistrationToken token) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->first == token.value) {
                it->second->lpVtbl->Release(it->second);
                list.erase(it);
                break;
            }
        return S_OK;
    }
    // Events are sent over this copy, so a handler that registers or removes handlers while it
    // runs does not disturb the loop that called it. A handler added during an event first sees
    // the next one.
    std::vector<H*> snapshot() const {
        std::vector<H*> out;
        for (auto& [t, h] : list) out.push_back(h);
        return out;
    }
};

// Work the real engine does later, on the loop of the thread that asked.
HWND g_queue_window = nullptr;
// Tasks run first in, first out, so completions reach the program in the order of the calls that
// caused them.
std::deque<std::function<void()>> g_later;
// Byte offset into the requests file up to which lines have been served. It relies on the driver
// appending to the file and not rewriting it.
std::size_t g_requests_read = 0;
constexpr UINT MESSAGE_LATER = WM_APP + 77;

// Queues a task for the message loop, so the caller returns before its callback runs. start_queue
// must have made the window first. One message is posted per task, but queue_proc empties the
// whole queue on the first, so the messages after it may find nothing to do.
void later(std::function<void()> task) {
    g_later.push_back(std::move(task));
    PostMessageW(g_queue_window, MESSAGE_LATER, 0, 0);
}

// ---- event arguments ----

struct Deferral {
    Com<ICoreWebView2Deferral, Deferral> com;
    std::function<void()> on_complete;
    static const IID& iid() { return IID_ICoreWebView2Deferral; }
    Deferral() {
        // Built once, when the first object of the type is made, and then shared; the other COM
        // types below do the same. The lambdas capture nothing, so they convert to plain function
        // pointers and reach their object through the interface pointer.
        static ICoreWebView2DeferralVtbl vt = [] {
            auto v = blank_vtable<ICoreWebView2DeferralVtbl>();
            v.Complete = [](ICoreWebView2Deferral* p) -> HRESULT {
                // Taking the callback out of the object makes a second Complete do nothing. The
                // queue gets its own copy, so the program may release the deferral right after
                // completing it.
                if (auto done = std::exchange(
                        Com<ICoreWebView2Deferral, Deferral>::of(p)->on_complete, nullptr))
                    later(done);
                return S_OK;
            };
            return v;
        }();
        // Has to come after the vtable is built, because blank_vtable put E_NOTIMPL stubs in the
        // slots for QueryInterface, AddRef and Release.
        com.init(&vt, this);
    }
};

// Carries one navigation past the handlers: they read the address and may set cancel, and
// run_navigation reads cancel back once all of them have run. With several handlers the last value
// written counts.
struct NavigationArgs {
    Com<ICoreWebView2NavigationStartingEventArgs, NavigationArgs> com;
    std::string uri;
    BOOL cancel = FALSE;
    static const IID& iid() { return IID_ICoreWebView2NavigationStartingEventArgs; }
    explicit NavigationArgs(std::string u) : uri(std::move(u)) {
        using C = Com<ICoreWebView2NavigationStartingEventArgs, NavigationArgs>;
        static ICoreWebView2NavigationStartingEventArgsVtbl vt = [] {
            auto v = blank_vtable<ICoreWebView2NavigationStartingEventArgsVtbl>();
            v.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* p, LPWSTR* out) -> HRESULT {
                *out = co_string(C::of(p)->uri);
                return S_OK;
            };
            // Reported as started by the user for every navigation, including those the program
            // asked for itself, so a test cannot tell the two apart by this flag.
            v.get_IsUserInitiated = [](ICoreWebView2NavigationStartingEventArgs*,
                                       BOOL* out) -> HRESULT {
                *out = TRUE;
                return S_OK;
            };
            v.get_Cancel = [](ICoreWebView2NavigationStartingEventArgs* p, BOOL* out) -> HRESULT {
                *out = C::of(p)->cancel;
                return S_OK;
            };
            v.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* p, BOOL value) -> HRESULT {
                C::of(p)->cancel = value;
                return S_OK;
            };
            return v;
        }();
        com.init(&vt, this);
    }
};

struct WindowFeatures {
    Com<ICoreWebView2WindowFeatures, WindowFeatures> com;
    // Answers both HasPosition and HasSize, because a request gives either all four numbers or
    // counts as having none.
    bool has_geometry = false;
    UINT32 left = 0, top = 0, width = 0, height = 0;
    static const IID& iid() { return IID_ICoreWebView2WindowFeatures; }
    WindowFeatures() {
        using C = Com<ICoreWebView2WindowFeatures, WindowFeatures>;
        static ICoreWebView2WindowFeaturesVtbl vt = [] {
            auto v = blank_vtable<ICoreWebView2WindowFeaturesVtbl>();
            v.get_HasPosition = [](ICoreWebView2WindowFeatures* p, BOOL* out) -> HRESULT {
                *out = C::of(p)->has_geometry;
                return S_OK;
            };
            v.get_HasSize = [](ICoreWebView2WindowFeatures* p, BOOL* out) -> HRESULT {
                *out = C::of(p)->has_geometry;
                return S_OK;
            };
            v.get_Left = [](ICoreWebView2WindowFeatures* p, UINT32* out) -> HRESULT {
                *out = C::of(p)->left;
                return S_OK;
            };
            v.get_Top = [](ICoreWebView2WindowFeatures* p, UINT32* out) -> HRESULT {
                *out = C::of(p)->top;
                return S_OK;
            };
            v.get_Width = [](ICoreWebView2WindowFeatures* p, UINT32* out) -> HRESULT {
                *out = C::of(p)->width;
                return S_OK;
            };
            v.get_Height = [](ICoreWebView2WindowFeatures* p, UINT32* out) -> HRESULT {
                *out = C::of(p)->height;
                return S_OK;
            };
            return v;
        }();
        com.init(&vt, this);
    }
};

struct WebView;

// Travels from new_window_request through the handlers to resume, which acts on what they decided.
// It owns a reference to its features and one to the web view the program supplies, and its
// destructor gives both back.
struct NewWindowArgs {
    Com<ICoreWebView2NewWindowRequestedEventArgs, NewWindowArgs> com;
    std::string uri;
    WindowFeatures* features = new WindowFeatures();
    ICoreWebView2* new_window = nullptr;
    BOOL handled = FALSE;
    // Tells new_window_request that a handler took a deferral, so it must leave the call to resume
    // to the deferral's completion.
    bool deferred = false;
    // Set before the handlers run. It finishes the request, either straight after them or later,
    // when a deferral completes.
    std::function<void()> resume;
    static const IID& iid() { return IID_ICoreWebView2NewWindowRequestedEventArgs; }
    ~NewWindowArgs() {
        features->com.get()->lpVtbl->Release(features->com.get());
        if (new_window) new_window->lpVtbl->Release(new_window);
    }
    explicit NewWindowArgs(std::string u) : uri(std::move(u)) {
        using C = Com<ICoreWebView2NewWindowRequestedEventArgs, NewWindowArgs>;
        static ICoreWebView2NewWindowRequestedEventArgsVtbl vt = [] {
            auto v = blank_vtable<ICoreWebView2NewWindowRequestedEventArgsVtbl>();
            v.get_Uri = [](ICoreWebView2NewWindowRequestedEventArgs* p, LPWSTR* out) -> HRESULT {
                *out = co_string(C::of(p)->uri);
                return S_OK;
            };
            v.put_NewWindow = [](ICoreWebView2NewWindowRequestedEventArgs* p,
                                 ICoreWebView2* w) -> HRESULT {
                // The new view gets its reference before the old one is released; the other way
                // round, setting the same view again could drop its last reference. Null is
                // accepted and clears the choice.
                if (w) w->lpVtbl->AddRef(w);
                if (C::of(p)->new_window)
                    C::of(p)->new_window->lpVtbl->Release(C::of(p)->new_window);
                C::of(p)->new_window = w;
                return S_OK;
            };
            v.get_NewWindow = [](ICoreWebView2NewWindowRequestedEventArgs* p,
                                 ICoreWebView2** out) -> HRESULT {
                *out = C::of(p)->new_window;
                // An interface pointer returned through an out-parameter carries its own
                // reference, which the caller must release.
                if (*out) (*out)->lpVtbl->AddRef(*out);
                return S_OK;
            };
            v.put_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* p, BOOL value) -> HRESULT {
                C::of(p)->handled = value;
                return S_OK;
            };
            v.get_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* p, BOOL* out) -> HRESULT {
                *out = C::of(p)->handled;
                return S_OK;
            };
            v.get_IsUserInitiated = [](ICoreWebView2NewWindowRequestedEventArgs*,
                                       BOOL* out) -> HRESULT {
                *out = TRUE;
                return S_OK;
            };
            v.GetDeferral = [](ICoreWebView2NewWindowRequestedEventArgs* p,
                               ICoreWebView2Deferral** out) -> HRESULT {
                NewWindowArgs* self = C::of(p);
                self->deferred = true;
                auto* deferral = new Deferral();
                // Keeps the arguments alive after new_window_request has dropped its own
                // reference, since the program may complete the deferral much later.
                p->lpVtbl->AddRef(p);
                deferral->on_complete = [self, p] {
                    // The order matters: resume is stored inside the arguments and reads them, and
                    // the release after it may delete them.
                    if (self->resume) self->resume();
                    p->lpVtbl->Release(p);
                };
                *out = deferral->com.get();
                return S_OK;
            };
            v.get_WindowFeatures = [](ICoreWebView2NewWindowRequestedEventArgs* p,
                                      ICoreWebView2WindowFeatures** out) -> HRESULT {
                *out = C::of(p)->features->com.get();
                (*out)->lpVtbl->AddRef(*out);
                return S_OK;
            };
            return v;
        }();
        com.init(&vt, this);
    }
};

// Holds the question and the answer. If no handler calls put_State, the state stays at the default
// value, and the log then shows that the program left the decision to the engine.
struct PermissionArgs {
    Com<ICoreWebView2PermissionRequestedEventArgs, PermissionArgs> com;
    std::string uri;
    COREWEBVIEW2_PERMISSION_KIND kind;
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    static const IID& iid() { return IID_ICoreWebView2PermissionRequestedEventArgs; }
    PermissionArgs(std::string u, COREWEBVIEW2_PERMISSION_KIND k) : uri(std::move(u)), kind(k) {
        using C = Com<ICoreWebView2PermissionRequestedEventArgs, PermissionArgs>;
        static ICoreWebView2PermissionRequestedEventArgsVtbl vt = [] {
            auto v = blank_vtable<ICoreWebView2PermissionRequestedEventArgsVtbl>();
            v.get_Uri = [](ICoreWebView2PermissionRequestedEventArgs* p, LPWSTR* out) -> HRESULT {
                *out = co_string(C::of(p)->uri);
                return S_OK;
            };
            v.get_PermissionKind = [](ICoreWebView2PermissionRequestedEventArgs* p,
                                      COREWEBVIEW2_PERMISSION_KIND* out) -> HRESULT {
                *out = C::of(p)->kind;
                return S_OK;
            };
            v.get_IsUserInitiated = [](ICoreWebView2PermissionRequestedEventArgs*,
                                       BOOL* out) -> HRESULT {
                *out = TRUE;
                return S_OK;
            };
            v.get_State = [](ICoreWebView2PermissionRequestedEventArgs* p,
                             COREWEBVIEW2_PERMISSION_STATE* out) -> HRESULT {
                *out = C::of(p)->state;
                return S_OK;
            };
            v.put_State = [](ICoreWebView2PermissionRequestedEventArgs* p,
                             COREWEBVIEW2_PERMISSION_STATE value) -> HRESULT {
                C::of(p)->state = value;
                return S_OK;
            };
            return v;
        }();
        com.init(&vt, this);
    }
};

// source is the address of the view's current document at the time of the post, so the program can
// check where a message came from. The text is a string in every case, so TryGetWebMessageAsString
// has no failing path here.
struct MessageArgs {
    Com<ICoreWebView2WebMessageReceivedEventArgs, MessageArgs> com;
    std::string source, text;
    static const IID& iid() { return IID_ICoreWebView2WebMessageReceivedEventArgs; }
    MessageArgs(std::string s, std::string t) : source(std::move(s)), text(std::move(t)) {
        using C = Com<ICoreWebView2WebMessageReceivedEventArgs, MessageArgs>;
        static ICoreWebView2WebMessageReceivedEventArgsVtbl vt = [] {
            auto v = blank_vtable<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
            v.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* p, LPWSTR* out) -> HRESULT {
                *out = co_string(C::of(p)->source);
                return S_OK;
            };
            v.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* p,
                                            LPWSTR* out) -> HRESULT {
                *out = co_string(C::of(p)->text);
                return S_OK;
            };
            return v;
        }();
        com.init(&vt, this);
    }
};

// Describes a key going down; key-up events are not produced. The modifiers are not part of the
// arguments: serve puts them in the thread's keyboard state, where a handler can ask for them.
struct KeyArgs {
    Com<ICoreWebView2AcceleratorKeyPressedEventArgs, KeyArgs> com;
    UINT key;
    BOOL handled = FALSE;
    static const IID& iid() { return IID_ICoreWebView2AcceleratorKeyPressedEventArgs; }
    explicit KeyArgs(UINT k) : key(k) {
        using C = Com<ICoreWebView2AcceleratorKeyPressedEventArgs, KeyArgs>;
        static ICoreWebView2AcceleratorKeyPressedEventArgsVtbl vt = [] {
            auto v = blank_vtable<ICoreWebView2AcceleratorKeyPressedEventArgsVtbl>();
            v.get_KeyEventKind = [](ICoreWebView2AcceleratorKeyPressedEventArgs*,
                                    COREWEBVIEW2_KEY_EVENT_KIND* out) -> HRESULT {
                *out = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
                return S_OK;
            };
            v.get_VirtualKey = [](ICoreWebView2AcceleratorKeyPressedEventArgs* p,
                                  UINT* out) -> HRESULT {
                *out = C::of(p)->key;
                return S_OK;
            };
            v.get_Handled = [](ICoreWebView2AcceleratorKeyPressedEventArgs* p,
                               BOOL* out) -> HRESULT {
                *out = C::of(p)->handled;
                return S_OK;
            };
            v.put_Handled = [](ICoreWebView2AcceleratorKeyPressedEventArgs* p,
                               BOOL value) -> HRESULT {
                C::of(p)->handled = value;
                return S_OK;
            };
            return v;
        }();
        com.init(&vt, this);
    }
};

struct Settings {
    Com<ICoreWebView2Settings, Settings> com;
    static const IID& iid() { return IID_ICoreWebView2Settings; }
    Settings() {
        static ICoreWebView2SettingsVtbl vt = [] {
            auto v = blank_vtable<ICoreWebView2SettingsVtbl>();
            v.put_IsWebMessageEnabled = [](ICoreWebView2Settings*, BOOL) -> HRESULT {
                return S_OK;
            };
            v.put_AreDevToolsEnabled = [](ICoreWebView2Settings*, BOOL) -> HRESULT { return S_OK; };
            v.put_IsZoomControlEnabled = [](ICoreWebView2Settings*, BOOL) -> HRESULT {
                return S_OK;
            };
            return v;
        }();
        com.init(&vt, this);
    }
};

// ---- the web view and its controller ----

std::vector<struct WebView*> g_views;

// One page without any web content: an address, numbered scripts and the handler lists.
// Navigations come in through Navigate or the driver's requests and meet in run_navigation. The
// index is the view's position in g_views and appears in its log lines.
struct WebView {
    Com<ICoreWebView2, WebView> com;
    int index;
    std::string source = "about:blank";
    int scripts = 0;
    bool closed = false;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
    Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window;
    Handlers<ICoreWebView2PermissionRequestedEventHandler> permission;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> message;
    Handlers<ICoreWebView2WindowCloseRequestedEventHandler> close_requested;
    // Registered through the controller but stored here, so the driver can address a key to a view
    // by number and handler_count can include it.
    Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> keys;  // the controller's
    static const IID& iid() { return IID_ICoreWebView2; }

    // Logged when the controller closes, so a test can see registrations the program left behind.
    // With two navigation handlers and one message handler still in place, view 0 logs "closed 0
    // 3".
    std::size_t handler_count() const {
        return navigation_starting.list.size() + content_loading.list.size() +
               new_window.list.size() + permission.list.size() + message.list.size() +
               close_requested.list.size() + keys.list.size();
    }

    // A navigation as the engine runs it: asked, then loaded unless a handler cancelled it.
    void run_navigation(const std::string& uri) {
        auto* args = new NavigationArgs(uri);
        for (auto* h : navigation_starting.snapshot())
            h->lpVtbl->Invoke(h, com.get(), args->com.get());
        // Read before the release below, which may delete the arguments.
        const bool cancelled = args->cancel;
        args->com.get()->lpVtbl->Release(args->com.get());
        record("navigation " + std::to_string(index) + " " + uri +
               (cancelled ? " cancelled" : " loaded"));
        // closed is checked as well because a handler may have closed the view just now, or Close
        // may have come between Navigate and its queued task.
        if (cancelled || closed) return;
        // Set before the handlers run, so one that asks for get_Source during ContentLoading sees
        // the new address.
        source = uri;
        // The argument object is null here, so these handlers have to work from the sender alone.
        for (auto* h : content_loading.snapshot()) h->lpVtbl->Invoke(h, com.get(), nullptr);
    }

    explicit WebView(int i) : index(i) {
        using C = Com<ICoreWebView2, WebView>;
        static ICoreWebView2Vtbl vt = [] {
            auto v = blank_vtable<ICoreWebView2Vtbl>();
            // Each call makes a new object and passes its first reference to the caller, which is
            // why there is no AddRef.
            v.get_Settings = [](ICoreWebView2*, ICoreWebView2Settings** out) -> HRESULT {
                *out = (new Settings())->com.get();
                return S_OK;
            };
            v.get_Source = [](ICoreWebView2* p, LPWSTR* out) -> HRESULT {
                *out = co_string(C::of(p)->source);
                return S_OK;
            };
            // The call is logged at once and the navigation runs from the queue, so "navigate"
            // comes before the matching "navigation" line. The address is copied because the
            // caller's string need not outlive the call, and the reference keeps the view until
            // the task has run.
            v.Navigate = [](ICoreWebView2* p, LPCWSTR uri) -> HRESULT {
                WebView* self = C::of(p);
                const std::string url = narrow(uri);
                record("navigate " + std::to_string(self->index) + " " + url);
                p->lpVtbl->AddRef(p);
                later([self, p, url] {
                    self->run_navigation(url);
                    p->lpVtbl->Release(p);
                });
                return S_OK;
            };
            v.AddScriptToExecuteOnDocumentCreated =
                [](ICoreWebView2* p, LPCWSTR script,
                   ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done)
                -> HRESULT {
                WebView* self = C::of(p);
                // Numbers count up from 0 within each view, so the first script of view 1 goes to
                // script-1-0.js. The same number is later returned to the program as the script's
                // id.
                const int k = self->scripts++;
                // The temporary stream closes at the end of this statement, before the log line is
                // written. A driver that sees "script N K" can therefore open a complete file.
                std::ofstream(folder() + "\\script-" + std::to_string(self->index) + "-" +
                                  std::to_string(k) + ".js",
                              std::ios::binary)
                    << narrow(script);
                record("script " + std::to_string(self->index) + " " + std::to_string(k));
                if (done) {
                    done->lpVtbl->AddRef(done);
                    later([done, k] {
                        const std::wstring id = std::to_wstring(k);
                        done->lpVtbl->Invoke(done, S_OK, id.c_str());
                        done->lpVtbl->Release(done);
                    });
                }
                return S_OK;
            };
            // The script is logged but not run, and the completion handler is not called, so a
            // program must not wait for a result here.
            v.ExecuteScript = [](ICoreWebView2* p, LPCWSTR script,
                                 ICoreWebView2ExecuteScriptCompletedHandler*) -> HRESULT {
                record("eval " + std::to_string(C::of(p)->index) + " " + narrow(script));
                return S_OK;
            };
            v.PostWebMessageAsJson = [](ICoreWebView2* p, LPCWSTR json) -> HRESULT {
                record("posted " + std::to_string(C::of(p)->index) + " " + narrow(json));
                return S_OK;
            };
            // Logs the call and nothing more: a reload raises no navigation or content-loading
            // event.
            v.Reload = [](ICoreWebView2* p) -> HRESULT {
                record("reload " + std::to_string(C::of(p)->index));
                return S_OK;
            };
// Fills the add and remove slots of one event with functions that forward to the matching Handlers
// list of the view. event must be the SDK's name, since it is pasted onto add_ and remove_.
#define VARA_EVENT(event, member, handler)                                                   \
    v.add_##event = [](ICoreWebView2* p, handler* h, EventRegistrationToken* t) -> HRESULT { \
        return C::of(p)->member.add(h, t);                                                   \
    };                                                                                       \
    v.remove_##event = [](ICoreWebView2* p, EventRegistrationToken t) -> HRESULT {           \
        return C::of(p)->member.remove(t);                                                   \
    };
            VARA_EVENT(NavigationStarting, navigation_starting,
                       ICoreWebView2NavigationStartingEventHandler)
            VARA_EVENT(ContentLoading, content_loading, ICoreWebView2ContentLoadingEventHandler)
            VARA_EVENT(NewWindowRequested, new_window, ICoreWebView2NewWindowRequestedEventHandler)
            VARA_EVENT(PermissionRequested, permission,
                       ICoreWebView2PermissionRequestedEventHandler)
            VARA_EVENT(WebMessageReceived, message, ICoreWebView2WebMessageReceivedEventHandler)
            VARA_EVENT(WindowCloseRequested, close_requested,
                       ICoreWebView2WindowCloseRequestedEventHandler)
#undef VARA_EVENT
            return v;
        }();
        com.init(&vt, this);
    }
};

// Takes over the first reference of the view it is given and gives it back in its destructor. A
// program that wants the view for longer must hold a reference of its own, such as the one
// get_CoreWebView2 returns.
struct Controller {
    Com<ICoreWebView2Controller, Controller> com;
    WebView* view;
    static const IID& iid() { return IID_ICoreWebView2Controller; }
    ~Controller() { view->com.get()->lpVtbl->Release(view->com.get()); }
    explicit Controller(WebView* v) : view(v) {
        using C = Com<ICoreWebView2Controller, Controller>;
        static ICoreWebView2ControllerVtbl vt = [] {
            auto v = blank_vtable<ICoreWebView2ControllerVtbl>();
            v.get_CoreWebView2 = [](ICoreWebView2Controller* p, ICoreWebView2** out) -> HRESULT {
                *out = C::of(p)->view->com.get();
                (*out)->lpVtbl->AddRef(*out);
                return S_OK;
            };
            // Size, visibility, focus and position calls succeed without being logged, as there is
            // no window content to move or show.
            v.put_Bounds = [](ICoreWebView2Controller*, RECT) -> HRESULT { return S_OK; };
            v.put_IsVisible = [](ICoreWebView2Controller*, BOOL) -> HRESULT { return S_OK; };
            v.MoveFocus = [](ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON) -> HRESULT {
                return S_OK;
            };
            v.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller*) -> HRESULT {
                return S_OK;
            };
            // The first call marks the view closed and logs the handlers registered at that
            // moment, so the program has to remove its handlers before this call to have them left
            // out of the count. Further calls succeed and log nothing.
            v.Close = [](ICoreWebView2Controller* p) -> HRESULT {
                WebView* view = C::of(p)->view;
                if (view->closed) return S_OK;
                view->closed = true;
                record("closed " + std::to_string(view->index) + " " +
                       std::to_string(view->handler_count()));
                return S_OK;
            };
            v.add_AcceleratorKeyPressed =
                [](ICoreWebView2Controller* p, ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                   EventRegistrationToken* t) -> HRESULT { return C::of(p)->view->keys.add(h, t); };
            v.remove_AcceleratorKeyPressed = [](ICoreWebView2Controller* p,
                                                EventRegistrationToken t) -> HRESULT {
                return C::of(p)->view->keys.remove(t);
            };
            return v;
        }();
        com.init(&vt, this);
    }
};

// Its one working job is to make controllers; the remaining slots of its own interface answer
// E_NOTIMPL.
struct Environment {
    Com<ICoreWebView2Environment, Environment> com;
    static const IID& iid() { return IID_ICoreWebView2Environment; }
    Environment() {
        using C = Com<ICoreWebView2Environment, Environment>;
        static ICoreWebView2EnvironmentVtbl vt = [] {
            auto v = blank_vtable<ICoreWebView2EnvironmentVtbl>();
            v.CreateCoreWebView2Controller =
                [](ICoreWebView2Environment*, HWND,
                   ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) -> HRESULT {
                // The index is taken before the view is added, so the first view is 0 and the
                // index matches its place in g_views.
                auto* view = new WebView(int(g_views.size()));
                g_views.push_back(view);
                record("webview " + std::to_string(view->index));
                auto* controller = new Controller(view);
                // The handler must survive until the queued task runs, after the program's call
                // has returned, so it is held here and released after the callback.
                done->lpVtbl->AddRef(done);
                later([done, controller] {
                    done->lpVtbl->Invoke(done, S_OK, controller->com.get());
                    done->lpVtbl->Release(done);
                    // Drops the creator's reference after the callback. The controller lives on if
                    // the program added a reference while it was being called; otherwise it is
                    // deleted here, and its hold on the view goes with it.
                    controller->com.get()->lpVtbl->Release(controller->com.get());
                });
                return S_OK;
            };
            return v;
        }();
        (void)sizeof(C);
        com.init(&vt, this);
    }
};

// ---- the driver's requests ----

WebView* view_at(int index) {
    // The bounds are checked before the element is read. A negative index, such as the -1 that
    // serve starts with, must be caught before the cast to an unsigned type.
    if (index < 0 || std::size_t(index) >= g_views.size() || g_views[std::size_t(index)]->closed)
        return nullptr;
    return g_views[std::size_t(index)];
}

// Runs a page's request for a new window: tells the handlers, then resumes at once or leaves that
// to a deferral. The stream must stand just after the address, where the optional geometry
// follows.
void new_window_request(WebView* view, const std::string& uri, std::istringstream& rest) {
    auto* args = new NewWindowArgs(uri);
    // All four reads must succeed. "10 20 300 200" gives left 10, top 20, width 300 and height
    // 200; with "10 20 300" the last read fails and the request counts as having no geometry.
    if (rest >> args->features->left >> args->features->top >> args->features->width >>
        args->features->height)
        args->features->has_geometry = true;
    ICoreWebView2NewWindowRequestedEventArgs* iface = args->com.get();
    // Copied as text because a deferred resume may run after the opening view is gone.
    const std::string opener = std::to_string(view->index);
    // args is captured without a reference: the function is stored inside args, so a counted one
    // would keep the object alive through itself. The request's own reference or the deferral's
    // covers the time of the call.
    args->resume = [args, uri, opener] {
        // Without a view from the program nothing navigates. The log tells a request the program
        // marked as handled ("denied") from one it left to the engine ("default").
        if (!args->new_window) {
            record("newwindow " + opener + " " + uri + (args->handled ? " denied" : " default"));
            return;
        }
        WebView* target = Com<ICoreWebView2, WebView>::of(args->new_window);
        record("popup " + opener + " " + uri + " " + std::to_string(target->index));
        // The popup's address goes through the new view's own handlers, so the program can still
        // cancel it there. Its "navigation" line follows the "popup" line and carries the new
        // view's number.
        target->run_navigation(uri);
    };
    for (auto* h : view->new_window.snapshot()) h->lpVtbl->Invoke(h, view->com.get(), iface);
    // A handler that took a deferral and completed it straight away still ends up on the other
    // path: Complete queues its work, so resume has not run yet at this point.
    if (!args->deferred) args->resume();
    iface->lpVtbl->Release(iface);
}

// Runs one request to its end before returning, calling the program's handlers directly. The words
// after the verb and the view number are read by the branch that needs them.
void serve(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    // Stays -1 when the line holds a verb alone, so such a line is logged as "no-webview" and does
    // not reach view 0.
    int index = -1;
    in >> verb >> index;
    WebView* view = view_at(index);
    if (!view) {
        record("no-webview " + line);
        return;
    }
    ICoreWebView2* iface = view->com.get();
    if (verb == "navigate") {
        std::string uri;
        in >> uri;
        // Runs at once and logs no "navigate" line, since the page and not the program asked for
        // it.
        view->run_navigation(uri);
    } else if (verb == "newwindow") {
        std::string uri;
        in >> uri;
        new_window_request(view, uri, in);
    } else if (verb == "permission") {
        int kind = 0;
        in >> kind;
        auto* args = new PermissionArgs(view->source, COREWEBVIEW2_PERMISSION_KIND(kind));
        for (auto* h : view->permission.snapshot()) h->lpVtbl->Invoke(h, iface, args->com.get());
        // Written after all handlers have run, so it shows their final answer. If the program
        // denies kind 4 in view 0, the line is "permission 0 4 2", where 2 is the SDK's value for
        // deny.
        record("permission " + std::to_string(index) + " " + std::to_string(kind) + " " +
               std::to_string(int(args->state)));
        args->com.get()->lpVtbl->Release(args->com.get());
    } else if (verb == "message") {
        std::string text;
        // Takes the rest of the line, so spaces inside the text are kept: "message 0 a b" posts "a
        // b". Spaces before the first word are skipped.
        std::getline(in >> std::ws, text);
        auto* args = new MessageArgs(view->source, text);
        for (auto* h : view->message.snapshot()) h->lpVtbl->Invoke(h, iface, args->com.get());
        args->com.get()->lpVtbl->Release(args->com.get());
    } else if (verb == "key") {
        UINT key = 0;
        int ctrl = 0, shift = 0;
        in >> key >> ctrl >> shift;
        // The engine raises the event while the keys are down in the host's own key state.
        BYTE state[256]{};
        // Starts from the thread's present state so that keys other than Ctrl and Shift keep
        // theirs.
        GetKeyboardState(state);
        // The high bit, 0x80, marks a key as down in this table, so GetKeyState in a handler on
        // this thread reports the modifier as pressed.
        state[VK_CONTROL] = ctrl ? 0x80 : 0;
        state[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(state);
        auto* args = new KeyArgs(key);
        // The sender is null for this event, so a handler must find its controller in some other
        // way.
        ICoreWebView2Controller* none = nullptr;
        for (auto* h : view->keys.snapshot()) h->lpVtbl->Invoke(h, none, args->com.get());
        // Both modifiers are put up again whatever they were before. Left down, they would colour
        // the next key request and any other key check on this thread.
        state[VK_CONTROL] = state[VK_SHIFT] = 0;
        SetKeyboardState(state);
        record("key " + std::to_string(index) + " " + std::to_string(key) +
               (args->handled ? " handled" : " unhandled"));
        args->com.get()->lpVtbl->Release(args->com.get());
    } else if (verb == "close") {
        // Only passes on the page's wish. The view stays open until the program calls Close on its
        // controller.
        for (auto* h : view->close_requested.snapshot()) h->lpVtbl->Invoke(h, iface, nullptr);
    } else {
        record("unknown " + line);
    }
}

// Reads the requests the driver has appended since the last look.
void read_requests() {
    // The file is opened and read afresh on each timer tick, so the driver can append at any time.
    // A missing file means there are no requests yet.
    std::ifstream in(folder() + "\\requests", std::ios::binary);
    if (!in) return;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (g_requests_read < text.size()) {
        const std::size_t end = text.find('\n', g_requests_read);
        if (end == std::string::npos) return;  // the driver is still writing it
        std::string line = text.substr(g_requests_read, end - g_requests_read);
        // Moved on before the line is served: a handler that runs a message loop of its own can
        // let the timer call this function again, and that call must not serve the same line
        // twice. For "close 0" at the start of the file the newline is at 7, so the next line
        // starts at 8.
        g_requests_read = end + 1;
        // The file is read in binary mode, so a driver that writes Windows line ends leaves a
        // carriage return here. It would otherwise become part of an address or a text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) serve(line);
    }
}

// Both queued completions and the driver's requests pass through this window, so they reach the
// program on its own thread and only while it handles messages.
LRESULT CALLBACK queue_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == MESSAGE_LATER) {
        while (!g_later.empty()) {
            // The task leaves the queue before it runs, because it may call later and so change
            // the queue. Tasks added that way run in this same loop, after those already waiting.
            auto task = std::move(g_later.front());
            g_later.pop_front();
            task();
        }
        return 0;
    }
    if (message == WM_TIMER) {
        read_requests();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Later calls return at once, so one window and one timer serve however many environments are
// made. The window belongs to the first calling thread, which must run a message loop for anything
// to happen.
void start_queue() {
    if (g_queue_window) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = queue_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VaraStandinEngine";
    RegisterClassW(&wc);
    // A message-only window is not shown and takes no part in window enumeration, yet it receives
    // posted messages and timer ticks. The timer below looks for new requests about every 20
    // milliseconds.
    g_queue_window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   nullptr, nullptr);
    // The driver's requests are looked for on the program's own loop, as engine events come.
    SetTimer(g_queue_window, 1, 20, nullptr);
}

}  // namespace

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    *version = co_string("0.0.0.0 stand-in");
    return S_OK;
}

// The program's way in: everything else is reached from the environment delivered here. The
// browser folder and the options are ignored.
STDAPI CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    // Must come first, because later posts to the window this creates.
    start_queue();
    record("program " + narrow(GetCommandLineW()));
    record("environment " + narrow(user_data_folder));
    auto* environment = new Environment();
    done->lpVtbl->AddRef(done);
    later([done, environment] {
        done->lpVtbl->Invoke(done, S_OK, environment->com.get());
        done->lpVtbl->Release(done);
        environment->com.get()->lpVtbl->Release(environment->com.get());
    });
    return S_OK;
}
