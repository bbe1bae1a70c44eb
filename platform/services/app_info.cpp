/*
 * Answers a page's questions about the application from its configuration and records which event
 * listeners each window has registered. call() replies at once with what answer() returns, while
 * has_listener() looks up the same set for other code.
 */
#include "services/app_info.h"

#include "framework/app.h"
#include "services/args.h"
#include "services/framework_names.h"

#ifndef VARA_FRAMEWORK_VERSION
#define VARA_FRAMEWORK_VERSION "0.0.0"
#endif

namespace services {
namespace {

// Handler numbers are the page's; they stay within what a script number holds exactly.
constexpr std::uint64_t MAX_HANDLER = (std::uint64_t{1} << 53) - 1;

}  // namespace

Result<Json> AppInfoService::answer(const AppHandle& app, const PageCall& call) {
    const std::string& op = call.operation;
    if (op == "name") return Json(app.config().product_name);
    if (op == "version") return Json(app.config().version);
    if (op == "identifier") return Json(app.config().identifier);
    if (op == "bundle_type") return Json(m_bundle_type);
    if (op == "framework_version") return Json(VARA_FRAMEWORK_VERSION);
    if (op == "supports_multiple_windows") return Json(true);
    if (op == "register_listener" || op == "remove_listener") {
        std::string event = FW_TRY(string_arg(call.args, "event"));
        if (event.empty()) return error("invalid argument \"event\": expected a non-empty string");
        const std::uint64_t handler = FW_TRY(uint_arg(call.args, "handler", MAX_HANDLER));
        // The window comes from the caller and not from the arguments, so a page changes only its
        // own listeners. Registering a key twice keeps one entry, and removing an absent one still
        // answers null.
        auto key = std::make_tuple(call.caller.window, std::move(event), handler);
        if (op == "register_listener")
            m_listeners.insert(std::move(key));
        else
            m_listeners.erase(key);
        return Json(nullptr);
    }
    return unknown_operation(name(), op);
}

bool AppInfoService::has_listener(const std::string& window, const std::string& event) const {
    // Handler 0 sorts first, so this finds the lowest handler of the pair: a search for ("main",
    // "focus", 0) lands on ("main", "focus", 7). It may also land on another pair or the end,
    // hence the comparison.
    auto it = m_listeners.lower_bound(std::make_tuple(window, event, std::uint64_t{0}));
    return it != m_listeners.end() && std::get<0>(*it) == window && std::get<1>(*it) == event;
}

void AppInfoService::call(const AppHandle& app, const PageCall& call, Reply reply) {
    reply(answer(app, call));
}

}  // namespace services
