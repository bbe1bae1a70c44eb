#pragma once

#include <set>
#include <string>
#include <tuple>

#include "framework/page_call.h"

namespace services {

// What the application is: "name", "version", "identifier", "bundle_type" (how this build is
// packaged), "framework_version", "supports_multiple_windows"; and application-level listeners,
// registered with "register_listener" {event, handler} and removed with "remove_listener"
// {event, handler}. `handler` is the page's own number for its callback.
class AppInfoService final : public fw::PageService {
  public:
    explicit AppInfoService(std::string bundle_type) : m_bundle_type(std::move(bundle_type)) {}
    std::string_view name() const override { return "app"; }
    void call(const fw::AppHandle& app, const fw::PageCall& call, fw::Reply reply) override;

    // Whether the window's page has a listener for the event.
    bool has_listener(const std::string& window, const std::string& event) const;

  private:
    fw::Result<fw::Json> answer(const fw::AppHandle& app, const fw::PageCall& call);

    std::string m_bundle_type;
    // (window label, event, handler)
    std::set<std::tuple<std::string, std::string, std::uint64_t>> m_listeners;
};

}  // namespace services
