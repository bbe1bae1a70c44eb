#pragma once

// The engine side of the page bridge. Pages get one entry, window.__VARA__.invoke(command, args),
// which hands the call to a relay script in a script world of its own: only that world can post to
// the native handler, and it adds what the page cannot shape (the document and whether it is the
// top frame). The native side tells every top-level document apart by an id it hands to the relay
// when the document commits, so answers and callbacks reach only the document that asked.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "framework/page_call.h"
#include "framework/result.h"

namespace fw::gtk {

// Where a call goes once the bridge knows who made it.
using BridgeInvoke = std::function<void(const Caller& caller, const std::string& command,
                                        const Json& args, Reply reply)>;

class PageBridge {
  public:
    PageBridge();
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // Adds the entry and the relay to a content manager and lets the relay post to it; the
    // manager's "script-message-with-reply-received::vara" signal then carries the calls.
    static void install(WebKitUserContentManager* content);

    // Follows the documents of a window's view; `label` is the window's.
    void attach(WebKitWebView* view, const std::string& label);
    void detach(WebKitWebView* view);

    // Handles one posted call. `frame_label` is the window that a frame's call is reported from,
    // empty when the engine cannot tell (several windows run their pages with that manager).
    void receive(JSCValue* value, WebKitScriptMessageReply* reply, const std::string& frame_label,
                 const BridgeInvoke& invoke);

    // Hands `payload` to the callback of the top-level document that made the call, if it is still
    // the one shown.
    Result<void> call_back(const Caller& page, std::uint64_t callback, const Json& payload);

  private:
    struct View {
        std::string label;
        std::uint64_t page = 0;  // the document shown now; 0 before the first one commits
    };

    static void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    void committed(WebKitWebView* view);
    WebKitWebView* view_showing(std::uint64_t page) const;

    std::map<WebKitWebView*, View> m_views;
    std::uint64_t m_next_page = 1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace fw::gtk
