// Turns an edition file (editions/web/<name>.json) into C++: the edition's values as an
// `shell::EditionSource`, the placeholder page Brotli-compressed and the window icon as bytes.
// Structural mistakes (unknown keys, wrong types) stop the build here with a message naming the key;
// values whose meaning is checked when the record is built (the version, the window URL) pass through.
//
// usage: vara_edition_gen <edition.json> <project folder> <output.cpp>

#include <brotli/encode.h>

#include <algorithm>
#include <tuple>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {

struct GenError {
    std::string text;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw GenError{"cannot read " + path};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A C++ string literal for any bytes.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            default:
                if (c < 0x20 || c >= 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\%03o", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string byte_array(const std::string& name, const std::string& bytes) {
    std::string out = "const unsigned char " + name + "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) out += "\n    ";
        out += std::to_string(static_cast<unsigned char>(bytes[i])) + ",";
    }
    return out + "\n};\n";
}

// C++ that constructs the same JSON value, so nothing is parsed at run time.
std::string json_expr(const Json& v) {
    switch (v.type()) {
        case Json::value_t::object: {
            std::string out = "fw::Json::object({";
            for (auto it = v.begin(); it != v.end(); ++it)
                out += "{" + literal(it.key()) + ", " + json_expr(it.value()) + "},";
            return out + "})";
        }
        case Json::value_t::array: {
            std::string out = "fw::Json::array({";
            for (const auto& e : v) out += json_expr(e) + ",";
            return out + "})";
        }
        case Json::value_t::string: return "fw::Json(std::string(" + literal(v.get<std::string>()) + "))";
        case Json::value_t::boolean: return v.get<bool>() ? "fw::Json(true)" : "fw::Json(false)";
        case Json::value_t::number_integer: return "fw::Json(" + std::to_string(v.get<long long>()) + "LL)";
        case Json::value_t::number_unsigned:
            return "fw::Json(" + std::to_string(v.get<unsigned long long>()) + "ULL)";
        case Json::value_t::number_float: return "fw::Json(" + v.dump() + ")";
        default: return "fw::Json(nullptr)";
    }
}

const Json& need(const Json& obj, const std::string& key, Json::value_t type, const std::string& where) {
    if (!obj.contains(key)) throw GenError{where + ": missing key \"" + key + "\""};
    const Json& v = obj[key];
    const bool fits = v.type() == type ||
                      (type == Json::value_t::number_float && v.is_number()) ||
                      (type == Json::value_t::number_unsigned && v.is_number_integer() && v >= 0);
    if (!fits) throw GenError{where + "." + key + ": expected " + Json(type).type_name()};
    return v;
}

std::string need_string(const Json& obj, const std::string& key, const std::string& where) {
    return need(obj, key, Json::value_t::string, where).get<std::string>();
}

void expect_keys(const Json& obj, const std::vector<std::string>& allowed, const std::string& where) {
    if (!obj.is_object()) throw GenError{where + ": expected an object"};
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end())
            throw GenError{where + ": unknown key \"" + it.key() + "\""};
    }
}

enum class Kind { Bool, Number, String, OptNumber, OptString, OptBool };

// Window entry keys and the fields of fw::WindowConfig they fill.
const std::vector<std::tuple<std::string, std::string, Kind>> WINDOW_KEYS = {
    {"create", "create", Kind::Bool},
    {"title", "title", Kind::String},
    {"width", "width", Kind::Number},
    {"height", "height", Kind::Number},
    {"minWidth", "min_width", Kind::OptNumber},
    {"minHeight", "min_height", Kind::OptNumber},
    {"maxWidth", "max_width", Kind::OptNumber},
    {"maxHeight", "max_height", Kind::OptNumber},
    {"x", "x", Kind::OptNumber},
    {"y", "y", Kind::OptNumber},
    {"center", "center", Kind::Bool},
    {"dragDropEnabled", "drag_drop_enabled", Kind::Bool},
    {"resizable", "resizable", Kind::Bool},
    {"maximizable", "maximizable", Kind::Bool},
    {"minimizable", "minimizable", Kind::Bool},
    {"closable", "closable", Kind::Bool},
    {"decorations", "decorations", Kind::Bool},
    {"visible", "visible", Kind::Bool},
    {"focus", "focus", Kind::Bool},
    {"focusable", "focusable", Kind::Bool},
    {"fullscreen", "fullscreen", Kind::Bool},
    {"maximized", "maximized", Kind::Bool},
    {"transparent", "transparent", Kind::Bool},
    {"alwaysOnTop", "always_on_top", Kind::Bool},
    {"alwaysOnBottom", "always_on_bottom", Kind::Bool},
    {"visibleOnAllWorkspaces", "visible_on_all_workspaces", Kind::Bool},
    {"contentProtected", "content_protected", Kind::Bool},
    {"skipTaskbar", "skip_taskbar", Kind::Bool},
    {"shadow", "shadow", Kind::Bool},
    {"devtools", "devtools", Kind::OptBool},
    {"incognito", "incognito", Kind::Bool},
    {"zoomHotkeysEnabled", "zoom_hotkeys_enabled", Kind::Bool},
    {"javascriptDisabled", "javascript_disabled", Kind::Bool},
    {"userAgent", "user_agent", Kind::OptString},
    {"proxyUrl", "proxy_url", Kind::OptString},
    {"additionalBrowserArgs", "additional_browser_args", Kind::OptString},
    {"mockCaptureDevices", "mock_capture_devices", Kind::Bool},
};

