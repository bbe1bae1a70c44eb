/*
 * Converts between the JSON text of remembered answers and a nested map, skipping unusable entries
 * on reading instead of failing.
 */
#include "browser/permission_file.h"

#include "framework/json.h"

namespace fw::gtk {

PermissionAnswers parse_permission_answers(std::string_view text) {
    PermissionAnswers answers;
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return answers;
    for (const auto& [origin, kinds] : json.items()) {
        if (!kinds.is_object()) continue;
        // The origin is inserted only with its first valid kind, so {"geolocation": "ask"} alone
        // adds no site.
        for (const auto& [kind, answer] : kinds.items())
            if ((kind == "notifications" || kind == "geolocation") && answer.is_string() &&
                (answer == "allow" || answer == "block"))
                answers[origin][kind] = answer == "allow";
    }
    return answers;
}

std::string permission_answers_text(const PermissionAnswers& answers) {
    // Starting from an object makes an empty map give {} and not null.
    Json json = Json::object();
    for (const auto& [origin, kinds] : answers)
        for (const auto& [kind, allow] : kinds) json[origin][kind] = allow ? "allow" : "block";
    return json.dump(2) + "\n";
}

}  // namespace fw::gtk
