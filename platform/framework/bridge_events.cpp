/*
 * Keeps a list of page listeners and passes events to their callbacks. A page call enters through
 * call, which checks the arguments and then changes the list or runs emit; the application can run
 * emit directly. Listeners of pages that have gone stay in the list until an emit that matches
 * them fails to reach the page.
 */
#include "bridge_events.h"

#include <algorithm>

namespace fw {

namespace {

// A JSON value that is not an object finds no key, so a call without arguments is answered with
// the missing-name error.
Result<std::string> event_argument(const Json& args) {
    const auto it = args.find("event");
    if (it == args.end() || !it->is_string())
        return error("missing event name: `event` must be a string");
    std::string name = it->get<std::string>();
    if (!valid_event_name(name))
        return error("invalid event name `" + name +
                     "`: use letters, digits, \"-\", \"/\", \":\" and \"_\"");
    return name;
}

Result<std::uint64_t> id_argument(const Json& args, const char* key) {
    const auto it = args.find(key);
    // An unsigned value of 2^63 or more turns negative in this conversion and is refused as well,
    // so accepted ids end at 2^63 - 1.
    if (it == args.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0)
        return error(std::string("missing `") + key + "`: expected a non-negative integer");
    return it->get<std::uint64_t>();
}

Json payload_argument(const Json& args) {
    const auto it = args.find("payload");
    return it == args.end() ? Json() : *it;
}

// A target is a window label, given as a string or as an object with a "label".
Result<std::string> target_argument(const Json& args) {
    const auto it = args.find("target");
    if (it != args.end() && it->is_string()) return it->get<std::string>();
    if (it != args.end() && it->is_object()) {
        const auto label = it->find("label");
        if (label != it->end() && label->is_string()) return label->get<std::string>();
    }
    return error("missing target: `target` must be a window label");
}

// Both parts must match: after a window navigates, its label is the same but its document is
// another.
bool same_page(const Caller& a, const Caller& b) {
    return a.window == b.window && a.page == b.page;
}

}  // namespace

bool valid_event_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    });
}

void BridgeEvents::call(const AppHandle&, const PageCall& call, Reply reply) {
    if (call.operation == "listen") return reply(listen(call));
    if (call.operation == "unlisten") return reply(unlisten(call));
    if (call.operation == "emit" || call.operation == "emit_to") {
        Result<std::string> event = event_argument(call.args);
        if (!event) return reply(std::move(event).take_error());
        std::optional<std::string> target;
        if (call.operation == "emit_to") {
            Result<std::string> label = target_argument(call.args);
            if (!label) return reply(std::move(label).take_error());
            target = std::move(*label);
        }
        // The answer goes first, so the caller's own listeners hear the event after its call
        // settled.
        reply(Json());
        // emit takes a view of the label, so `target` has to outlive this call.
        emit(target, *event, payload_argument(call.args));
        return;
    }
    reply(error("unknown operation `" + call.operation + "` of the event service"));
}

Result<Json> BridgeEvents::listen(const PageCall& call) {
    std::string event = FW_TRY(event_argument(call.args));
    const std::uint64_t callback = FW_TRY(id_argument(call.args, "handler"));
    // Ids count up from 1 and are not reused after a removal. Registering the same handler twice
    // makes two listeners with separate ids, and each hears the event.
    const std::uint64_t id = m_next_id++;
    m_listeners.push_back(Listener{id, std::move(event), call.caller, callback});
    return Json(id);
}

// Event name, id and page must all match for a removal. When nothing matches, the answer is still
// a success with null.
Result<Json> BridgeEvents::unlisten(const PageCall& call) {
    const std::string event = FW_TRY(event_argument(call.args));
    const std::uint64_t id = FW_TRY(id_argument(call.args, "eventId"));
    // A page removes only its own listeners; an unknown one is already gone.
    std::erase_if(m_listeners, [&](const Listener& listener) {
        return listener.id == id && listener.event == event &&
               same_page(listener.page, call.caller);
    });
    return Json();
}

void BridgeEvents::emit(std::optional<std::string_view> label, std::string_view event,
                        const Json& payload) {
    // Listeners registered by a callback are heard on the next emit, and listeners whose page has
    // gone are dropped on the way.
    const std::vector<Listener> listeners = m_listeners;
    // Looping over the copy keeps the iteration valid when a callback changes m_listeners.
    for (const Listener& listener : listeners) {
        // Without a label every window matches; with "main", only listeners registered by pages in
        // that window do.
        if (listener.event != event || (label && listener.page.window != *label)) continue;
        const Json message{{"event", listener.event}, {"id", listener.id}, {"payload", payload}};
        // The failed listener is looked up by id, because its position in m_listeners may differ
        // from that in the copy.
        if (!m_call_back(listener.page, listener.callback, message))
            std::erase_if(m_listeners, [&](const Listener& l) { return l.id == listener.id; });
    }
}

}  // namespace fw
