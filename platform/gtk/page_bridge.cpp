#include "page_bridge.h"

#include <utility>

#include "boundary.h"
#include "committed_uri.h"
#include "framework/ascii.h"
#include "framework/bridge_message.h"
#include "framework/config.h"
#include "gobject_ptr.h"

namespace fw::gtk {
namespace {

// The script world of the relay; page scripts never run in it.
constexpr char BRIDGE_WORLD[] = "vara-bridge";
constexpr char HANDLER[] = "vara";

// The page's entry, in the page's own world. It keeps what it needs from before any page script
// runs, turns functions among the arguments into callback ids, and talks to the relay through DOM
// events on the document, whose details are JSON texts.
constexpr char ENTRY_SCRIPT[] = R"JS((function () {
  if (Object.prototype.hasOwnProperty.call(window, "__VARA__")) return;
  var doc = document, dispatch = EventTarget.prototype.dispatchEvent, listen = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent, stringify = JSON.stringify, parse = JSON.parse, Prom = Promise, keys = Object.keys;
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
  listen.call(doc, "vara:answer", function (event) {
    var answer; try { answer = parse(event.detail); } catch (e) { return; }
    var call = pending.get(answer && answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value); else call.reject(answer.error);
  }, true);
  listen.call(doc, "vara:callback", function (event) {
    var message; try { message = parse(event.detail); } catch (e) { return; }
    var callback = callbacks.get(message && message.callback);
    if (callback) callback(message.payload);
  }, true);
  function invoke(command, args) {
    return new Prom(function (resolve, reject) {
      var id = next++, text;
      try { text = stringify({ id: id, cmd: String(command), args: wire(args) }); }
      catch (e) { reject(String(e && e.message || e)); return; }
      pending.set(id, { resolve: resolve, reject: reject });
      dispatch.call(doc, new Custom("vara:call", { detail: text }));
    });
  }
  Object.defineProperty(window, "__VARA__", { value: Object.freeze({ invoke: invoke }) });
})();)JS";

// The relay, in the bridge's world: the only script that can post to the native handler. A top
// frame holds its calls until the native side has named its document. The name is sent when the
// document commits and kept in this world, as this script runs only once the document has its root
// element, which can be much later on a slow network.
constexpr char RELAY_SCRIPT[] = R"JS((function () {
  var top = window === window.top, held = [];
  var page = typeof globalThis.__varaPage === "number" ? globalThis.__varaPage : null;
  var handler = window.webkit.messageHandlers.vara, doc = document;
  function answer(reply) { doc.dispatchEvent(new CustomEvent("vara:answer", { detail: JSON.stringify(reply) })); }
  function post(call) {
    handler.postMessage({ page: top ? page : null, top: top, cmd: String(call.cmd), args: call.args === undefined ? null : call.args })
      .then(function (text) {
              if (typeof text === "string") answer({ id: call.id, ok: true, value: JSON.parse(text) });
              else answer({ id: call.id, ok: false, error: "the call was not answered" });
            },
            function (e) { answer({ id: call.id, ok: false, error: e && e.message !== undefined ? e.message : String(e) }); });
  }
  globalThis.__varaSetPage = function (id) { page = id; var calls = held; held = []; calls.forEach(post); };
  globalThis.__varaCallBack = function (callback, payload) {
    doc.dispatchEvent(new CustomEvent("vara:callback", { detail: JSON.stringify({ callback: callback, payload: payload }) }));
  };
  doc.addEventListener("vara:call", function (event) {
    var call; try { call = JSON.parse(event.detail); } catch (e) { return; }
    if (!call || typeof call !== "object" || typeof call.id !== "number") return;
    if (top && page === null) held.push(call); else post(call);
  }, true);
})();)JS";

std::string scheme_of(const char* uri) {
    if (!uri) return {};
    g_autofree char* scheme = g_uri_parse_scheme(uri);
    return ascii_lower(scheme ? scheme : "");
}

void evaluate_in_bridge_world(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), BRIDGE_WORLD,
                                        nullptr, nullptr, nullptr, nullptr);
}

