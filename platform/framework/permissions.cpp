/*
 * Builds the edition's grants and decides from them which calls a page may make. A call's bridge
 * name is first looked up with matching(), which gives the grants that apply; scopes_for() then
 * gathers their argument limits with those of the service. Names are compared whole, while window
 * and web view labels go through the glob in label_matches().
 */
#include "permissions.h"

#include <algorithm>

#include "config.h"

namespace fw {

namespace {

constexpr std::string_view PLUGIN_PREFIX = "plugin:";

Scope url_scope(std::vector<std::string> patterns) {
    Scope scope;
    for (std::string& pattern : patterns) scope.allow.push_back(Json{{"url", std::move(pattern)}});
    return scope;
}

Scope host_scope(const std::vector<std::string>& hosts) {
    std::vector<std::string> patterns;
    for (const std::string& host : hosts) patterns.push_back("https://" + host + "/*");
    return url_scope(std::move(patterns));
}

}  // namespace

std::string bridge_name(std::string_view service, std::string_view operation) {
    return std::string(PLUGIN_PREFIX) + std::string(service) + "|" + std::string(operation);
}

// The parts are views into `name`, so its text must outlive them. The first "|" divides:
// "plugin:a|b|c" gives service "a" and operation "b|c", while "plugin:|b" and "plugin:a|" give
// nothing.
std::optional<OperationName> parse_bridge_name(std::string_view name) {
    if (!name.starts_with(PLUGIN_PREFIX)) return std::nullopt;
    name.remove_prefix(PLUGIN_PREFIX.size());
    const std::size_t bar = name.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
    return OperationName{name.substr(0, bar), name.substr(bar + 1)};
}

bool label_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with one backtrack point: "*" matches any run, everything else itself.
    std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
    while (l < label.size()) {
        // The star is tested before the literal comparison, so a "*" in the pattern stays a
        // wildcard even where the label has a "*" itself. It first stands for an empty run.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            // Lets the last star take one more character and retries behind it. With "*ab" on
            // "aab", "b" fails against the second "a", so the star takes the first "a" and "ab"
            // then matches the rest.
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Pattern left over here means the label ended too early: "main*" matches "main", but "main-1"
    // does not.
    return p == pattern.size();
}

// The pointers lead into `grants` and hold only until that vector changes or goes away.
std::vector<const Grant*> PermissionSet::matching(std::string_view operation,
                                                  std::string_view window, std::string_view webview,
                                                  PageKind kind) const {
    std::vector<const Grant*> out;
    if (std::find(denied.begin(), denied.end(), operation) != denied.end()) return out;
    const auto any_match = [](const std::vector<std::string>& patterns, std::string_view label) {
        return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
            return label_matches(pattern, label);
        });
    };
    for (const Grant& grant : grants) {
        if (grant.operation != operation || grant.origin != kind) continue;
        // Either label is enough, and an empty pattern list matches nothing, so a grant with both
        // lists empty never applies.
        if (any_match(grant.windows, window) || any_match(grant.webviews, webview))
            out.push_back(&grant);
    }
    return out;
}

std::vector<Scope> PermissionSet::scopes_for(std::string_view service,
                                             const std::vector<const Grant*>& matched) const {
    std::vector<Scope> out;
    // A grant without a scope adds nothing, so the result may be empty even though the call was
    // granted.
    for (const Grant* grant : matched)
        if (grant->scope) out.push_back(*grant->scope);
    if (auto it = service_scopes.find(std::string(service)); it != service_scopes.end())
        out.push_back(it->second);
    return out;
}

PermissionSet edition_permissions(const std::vector<std::string>& fetch_scope_a,
                                  const std::vector<std::string>& fetch_scope_b) {
    PermissionSet set;
    const auto grant = [&](std::string_view service, std::string_view operation,
                           std::optional<Scope> scope) {
        // The web view list stays empty, so the window's label alone decides whether such a grant
        // matches.
        set.grants.push_back(Grant{bridge_name(service, operation),
                                   {std::string(MAIN_WINDOW_LABEL)},
                                   {},
                                   PageKind::Local,
                                   std::move(scope)});
    };
    const Scope scope_a = host_scope(fetch_scope_a);
    const Scope scope_b = host_scope(fetch_scope_b);
    const Scope open_url = url_scope({"https://*", "mailto:*"});
    for (const OperationGroup& group : GRANTED_OPERATIONS) {
        for (std::string_view operation : group.operations) {
            if (group.service == "http") {
                // Each HTTP operation gets two grants, so matching() returns both for one call and
                // scopes_for() hands on both host lists.
                grant(group.service, operation, scope_a);
                grant(group.service, operation, scope_b);
            } else if (group.service == "opener") {
                grant(group.service, operation, open_url);
            } else {
                grant(group.service, operation, std::nullopt);
            }
        }
    }
    return set;
}

}  // namespace fw