std::string window_code(const Json& w, const std::string& where) {
    std::vector<std::string> allowed = {"label", "url", "backgroundColor", "theme"};
    for (const auto& [key, field, kind] : WINDOW_KEYS) allowed.push_back(key);
    expect_keys(w, allowed, where);

    std::string out = "    {\n        EditionWindow w;\n";
    if (w.contains("label")) out += "        w.config.label = " + literal(need_string(w, "label", where)) + ";\n";
    if (w.contains("url")) out += "        w.url = " + literal(need_string(w, "url", where)) + ";\n";
    for (const auto& [key, field, kind] : WINDOW_KEYS) {
        if (!w.contains(key)) continue;
        const std::string lhs = "        w.config." + field + " = ";
        switch (kind) {
            case Kind::Bool:
            case Kind::OptBool:
                out += lhs + (need(w, key, Json::value_t::boolean, where).get<bool>() ? "true" : "false") + ";\n";
                break;
            case Kind::Number:
            case Kind::OptNumber:
                out += lhs + need(w, key, Json::value_t::number_float, where).dump() + ";\n";
                break;
            case Kind::String:
            case Kind::OptString:
                out += lhs + literal(need_string(w, key, where)) + ";\n";
                break;
        }
    }
    if (w.contains("backgroundColor")) {
        const Json& c = w["backgroundColor"];
        if (!c.is_array() || c.size() != 4)
            throw GenError{where + ".backgroundColor: expected [red, green, blue, alpha]"};
        std::string parts;
        for (const Json& v : c) {
            if (!v.is_number_unsigned() || v.get<unsigned>() > 255)
                throw GenError{where + ".backgroundColor: each part is a number from 0 to 255"};
            parts += std::to_string(v.get<unsigned>()) + ",";
        }
        out += "        w.config.background_color = fw::Rgba{" + parts.substr(0, parts.size() - 1) + "};\n";
    }
    if (w.contains("theme")) {
        const std::string theme = need_string(w, "theme", where);
        if (theme != "Light" && theme != "Dark") throw GenError{where + ".theme: \"Light\" or \"Dark\""};
        out += "        w.config.theme = fw::Theme::" + theme + ";\n";
    }
    return out + "        e.windows.push_back(std::move(w));\n    }\n";
}

std::string brotli(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_TEXT, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw GenError{"brotli compression failed"};
    out.resize(size);
    return out;
}

