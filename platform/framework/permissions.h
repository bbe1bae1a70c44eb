#pragma once

// The page permission set: which framework operations a page may invoke through the bridge, from
// which window, and with which limits on their arguments. Built once with the edition record.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "page_call.h"

namespace fw {

// The operations the edition grants, by service. Bridge names are "plugin:<service>|<operation>".
inline constexpr std::string_view APP_OPERATIONS[] = {
    "version",           "name",
    "identifier",        "bundle_type",
    "framework_version", "supports_multiple_windows",
    "register_listener", "remove_listener"};
inline constexpr std::string_view EVENT_OPERATIONS[] = {"emit", "emit_to", "listen", "unlisten"};
inline constexpr std::string_view IMAGE_OPERATIONS[] = {"new", "from_bytes", "from_path", "rgba",
                                                        "size"};
inline constexpr std::string_view MENU_OPERATIONS[] = {"new",
                                                       "create_default",
                                                       "append",
                                                       "prepend",
                                                       "insert",
                                                       "remove",
                                                       "remove_at",
                                                       "items",
                                                       "get",
                                                       "popup",
                                                       "set_as_app_menu",
                                                       "set_as_window_menu",
                                                       "set_as_windows_menu_for_nsapp",
                                                       "set_as_help_menu_for_nsapp",
                                                       "text",
                                                       "set_text",
                                                       "is_enabled",
                                                       "set_enabled",
                                                       "set_accelerator",
                                                       "is_checked",
                                                       "set_checked",
                                                       "set_icon"};
inline constexpr std::string_view PATH_OPERATIONS[] = {
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute"};
inline constexpr std::string_view RESOURCES_OPERATIONS[] = {"close"};
inline constexpr std::string_view TRAY_OPERATIONS[] = {"new",
                                                       "get_by_id",
                                                       "remove_by_id",
                                                       "set_icon",
                                                       "set_menu",
                                                       "set_tooltip",
                                                       "set_title",
                                                       "set_visible",
                                                       "set_temp_dir_path",
                                                       "set_icon_as_template",
                                                       "set_icon_with_as_template",
                                                       "set_show_menu_on_left_click"};
inline constexpr std::string_view WEBVIEW_OPERATIONS[] = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};
inline constexpr std::string_view WINDOW_OPERATIONS[] = {"get_all_windows",
                                                         "scale_factor",
                                                         "inner_position",
                                                         "outer_position",
                                                         "inner_size",
                                                         "outer_size",
                                                         "is_fullscreen",
                                                         "is_minimized",
                                                         "is_maximized",
                                                         "is_focused",
                                                         "is_decorated",
                                                         "is_resizable",
                                                         "is_maximizable",
                                                         "is_minimizable",
                                                         "is_closable",
                                                         "is_visible",
                                                         "is_enabled",
                                                         "is_always_on_top",
                                                         "title",
                                                         "theme",
                                                         "current_monitor",
                                                         "primary_monitor",
                                                         "monitor_from_point",
                                                         "available_monitors",
                                                         "cursor_position",
                                                         "activity_name",
                                                         "scene_identifier",
                                                         "internal_toggle_maximize"};
inline constexpr std::string_view WINDOW_DRAG_OPERATIONS[] = {"start_dragging"};
inline constexpr std::string_view HTTP_OPERATIONS[] = {"fetch", "fetch_cancel", "fetch_send",
                                                       "fetch_read_body", "fetch_cancel_body"};
inline constexpr std::string_view OPENER_OPERATIONS[] = {"open_url"};

struct OperationGroup {
    std::string_view service;
    std::span<const std::string_view> operations;
};

// Every granted operation, in the groups the grants are made in (window dragging is the window
// service's, granted on its own).
inline constexpr OperationGroup GRANTED_OPERATIONS[] = {
    {"app", APP_OPERATIONS},       {"event", EVENT_OPERATIONS},
    {"image", IMAGE_OPERATIONS},   {"menu", MENU_OPERATIONS},
    {"path", PATH_OPERATIONS},     {"resources", RESOURCES_OPERATIONS},
    {"tray", TRAY_OPERATIONS},     {"webview", WEBVIEW_OPERATIONS},
    {"window", WINDOW_OPERATIONS}, {"window", WINDOW_DRAG_OPERATIONS},
    {"http", HTTP_OPERATIONS},     {"opener", OPENER_OPERATIONS},
};

// "plugin:<service>|<operation>".
std::string bridge_name(std::string_view service, std::string_view operation);

// The parts of a bridge name; nothing when `name` is not of the form "plugin:<service>|<operation>"
// with both parts non-empty.
struct OperationName {
    std::string_view service;
    std::string_view operation;
};
std::optional<OperationName> parse_bridge_name(std::string_view name);

enum class PageKind { Local, Hosted };

// One grant: the operation (its bridge name) for pages of the given kind in windows or web views
// whose label matches one of the patterns ("*" stands for any run of characters).
struct Grant {
    std::string operation;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    PageKind origin = PageKind::Local;
    std::optional<Scope> scope;
};

struct PermissionSet {
    std::vector<Grant> grants;
    std::vector<std::string> denied;              // operations refused whatever grants them
    std::map<std::string, Scope> service_scopes;  // added to every call of that service

    // The grants that let a page of `kind` in window `window` and web view `webview` invoke
    // `operation` (a bridge name); empty when the call is refused.
    std::vector<const Grant*> matching(std::string_view operation, std::string_view window,
                                       std::string_view webview, PageKind kind) const;
    // The scopes a service checks the call against: the matching grants' and the service's own.
    std::vector<Scope> scopes_for(std::string_view service,
                                  const std::vector<const Grant*>& grants) const;
};

// The edition's set: every granted operation for local pages of the window "main"; the HTTP
// operations once per fetch scope, opening URLs within https and mailto links. The scopes' hosts
// allow "https://<host>/*" each.
PermissionSet edition_permissions(const std::vector<std::string>& fetch_scope_a,
                                  const std::vector<std::string>& fetch_scope_b);

// Whether `label` matches `pattern`, where "*" matches any run of characters.
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace fw
