#pragma once

// What the page bridge hands to a framework service: who called, which operation, its arguments
// and the argument limits of the grants that let the call through.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "result.h"

namespace fw {

class AppHandle;

// The calling page as the engine saw it at the moment of the call, never as the page describes
// itself.
struct Caller {
    std::string window;   // the label of the window the page is in
    std::string webview;  // the label of its web view (one web view per window: the window's label)
    bool top_frame = true;   // false for a frame inside the page
    bool local = false;      // the top-level page is served from the embedded page table
    std::string page_url;    // the top-level address of the calling document, as it committed
    std::uint64_t page = 0;  // the document the call came from: a new one with every navigation
};

// Argument limits of one grant: lists of JSON objects; this edition's entries are {"url": pattern}.
struct Scope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

struct PageCall {
    Caller caller;
    std::string operation;      // the part after "|" in "plugin:<service>|<operation>"
    Json args;                  // always an object
    std::vector<Scope> scopes;  // one per matching grant; a service checks against their union
};

// Delivers the answer of a call: once, on the main thread, now or later. An answer for a page that
// has gone in the meantime is dropped by the bridge.
using Reply = std::function<void(Result<Json>)>;

// A framework service reachable from pages as "plugin:<name>|<operation>".
class PageService {
  public:
    virtual ~PageService() = default;
    virtual std::string_view name() const = 0;
    // Called on the main thread for calls the permission set let through. Bad arguments and unknown
    // operations are answered with an error, never a crash.
    virtual void call(const AppHandle& app, const PageCall& call, Reply reply) = 0;
};

}  // namespace fw