std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Owns a pending engine reply; one that is never answered is released unanswered.
struct PendingReply {
    explicit PendingReply(WebKitScriptMessageReply* r)
        : reply(webkit_script_message_reply_ref(r)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { webkit_script_message_reply_unref(reply); }
    WebKitScriptMessageReply* reply;
};

void answer(PendingReply& pending, const Result<Json>& result) {
    if (!result) {
        webkit_script_message_reply_return_error_message(pending.reply, result.error().c_str());
        return;
    }
    // The answer travels as JSON text, which the relay parses: its key order stays as it is. The
    // message's own context may be gone by the time a later answer comes.
    auto context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
    const std::string json = json_text(*result);
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context.get(), json.c_str()));
    webkit_script_message_reply_return_value(pending.reply, value.get());
}

}  // namespace

PageBridge::PageBridge() = default;

PageBridge::~PageBridge() {
    *m_alive = false;
    for (auto& [view, state] : m_views) g_signal_handlers_disconnect_by_data(view, this);
}

void PageBridge::install(WebKitUserContentManager* content) {
    g_autoptr(WebKitUserScript) entry =
        webkit_user_script_new(ENTRY_SCRIPT, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    g_autoptr(WebKitUserScript) relay = webkit_user_script_new_for_world(
        RELAY_SCRIPT, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, BRIDGE_WORLD, nullptr, nullptr);
    // The relay listens before the entry can be called.
    webkit_user_content_manager_add_script(content, relay);
    webkit_user_content_manager_add_script(content, entry);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, HANDLER,
                                                                           BRIDGE_WORLD);
}

void PageBridge::attach(WebKitWebView* view, const std::string& label) {
    m_views[view] = View{label, 0};
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), this);
}

void PageBridge::detach(WebKitWebView* view) {
    if (m_views.erase(view)) g_signal_handlers_disconnect_by_data(view, this);
}

void PageBridge::load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    at_boundary("bridge load-changed", [&] { static_cast<PageBridge*>(self)->committed(view); });
}

void PageBridge::committed(WebKitWebView* view) {
    auto it = m_views.find(view);
    if (it == m_views.end()) return;
    // A new document: answers and callbacks for the one before are dropped from now on.
    View& state = it->second;
    state.page = m_next_page++;
    const std::string id = std::to_string(state.page);
    evaluate_in_bridge_world(view, "globalThis.__varaPage = " + id +
                                       "; if (globalThis.__varaSetPage) __varaSetPage(" + id + ")");
}

WebKitWebView* PageBridge::view_showing(std::uint64_t page) const {
    for (const auto& [view, state] : m_views)
        if (state.page == page) return view;
    return nullptr;
}

void PageBridge::receive(JSCValue* value, WebKitScriptMessageReply* reply,
                         const std::string& frame_label, const BridgeInvoke& invoke) {
    auto pending = std::make_shared<PendingReply>(reply);
    g_autofree char* text = jsc_value_to_json(value, 0);
    Result<BridgeMessage> message = parse_bridge_message(text ? text : "");
    if (!message) return answer(*pending, std::move(message).take_error());

    Caller caller;
    caller.top_frame = message->top_frame;
    caller.window = frame_label;
    if (message->page) {
        WebKitWebView* view = view_showing(*message->page);
        if (!view) return answer(*pending, error("the page that made the call has gone"));
        const View& state = m_views.at(view);
        caller.window = state.label;
        caller.page = state.page;
        const char* uri = webkit_web_view_get_uri(view);
        // The address of the document that called, as it committed (it is the view's last commit,
        // as the call's page is the one shown): the view's address already names the next page once
        // a navigation has started.
        caller.page_url = committed_uri(view);
        // Local only while both the document that called and the view's address are ours: a page
        // that has started to leave for our scheme is still the page it was.
        caller.local =
            scheme_of(caller.page_url.c_str()) == APP_SCHEME && scheme_of(uri) == APP_SCHEME;
    }
    caller.webview = caller.window;

    Reply deliver = [pending, alive = std::weak_ptr<bool>(m_alive), this,
                     page = caller.page](Result<Json> result) {
        const auto token = alive.lock();
        if (!token || !*token) return;
        // The answer is for the document that asked; its successor never sees it.
        if (page != 0 && !view_showing(page)) return;
        answer(*pending, result);
    };
    invoke(caller, message->command, message->args, std::move(deliver));
}

Result<void> PageBridge::call_back(const Caller& page, std::uint64_t callback,
                                   const Json& payload) {
    WebKitWebView* view = page.page == 0 ? nullptr : view_showing(page.page);
    if (!view || m_views.at(view).label != page.window) return error("the page has gone");
    evaluate_in_bridge_world(
        view, "__varaCallBack(" + std::to_string(callback) + ", " + json_text(payload) + ")");
    return ok();
}

}  // namespace fw::gtk