std::string generate(const std::string& edition_path, const std::string& project) {
    const Json e = Json::parse(read_file(edition_path), nullptr, false);
    if (e.is_discarded()) throw GenError{"not valid JSON"};
    expect_keys(e, {"productName", "version", "identifier", "app", "build", "bundle", "plugins", "permissions"},
                "edition");

    const Json& app = need(e, "app", Json::value_t::object, "edition");
    expect_keys(app, {"windows", "security"}, "app");
    const Json& windows = need(app, "windows", Json::value_t::array, "app");
    const Json& security = need(app, "security", Json::value_t::object, "app");
    expect_keys(security, {"csp", "freezePrototype", "pattern", "withGlobalApi", "assetProtocol"}, "app.security");
    if (!security.value("csp", Json()).is_null() || security.value("freezePrototype", false) ||
        security.value("pattern", "direct") != "direct" || security.value("withGlobalApi", false) ||
        security.value("assetProtocol", false))
        throw GenError{"app.security: this shell adds no policy, freezing, isolation, global API or asset protocol"};

    const Json& build = need(e, "build", Json::value_t::object, "edition");
    expect_keys(build, {"frontendDist"}, "build");
    const std::string frontend = need_string(build, "frontendDist", "build");

    const Json& bundle = need(e, "bundle", Json::value_t::object, "edition");
    // The packaging keys after "packageName" are read by the build's packaging step alone.
    expect_keys(
        bundle,
        {"icon", "publisher", "shortDescription", "packageName", "maintainer", "homepage",
         "longDescription", "keywords", "categories", "copyright", "license", "releaseDate"},
        "bundle");
    const Json& icons = need(bundle, "icon", Json::value_t::array, "bundle");

    const Json& plugins = need(e, "plugins", Json::value_t::object, "edition");
    for (auto it = plugins.begin(); it != plugins.end(); ++it) {
        if (!it.value().is_object()) throw GenError{"plugins." + it.key() + ": expected an object"};
    }

    // The hosts that local pages may fetch from, in two scopes; an edition without them fetches nowhere.
    std::string fetch_scopes;
    if (e.contains("permissions")) {
        const Json& permissions = need(e, "permissions", Json::value_t::object, "edition");
        expect_keys(permissions, {"fetchScopeA", "fetchScopeB"}, "permissions");
        for (const char* key : {"fetchScopeA", "fetchScopeB"}) {
            std::string hosts;
            if (permissions.contains(key)) {
                for (const Json& host : need(permissions, key, Json::value_t::array, "permissions")) {
                    if (!host.is_string() || host.get<std::string>().empty())
                        throw GenError{std::string("permissions.") + key + ": expected host names"};
                    hosts += literal(host.get<std::string>()) + ", ";
                }
            }
            fetch_scopes += std::string("    e.") + (key == std::string("fetchScopeA") ? "fetch_scope_a" : "fetch_scope_b") +
                            " = {" + hosts + "};\n";
        }
    }

    // The front-end folder is named relative to src/, where the shell's base configuration lives;
    // icon paths are relative to the project folder.
    const std::string page = read_file(project + "/src/" + frontend + "/index.html");
    std::string icon_png;
    std::string icon_list;
    for (const Json& icon : icons) {
        if (!icon.is_string()) throw GenError{"bundle.icon: expected strings"};
        const std::string path = icon.get<std::string>();
        icon_list += literal(path) + ", ";
        if (icon_png.empty() && path.ends_with(".png")) icon_png = read_file(project + "/" + path);
    }
    if (icon_png.empty()) throw GenError{"bundle.icon: no .png icon for the default window icon"};

    std::string out;
    out += "// Generated from " + edition_path + " by vara_edition_gen. Do not edit.\n";
    out += "#include \"lib/edition.h\"\n\nnamespace shell {\nnamespace {\n\n";
    out += byte_array("INDEX_HTML", brotli(page));
    out += "const fw::AssetEntry ASSETS[] = {{\"/index.html\", {INDEX_HTML, sizeof INDEX_HTML}}};\n\n";
    out += byte_array("ICON_PNG", icon_png);
    out += "\n}  // namespace\n\nEditionSource edition_source() {\n    EditionSource e;\n";
    out += "    e.product_name = " + literal(need_string(e, "productName", "edition")) + ";\n";
    out += "    e.version = " + literal(need_string(e, "version", "edition")) + ";\n";
    out += "    e.identifier = " + literal(need_string(e, "identifier", "edition")) + ";\n";
    for (std::size_t i = 0; i < windows.size(); ++i)
        out += window_code(windows[i], "app.windows[" + std::to_string(i) + "]");
    out += "    e.frontend_dist = " + literal(frontend) + ";\n";
    out += "    e.icons = {" + icon_list + "};\n";
    out += "    e.plugins = " + json_expr(plugins) + ";\n";
    out += fetch_scopes;
    out += "    e.authors = " + literal(need_string(bundle, "publisher", "bundle")) + ";\n";
    out += "    e.description = " + literal(need_string(bundle, "shortDescription", "bundle")) + ";\n";
    out += "    e.package_name = " + literal(need_string(bundle, "packageName", "bundle")) + ";\n";
    out += "    e.assets = fw::Assets(ASSETS);\n";
    out += "    e.icon_png = std::span<const std::uint8_t>(ICON_PNG, sizeof ICON_PNG);\n";
    out += "    return e;\n}\n\n}  // namespace shell\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: vara_edition_gen <edition.json> <project folder> <output.cpp>\n";
        return 2;
    }
    try {
        const std::string code = generate(argv[1], argv[2]);
        std::ofstream(argv[3], std::ios::binary) << code;
    } catch (const GenError& e) {
        std::cerr << argv[1] << ": " << e.text << "\n";
        return 1;
    }
    return 0;
}
