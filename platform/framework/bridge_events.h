#pragma once

// The events service of the page bridge ("plugin:event|..."): pages register listeners with a
// callback, and events emitted by the application or by pages reach the listeners of the windows
// they are sent to. A listener lives as long as the page that registered it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page_call.h"

namespace fw {

// Hands a payload to a page's callback; fails when that page has gone.
using PageCallback =
    std::function<Result<void>(const Caller& page, std::uint64_t callback, const Json& payload)>;

class BridgeEvents final : public PageService {
  public:
    explicit BridgeEvents(PageCallback call_back) : m_call_back(std::move(call_back)) {}

    std::string_view name() const override { return "event"; }
    void call(const AppHandle& app, const PageCall& call, Reply reply) override;

    // Delivers `event` to the listeners of pages in the window labelled `label`, or in every window
    // when there is none. Main thread.
    void emit(std::optional<std::string_view> label, std::string_view event, const Json& payload);

  private:
    struct Listener {
        std::uint64_t id;
        std::string event;
        Caller page;
        std::uint64_t callback;
    };

    Result<Json> listen(const PageCall& call);
    Result<Json> unlisten(const PageCall& call);

    PageCallback m_call_back;
    std::vector<Listener> m_listeners;
    std::uint64_t m_next_id = 1;
};

// Event names are non-empty and made of letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);

}  // namespace fw
