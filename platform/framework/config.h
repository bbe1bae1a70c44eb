#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets.h"
#include "json.h"
#include "permissions.h"
#include "semver.h"

namespace fw {

// The scheme under which the framework serves its embedded pages: vara://localhost/index.html.
inline constexpr std::string_view APP_SCHEME = "vara";

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

// What a window loads first: a page the framework serves itself from the embedded assets, or an
// absolute external URL.
struct WindowUrl {
    enum class Kind { App, External };
    Kind kind = Kind::App;
    std::string value = "index.html";

    static WindowUrl app(std::string path) { return {Kind::App, std::move(path)}; }
    static WindowUrl external(std::string url) { return {Kind::External, std::move(url)}; }
    bool operator==(const WindowUrl&) const = default;
};

enum class Theme { Light, Dark };

// The label of the application's main window, and the label of a window entry that names none.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// One window entry of the application configuration. Defaults are the framework's.
struct WindowConfig {
    std::string label = std::string(MAIN_WINDOW_LABEL);
    bool create = true;
    WindowUrl url;
    std::string title = "Vara";
    double width = 800;
    double height = 600;
    std::optional<double> min_width, min_height, max_width, max_height;
    std::optional<double> x, y;
    bool center = false;
    bool drag_drop_enabled = true;
    std::optional<Rgba> background_color;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true, focusable = true;
    bool fullscreen = false, maximized = false;
    bool minimized = false;  // starts minimised; its page loads all the same
    bool transparent = false;
    bool always_on_top = false, always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool shadow = true;
    std::optional<Theme> theme;
    std::optional<bool> devtools;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    bool javascript_disabled = false;
    std::optional<std::string> user_agent, proxy_url, additional_browser_args;
    // Engine test aid: fake microphone and camera devices. Only test editions turn it on.
    bool mock_capture_devices = false;
};

struct SecurityConfig {
    std::optional<std::string> csp;  // none: nothing is added to pages
    bool freeze_prototype = false;
    enum class Pattern { Direct, Isolation };
    Pattern pattern = Pattern::Direct;
    bool with_global_api = false;  // no script library for the services in pages
    bool asset_protocol = false;   // no protocol serving local files
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string frontend_dist;
    std::vector<std::string> icons;
    // Settings sections by name (an object of objects).
    Json plugins = Json::object();
    SecurityConfig security;
    bool tray = false;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// An image handed to the windowing system: either raw RGBA pixels or an encoded PNG.
struct Icon {
    enum class Encoding { Rgba, Png };
    Encoding encoding = Encoding::Png;
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 0, height = 0;  // for Rgba
};

// Everything the application is built from: the edition record and what travels with it.
struct Context {
    AppConfig config;
    PackageInfo package_info;
    std::optional<Icon> default_window_icon;
    Assets assets;
    // Which framework operations pages may invoke; none without grants.
    PermissionSet permissions;
};

}  // namespace fw
