#pragma once

// The "window" and "webview" page services: what a page may read about the application's windows,
// web views and monitors, and the few window actions that the framework's own page scripts use
// (toggling maximised from a drag region, starting a drag, the developer tools).

#include "framework/page_call.h"
#include "framework/window_facts.h"

namespace services {

// The JSON shapes that pages receive.
fw::Json position_json(fw::Position position);
fw::Json size_json(fw::Size size);
// {"name", "position", "size", "workArea": {"position", "size"}, "scaleFactor"}
fw::Json monitor_json(const fw::MonitorFacts& monitor);

// Operations take an optional "label" (the caller's own window when absent).
class WindowService final : public fw::PageService {
  public:
    std::string_view name() const override { return "window"; }
    void call(const fw::AppHandle& app, const fw::PageCall& call, fw::Reply reply) override;
};

class WebviewService final : public fw::PageService {
  public:
    std::string_view name() const override { return "webview"; }
    void call(const fw::AppHandle& app, const fw::PageCall& call, fw::Reply reply) override;
};

}  // namespace services
