#pragma once

// The "window" and "webview" page services: what a page may read about the application's windows,
// web views and monitors, and the few window actions that the framework's own page scripts use
// (toggling maximised from a drag region, starting a drag, the developer tools).

#include "framework/page_call.h"
#include "framework/window_facts.h"

namespace fw {

// The JSON shapes that pages receive.
Json position_json(Position position);
Json size_json(Size size);
// {"name", "position", "size", "workArea": {"position", "size"}, "scaleFactor"}
Json monitor_json(const MonitorFacts& monitor);

// Operations take an optional "label" (the caller's own window when absent).
class WindowService final : public PageService {
public:
    std::string_view name() const override { return "window"; }
    void call(const AppHandle& app, const PageCall& call, Reply reply) override;
};

class WebviewService final : public PageService {
public:
    std::string_view name() const override { return "webview"; }
    void call(const AppHandle& app, const PageCall& call, Reply reply) override;
};

}  // namespace fw
