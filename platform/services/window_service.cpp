#include "services/window_service.h"

#include <map>

#include "framework/app.h"
#include "framework/unsupported.h"
#include "services/args.h"
#include "services/framework_names.h"

namespace services {

using fw::MonitorFacts;
using fw::not_supported;
using fw::Position;
using fw::Size;
using fw::Theme;
using fw::WindowFacts;

Json position_json(Position position) { return Json{{"x", position.x}, {"y", position.y}}; }

Json size_json(Size size) { return Json{{"width", size.width}, {"height", size.height}}; }

Json monitor_json(const MonitorFacts& monitor) {
    return Json{{"name", monitor.name},
                {"position", position_json(monitor.position)},
                {"size", size_json(monitor.size)},
                {"workArea",
                 {{"position", position_json(monitor.work_position)},
                  {"size", size_json(monitor.work_size)}}},
                {"scaleFactor", monitor.scale_factor}};
}

namespace {

using Operation = std::function<Result<Json>(const AppHandle& app, const PageCall& call)>;

Result<WindowFacts> facts_of(const AppHandle& app, const PageCall& call) {
    return FW_TRY(window_arg(app, call))->facts();
}

// An operation that answers one value read from the window's facts.
template <class F>
Operation fact(F read) {
    return [read](const AppHandle& app, const PageCall& call) -> Result<Json> {
        const WindowFacts facts = FW_TRY(facts_of(app, call));
        return Json(read(facts));
    };
}

// An operation that acts on the named window (else the caller's) and answers null.
Operation action(Result<void> (fw::BackendWindow::*act)()) {
    return [act](const AppHandle& app, const PageCall& call) -> Result<Json> {
        fw::BackendWindow* window = FW_TRY(window_arg(app, call));
        FW_TRY((window->*act)());
        return Json(nullptr);
    };
}

Json monitor_or_null(const std::vector<MonitorFacts>& monitors, std::optional<std::size_t> index) {
    if (!index || *index >= monitors.size()) return nullptr;
    return monitor_json(monitors[*index]);
}

Operation unsupported() {
    return [](const AppHandle&, const PageCall&) -> Result<Json> { return not_supported(); };
}

const std::map<std::string, Operation, std::less<>>& window_operations() {
    static const std::map<std::string, Operation, std::less<>> operations = {
        {"get_all_windows",
         [](const AppHandle& app, const PageCall&) -> Result<Json> {
             return Json(app.window_labels());
         }},
        {"scale_factor", fact([](const WindowFacts& f) { return f.scale_factor; })},
        {"inner_position",
         fact([](const WindowFacts& f) { return position_json(f.inner_position); })},
        {"outer_position",
         fact([](const WindowFacts& f) { return position_json(f.outer_position); })},
        {"inner_size", fact([](const WindowFacts& f) { return size_json(f.inner_size); })},
        {"outer_size", fact([](const WindowFacts& f) { return size_json(f.outer_size); })},
        {"is_fullscreen", fact([](const WindowFacts& f) { return f.fullscreen; })},
        {"is_minimized", fact([](const WindowFacts& f) { return f.minimized; })},
        {"is_maximized", fact([](const WindowFacts& f) { return f.maximized; })},
        {"is_focused", fact([](const WindowFacts& f) { return f.focused; })},
        {"is_decorated", fact([](const WindowFacts& f) { return f.decorated; })},
        {"is_resizable", fact([](const WindowFacts& f) { return f.resizable; })},
        {"is_maximizable", fact([](const WindowFacts& f) { return f.maximizable; })},
        {"is_minimizable", fact([](const WindowFacts& f) { return f.minimizable; })},
        {"is_closable", fact([](const WindowFacts& f) { return f.closable; })},
        {"is_visible", fact([](const WindowFacts& f) { return f.visible; })},
        {"is_enabled", fact([](const WindowFacts& f) { return f.enabled; })},
        {"is_always_on_top", fact([](const WindowFacts& f) { return f.always_on_top; })},
        {"title", fact([](const WindowFacts& f) { return f.title; })},
        {"theme",
         fact([](const WindowFacts& f) { return f.theme == Theme::Dark ? "dark" : "light"; })},
        {"current_monitor",
         [](const AppHandle& app, const PageCall& call) -> Result<Json> {
             const std::optional<std::size_t> index = FW_TRY(window_arg(app, call))->monitor();
             return monitor_or_null(app.runtime().monitors(), index);
         }},
        {"primary_monitor",
         [](const AppHandle& app, const PageCall&) -> Result<Json> {
             const std::vector<MonitorFacts> monitors = app.runtime().monitors();
             for (const MonitorFacts& monitor : monitors)
                 if (monitor.primary) return monitor_json(monitor);
             // A display that names no primary monitor: its first one is where new windows go.
             return monitor_or_null(monitors, 0);
         }},
        {"monitor_from_point",
         [](const AppHandle& app, const PageCall& call) -> Result<Json> {
             const Position point{FW_TRY(int32_arg(call.args, "x")),
                                  FW_TRY(int32_arg(call.args, "y"))};
             const std::vector<MonitorFacts> monitors = app.runtime().monitors();
             return monitor_or_null(monitors, monitor_at_point(monitors, point));
         }},
        {"available_monitors",
         [](const AppHandle& app, const PageCall&) -> Result<Json> {
             Json out = Json::array();
             for (const MonitorFacts& monitor : app.runtime().monitors())
                 out.push_back(monitor_json(monitor));
             return out;
         }},
        {"cursor_position",
         [](const AppHandle& app, const PageCall&) -> Result<Json> {
             return position_json(FW_TRY(app.runtime().cursor_position()));
         }},
        {"activity_name", unsupported()},
        {"scene_identifier", unsupported()},
        {"internal_toggle_maximize",
         [](const AppHandle& app, const PageCall& call) -> Result<Json> {
             fw::BackendWindow* window = FW_TRY(window_arg(app, call));
             const WindowFacts facts = window->facts();
             // A window the user cannot resize ignores it, as its title bar does.
             if (facts.resizable && facts.maximizable) window->toggle_maximized();
             return Json(nullptr);
         }},
        {"start_dragging", action(&fw::BackendWindow::start_dragging)},
    };
    return operations;
}

const std::map<std::string, Operation, std::less<>>& webview_operations() {
    static const std::map<std::string, Operation, std::less<>> operations = {
        {"get_all_webviews",
         [](const AppHandle& app, const PageCall&) -> Result<Json> {
             // One web view per window, labelled as its window.
             Json out = Json::array();
             for (const std::string& label : app.window_labels())
                 out.push_back(Json{{"label", label}, {"windowLabel", label}});
             return out;
         }},
        {"webview_position",
         fact([](const WindowFacts& f) { return position_json(f.webview_position); })},
        {"webview_size", fact([](const WindowFacts& f) { return size_json(f.webview_size); })},
        {"internal_toggle_devtools", action(&fw::BackendWindow::toggle_devtools)},
    };
    return operations;
}

void run(const std::map<std::string, Operation, std::less<>>& operations, std::string_view service,
         const AppHandle& app, const PageCall& call, const Reply& reply) {
    auto it = operations.find(call.operation);
    if (it == operations.end()) {
        reply(unknown_operation(service, call.operation));
        return;
    }
    reply(it->second(app, call));
}

}  // namespace

void WindowService::call(const AppHandle& app, const PageCall& call, Reply reply) {
    run(window_operations(), name(), app, call, reply);
}

void WebviewService::call(const AppHandle& app, const PageCall& call, Reply reply) {
    run(webview_operations(), name(), app, call, reply);
}

}  // namespace services
