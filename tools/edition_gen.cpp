// Reads an edition file (editions/web/<name>.json) once, at configure time, and refuses it naming
// the file, the line and the field of the first mistake; from a file it accepts it writes what the
// rest of the build reads instead of the JSON:
//   --record FILE   C++: the edition's values as a `shell::EditionSource`, the placeholder page
//                   Brotli-compressed and the window icon as bytes
//   --values FILE   CMake: set() of the values the program's name, the package and its files take
//   --env FILE      shell: the values scripts/run needs (program, identifier, hosts to stand in
//   for)
// Without --package only what the program's record needs is checked (the structure, the keys, the
// types): test editions made to fail at start-up get that far. With --package every field that the
// package and the update service rely on is checked too; --among FOLDER also refuses an identifier,
// a program, package name or link scheme that another edition of FOLDER has.
//
// usage: vara_edition_gen [--package] [--among FOLDER] <edition.json> <project folder>
//                         [--record FILE] [--values FILE] [--env FILE]

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// A mistake in the edition: the field's path ("bundle.maintainer", "app.windows.0.url"; empty for
// the file as a whole) and what is wrong with it.
struct GenError {
    std::string field;
    std::string text;
};

std::string join(const std::string& where, const std::string& key) {
    return where.empty() ? key : where + "." + key;
}

std::string read_file(const std::string& path, const std::string& field = "") {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw GenError{field, "cannot read " + path};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes `text` to `path` unless the file holds it already, so that a configure step that changes
// nothing rebuilds nothing.
void write_if_changed(const std::string& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        if (in) s << in.rdbuf();
        if (in && s.str() == text) return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw GenError{"", "cannot write " + path};
}

// The line of every value of a JSON text that nlohmann has accepted, by field path: a missing key
// is reported at the line of the object that lacks it.
class Lines {
  public:
    explicit Lines(const std::string& text) : m_text(text) { value(""); }

    int of(std::string field) const {
        for (;;) {
            if (auto it = m_lines.find(field); it != m_lines.end()) return it->second;
            const auto dot = field.rfind('.');
            if (dot == std::string::npos) return field.empty() ? 1 : of("");
            field.resize(dot);
        }
    }

  private:
    void skip_space() {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
            if (m_text[m_pos] == '\n') ++m_line;
            ++m_pos;
        }
    }
    std::string string() {
        std::string out;
        for (++m_pos; m_pos < m_text.size() && m_text[m_pos] != '"'; ++m_pos) {
            if (m_text[m_pos] == '\\') ++m_pos;
            out += m_text[m_pos];
        }
        ++m_pos;
        return out;
    }
    void value(const std::string& path) {
        skip_space();
        m_lines.emplace(path, m_line);
        if (m_pos >= m_text.size()) return;
        const char c = m_text[m_pos];
        if (c == '{' || c == '[') {
            ++m_pos;
            for (std::size_t index = 0;; ++index) {
                skip_space();
                if (m_text[m_pos] == '}' || m_text[m_pos] == ']') break;
                std::string key = std::to_string(index);
                if (c == '{') {
                    key = string();
                    skip_space();
                    ++m_pos;  // ':'
                }
                value(join(path, key));
                skip_space();
                if (m_text[m_pos] == ',') ++m_pos;
            }
            ++m_pos;
        } else if (c == '"') {
            string();
        } else {
            while (m_pos < m_text.size() && !std::strchr(",}] \t\r\n", m_text[m_pos])) ++m_pos;
        }
    }

    const std::string& m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
    std::map<std::string, int> m_lines;
};

// Edit distance of two keys, letter case aside: "homePage" is next to "homepage".
std::size_t distance(const std::string& a, const std::string& b) {
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// A C++ string literal for any bytes.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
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
        case Json::value_t::string:
            return "fw::Json(std::string(" + literal(v.get<std::string>()) + "))";
        case Json::value_t::boolean:
            return v.get<bool>() ? "fw::Json(true)" : "fw::Json(false)";
        case Json::value_t::number_integer:
            return "fw::Json(" + std::to_string(v.get<long long>()) + "LL)";
        case Json::value_t::number_unsigned:
            return "fw::Json(" + std::to_string(v.get<unsigned long long>()) + "ULL)";
        case Json::value_t::number_float:
            return "fw::Json(" + v.dump() + ")";
        default:
            return "fw::Json(nullptr)";
    }
}

const Json& need(const Json& obj, const std::string& key, Json::value_t type,
                 const std::string& where) {
    const std::string field = join(where, key);
    const bool item = obj.is_array();
    if (item ? std::stoul(key) >= obj.size() : !obj.contains(key)) throw GenError{field, "missing"};
    const Json& v = item ? obj[std::stoul(key)] : obj[key];
    const bool fits = v.type() == type || (type == Json::value_t::number_float && v.is_number()) ||
                      (type == Json::value_t::number_unsigned && v.is_number_integer() && v >= 0);
    if (!fits)
        throw GenError{
            field, std::string("expected ") + Json(type).type_name() + ", found " + v.type_name()};
    return v;
}

std::string need_string(const Json& obj, const std::string& key, const std::string& where) {
    return need(obj, key, Json::value_t::string, where).get<std::string>();
}

void expect_keys(const Json& obj, const std::vector<std::string>& allowed,
                 const std::string& where) {
    if (!obj.is_object()) throw GenError{where, "expected an object"};
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (std::find(allowed.begin(), allowed.end(), it.key()) != allowed.end()) continue;
        const auto nearest =
            std::min_element(allowed.begin(), allowed.end(), [&](const auto& a, const auto& b) {
                return distance(it.key(), a) < distance(it.key(), b);
            });
        throw GenError{join(where, it.key()), "unknown key (did you mean \"" + *nearest + "\"?)"};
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
    if (w.contains("label"))
        out += "        w.config.label = " + literal(need_string(w, "label", where)) + ";\n";
    if (w.contains("url"))
        out += "        w.url = " + literal(need_string(w, "url", where)) + ";\n";
    for (const auto& [key, field, kind] : WINDOW_KEYS) {
        if (!w.contains(key)) continue;
        const std::string lhs = "        w.config." + field + " = ";
        switch (kind) {
            case Kind::Bool:
            case Kind::OptBool:
                out +=
                    lhs +
                    (need(w, key, Json::value_t::boolean, where).get<bool>() ? "true" : "false") +
                    ";\n";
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
            throw GenError{join(where, "backgroundColor"), "expected [red, green, blue, alpha]"};
        std::string parts;
        for (const Json& v : c) {
            if (!v.is_number_unsigned() || v.get<unsigned>() > 255)
                throw GenError{join(where, "backgroundColor"),
                               "each part is a number from 0 to 255"};
            parts += std::to_string(v.get<unsigned>()) + ",";
        }
        out += "        w.config.background_color = fw::Rgba{" + parts.substr(0, parts.size() - 1) +
               "};\n";
    }
    if (w.contains("theme")) {
        const std::string theme = need_string(w, "theme", where);
        if (theme != "Light" && theme != "Dark")
            throw GenError{join(where, "theme"), "\"Light\" or \"Dark\""};
        out += "        w.config.theme = fw::Theme::" + theme + ";\n";
    }
    return out + "        e.windows.push_back(std::move(w));\n    }\n";
}

std::string brotli(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_TEXT,
                               data.size(), reinterpret_cast<const std::uint8_t*>(data.data()),
                               &size, reinterpret_cast<std::uint8_t*>(out.data())))
        throw GenError{"", "brotli compression failed"};
    out.resize(size);
    return out;
}

bool matches(const std::string& text, const char* pattern) {
    return std::regex_match(text, std::regex(pattern));
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The host of an https URL in lower case, without user or port; none for anything else.
std::optional<std::string> https_host(const std::string& url) {
    constexpr std::string_view SCHEME = "https://";
    if (url.size() <= SCHEME.size() || lower(url.substr(0, SCHEME.size())) != SCHEME)
        return std::nullopt;
    std::string host =
        url.substr(SCHEME.size(), url.find_first_of("/?#", SCHEME.size()) - SCHEME.size());
    if (const auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    if (const auto colon = host.find(':'); colon != std::string::npos) host.resize(colon);
    if (host.empty()) return std::nullopt;
    return lower(host);
}

std::string require_https(const std::string& url, const std::string& field) {
    const std::optional<std::string> host = https_host(url);
    if (!host) throw GenError{field, "\"" + url + "\" is not an https URL"};
    return *host;
}

std::optional<std::string> base64_decode(const std::string& text) {
    static const std::string ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '=') --end;
    if (text.size() % 4 != 0 || text.size() - end > 2) return std::nullopt;
    for (std::size_t i = 0; i < end; ++i) {
        const auto index = ALPHABET.find(text[i]);
        if (index == std::string::npos) return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(index);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

// A Minisign public key file: an untrusted comment line, then the key line (base64 of the
// algorithm "Ed", an 8-byte key id and a 32-byte Ed25519 key).
void require_minisign_key(const std::string& value, const std::string& field) {
    const std::optional<std::string> decoded = base64_decode(value);
    if (!decoded) throw GenError{field, "not base64 text"};
    std::smatch match;
    if (!std::regex_match(*decoded, match, std::regex("untrusted comment: [^\n]*\n([^\n]*)\n?")))
        throw GenError{
            field, "not a Minisign public key (expected an untrusted comment line and a key line)"};
    const std::string key = match[1];
    if (key.size() != 56 || !matches(key, "RW[Q-T][A-Za-z0-9+/]+"))
        throw GenError{field, "not a Minisign public key (the key line is not an Ed25519 key)"};
}

// The width and height of a PNG image, from its header.
std::optional<std::pair<unsigned, unsigned>> png_size(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    const auto number = [&](std::size_t at) {
        unsigned value = 0;
        for (std::size_t i = at; i < at + 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return std::pair{number(16), number(20)};
}

constexpr const char* PROGRAM_PATTERN = "[a-z0-9][a-z0-9._+-]*";

// The program's name: `programName`, or else the product name in lower case with its spaces as
// '-' ("Acme Notes" is acme-notes), when that is a program name.
std::optional<std::string> program_name(const Json& e) {
    if (e.contains("programName"))
        return e["programName"].is_string() ? std::optional(e["programName"].get<std::string>())
                                            : std::nullopt;
    if (!e.contains("productName") || !e["productName"].is_string()) return std::nullopt;
    std::string name = lower(e["productName"].get<std::string>());
    std::replace(name.begin(), name.end(), ' ', '-');
    if (!matches(name, PROGRAM_PATTERN)) return std::nullopt;
    return name;
}

// The hosts that are the edition's own: the app's host and, for an app host app.DOMAIN, DOMAIN
// and www.DOMAIN.
std::vector<std::string> own_hosts(const std::string& app_host) {
    std::vector<std::string> hosts{app_host};
    if (app_host.starts_with("app.") && app_host.find('.', 4) != std::string::npos) {
        hosts.push_back(app_host.substr(4));
        hosts.push_back("www." + app_host.substr(4));
    }
    return hosts;
}

struct Package {
    std::string program;
    std::string deb_version;  // the package's Debian version
    std::string app_host;
    std::vector<std::string> stand_in_hosts;  // the edition's own hosts and its feed's
    std::string icon;                         // the first .png, absolute
    std::vector<std::string> icon_files;      // every icon that exists, absolute
};

const Json* find(const Json& e, std::initializer_list<const char*> path) {
    const Json* v = &e;
    for (const char* key : path) {
        if (!v->is_object() || !v->contains(key)) return nullptr;
        v = &(*v)[key];
    }
    return v;
}

std::string need_text(const Json& obj, const std::string& key, const std::string& where) {
    std::string text = need_string(obj, key, where);
    if (text.empty()) throw GenError{join(where, key), "empty"};
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20; }))
        throw GenError{join(where, key), "holds a line break or another control character"};
    return text;
}

void need_texts(const Json& obj, const std::string& key, const std::string& where) {
    const Json& list = need(obj, key, Json::value_t::array, where);
    if (list.empty()) throw GenError{join(where, key), "empty"};
    for (std::size_t i = 0; i < list.size(); ++i)
        need_text(list, std::to_string(i), join(where, key));
}

// Every field that the program's name, the package and the update service rely on, in the form each
// must have.
Package check_package(const Json& e, const std::string& project) {
    Package p;
    need_text(e, "productName", "");
    const std::string version = need_string(e, "version", "");
    if (!matches(version,
                 "(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\\+[0-9A-"
                 "Za-z.-]+)?"))
        throw GenError{"version",
                       "\"" + version + "\" is not a semantic version (major.minor.patch)"};
    // The package's version is the Debian one: X.Y.Z-PRE as X.Y.Z~PRE, which dpkg orders before
    // X.Y.Z as semantic versions do (platform/updater/deb_version.h, which the updater checks
    // packages with). Debian would order by a build part, which semantic versions ignore, and
    // reads a hyphen as the start of a revision.
    if (version.find('+') != std::string::npos)
        throw GenError{"version", "\"" + version +
                                      "\" has a build part, which Debian orders by while semantic "
                                      "versions ignore it: leave it out"};
    static const char* const IDENTIFIER = "(0|[1-9][0-9]*|[0-9]*[A-Za-z][0-9A-Za-z]*)";
    if (!matches(version, ("[0-9]+\\.[0-9]+\\.[0-9]+(-" + std::string(IDENTIFIER) + "(\\." +
                           IDENTIFIER + ")*)?")
                              .c_str()))
        throw GenError{"version",
                       "\"" + version +
                           "\" has a pre-release that is no list of words and numbers (without "
                           "leading zeros) between dots, as in 1.0.3-beta.1"};
    p.deb_version = version;
    if (const std::size_t hyphen = version.find('-'); hyphen != std::string::npos)
        p.deb_version[hyphen] = '~';
    const std::string identifier = need_string(e, "identifier", "");
    if (!matches(identifier, "[A-Za-z][A-Za-z0-9-]*(\\.[A-Za-z][A-Za-z0-9-]*)+"))
        throw GenError{"identifier", "\"" + identifier + "\" is not a reverse-domain identifier"};

    if (e.contains("programName")) {
        const std::string program = need_string(e, "programName", "");
        if (!matches(program, PROGRAM_PATTERN))
            throw GenError{"programName",
                           "\"" + program +
                               "\" cannot be a program name (lower-case letters, digits, '.', '_', "
                               "'+' and '-', starting with a letter or digit)"};
    } else if (!program_name(e)) {
        throw GenError{"productName",
                       "\"" + e["productName"].get<std::string>() +
                           "\" gives no program name (its lower case, spaces as '-'): give one "
                           "as programName"};
    }
    p.program = *program_name(e);

    const Json& windows = e["app"]["windows"];
    if (!windows.empty() && windows[0].contains("url")) {
        p.app_host = require_https(windows[0]["url"].get<std::string>(), "app.windows.0.url");
        p.stand_in_hosts = own_hosts(p.app_host);
    }

    const Json& bundle = e["bundle"];
    const std::string package = need_string(bundle, "packageName", "bundle");
    if (!matches(package, "[a-z0-9][a-z0-9+.-]+"))
        throw GenError{"bundle.packageName",
                       "\"" + package +
                           "\" is not a Debian package name (lower-case letters, digits, "
                           "'+', '-' and '.')"};
    for (const char* key :
         {"publisher", "shortDescription", "maintainer", "homepage", "copyright", "releaseDate"})
        need_text(bundle, key, "bundle");
    const std::string maintainer = bundle["maintainer"].get<std::string>();
    if (!matches(maintainer, "[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>"))
        throw GenError{"bundle.maintainer",
                       "\"" + maintainer + "\" is not \"Name <mail>\" (Debian needs the address)"};
    const std::string date = bundle["releaseDate"].get<std::string>();
    if (!matches(date, "[0-9]{4}-[0-1][0-9]-[0-3][0-9]"))
        throw GenError{"bundle.releaseDate", "\"" + date + "\" is not a date (YYYY-MM-DD)"};
    const Json& license = need(bundle, "license", Json::value_t::object, "bundle");
    need_text(license, "name", "bundle.license");
    need_string(license, "text", "bundle.license");
    for (const char* key : {"icon", "longDescription", "keywords", "categories"})
        need_texts(bundle, key, "bundle");

    const Json& icons = bundle["icon"];
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const std::string path = project + "/" + icons[i].get<std::string>();
        if (!fs::exists(path)) continue;
        p.icon_files.push_back(path);
        if (!path.ends_with(".png")) continue;
        // The package installs it into square icon folders up to 512x512: a smaller or oblong
        // image would be upscaled or distorted there.
        const std::string field = "bundle.icon." + std::to_string(i);
        const auto size = png_size(read_file(path, field));
        if (!size) throw GenError{field, icons[i].get<std::string>() + " is not a PNG image"};
        const auto [width, height] = *size;
        const std::string dimensions = std::to_string(width) + "x" + std::to_string(height);
        if (width != height)
            throw GenError{field,
                           icons[i].get<std::string>() + " is " + dimensions + ": not square"};
        if (width < 512)
            throw GenError{field, icons[i].get<std::string>() + " is " + dimensions +
                                      ": smaller than 512x512"};
        if (p.icon.empty()) p.icon = path;
    }
    if (p.icon.empty()) throw GenError{"bundle.icon", "no existing .png icon"};

    const Json* desktop_web = find(e, {"plugins", "desktop-web"});
    if (desktop_web && desktop_web->contains("firstRun")) {
        const std::string first_run = need_text(*desktop_web, "firstRun", "plugins.desktop-web");
        const std::string host = require_https(first_run, "plugins.desktop-web.firstRun");
        if (std::find(p.stand_in_hosts.begin(), p.stand_in_hosts.end(), host) ==
            p.stand_in_hosts.end()) {
            std::string own;
            for (const std::string& h : p.stand_in_hosts) own += (own.empty() ? "" : ", ") + h;
            throw GenError{"plugins.desktop-web.firstRun",
                           "\"" + first_run + "\" is not on one of the edition's hosts (" +
                               (own.empty() ? "none: the main window has no url" : own) + ")"};
        }
    }
    if (desktop_web && desktop_web->contains("urlScheme")) {
        const std::string scheme = need_string(*desktop_web, "urlScheme", "plugins.desktop-web");
        // The shell opens no links of a scheme that is not lower case or that the web itself uses.
        if (!matches(scheme, "[a-z][a-z0-9+.-]*") ||
            matches(scheme, "http|https|file|mailto|about|data|blob|javascript|ws|wss"))
            throw GenError{"plugins.desktop-web.urlScheme",
                           "\"" + scheme + "\" is not a lower-case scheme of the edition's own"};
    }
    if (const Json* updater = find(e, {"plugins", "updater"})) {
        // A feed's host gets a stand-in in the sandbox as the app's hosts do.
        const auto feed = [&](const Json& list, const std::string& key, const std::string& where) {
            const std::string host =
                require_https(need_string(list, key, where), where + "." + key);
            if (std::find(p.stand_in_hosts.begin(), p.stand_in_hosts.end(), host) ==
                p.stand_in_hosts.end())
                p.stand_in_hosts.push_back(host);
        };
        const Json& endpoints =
            need(*updater, "endpoints", Json::value_t::array, "plugins.updater");
        if (endpoints.empty()) throw GenError{"plugins.updater.endpoints", "empty"};
        for (std::size_t i = 0; i < endpoints.size(); ++i)
            feed(endpoints, std::to_string(i), "plugins.updater.endpoints");
        require_minisign_key(need_string(*updater, "pubkey", "plugins.updater"),
                             "plugins.updater.pubkey");
        // Each channel's feed is fetched as the endpoints are; the maker's repository is written
        // into apt's sources, so it is an https URL too.
        if (const Json* channels = find(e, {"plugins", "updater", "channels"}))
            for (const auto& channel : channels->items())
                feed(*channels, channel.key(), "plugins.updater.channels");
        if (const Json* apt = find(e, {"plugins", "updater", "apt"})) {
            require_https(need_string(*apt, "url", "plugins.updater.apt"),
                          "plugins.updater.apt.url");
            need_string(*apt, "keyring", "plugins.updater.apt");
        }
    }
    return p;
}

std::optional<std::string> text_at(const Json& j, std::initializer_list<const char*> keys) {
    const Json* v = find(j, keys);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// Refuses a name that another edition of `folder` has: two editions installed side by side would
// share a profile, replace each other's program or package, or fight over a link scheme.
void check_among(const Json& e, const std::string& path, const std::string& folder,
                 const std::string& project) {
    struct Name {
        std::string field;
        const char* noun;
        std::optional<std::string> (*of)(const Json&);
        const char* why;
    };
    static const Name NAMES[] = {
        {"identifier", "identifier", [](const Json& j) { return text_at(j, {"identifier"}); },
         "the profile folders, the desktop entry and the window class would be shared"},
        {"programName", "program name", [](const Json& j) { return program_name(j); },
         "both would install the same program"},
        {"bundle.packageName", "package name",
         [](const Json& j) {
             return text_at(j, {"bundle", "packageName"});
         },
         "the two packages would replace each other"},
        {"plugins.desktop-web.urlScheme", "link scheme",
         [](const Json& j) {
             auto scheme = text_at(j, {"plugins", "desktop-web", "urlScheme"});
             return scheme ? std::optional(lower(*scheme)) : std::nullopt;
         },
         "both would claim its links"},
    };
    std::vector<fs::path> others;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".json" && !fs::equivalent(entry.path(), path))
            others.push_back(entry.path());
    std::sort(others.begin(), others.end());
    for (const fs::path& other : others) {
        const Json o = Json::parse(read_file(other.string()), nullptr, false);
        if (!o.is_object()) continue;
        const std::string name = fs::relative(other, project).string();
        for (const Name& n : NAMES) {
            const auto mine = n.of(e);
            if (mine && mine == n.of(o)) {
                const std::string field = n.field == "programName" && !e.contains("programName")
                                              ? "productName"
                                              : n.field;
                throw GenError{field, "\"" + *mine + "\" is also the " + n.noun + " of " + name +
                                          ": " + n.why};
            }
        }
    }
}

// `value` as a quoted CMake argument.
std::string cmake_quote(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"' || c == '$' || c == ';') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string cmake_list(const Json& list) {
    std::string out = "\"";
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string item = cmake_quote(list[i].get<std::string>());
        out += (i ? ";" : "") + item.substr(1, item.size() - 2);
    }
    return out + "\"";
}

std::string shell_quote(const std::string& value) {
    std::string out = "'";
    for (char c : value) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Options {
    bool package = false;
    std::string among, edition, project, record, values, env;
};

std::string record_code(const Json& e, const Options& options) {
    const Json& app = need(e, "app", Json::value_t::object, "");
    expect_keys(app, {"windows", "security"}, "app");
    const Json& windows = need(app, "windows", Json::value_t::array, "app");
    const Json& security = need(app, "security", Json::value_t::object, "app");
    expect_keys(security, {"csp", "freezePrototype", "pattern", "withGlobalApi", "assetProtocol"},
                "app.security");
    if (!security.value("csp", Json()).is_null() || security.value("freezePrototype", false) ||
        security.value("pattern", "direct") != "direct" || security.value("withGlobalApi", false) ||
        security.value("assetProtocol", false))
        throw GenError{
            "app.security",
            "this shell adds no policy, freezing, isolation, global API or asset protocol"};

    const Json& build = need(e, "build", Json::value_t::object, "");
    expect_keys(build, {"frontendDist"}, "build");
    const std::string frontend = need_string(build, "frontendDist", "build");

    const Json& bundle = need(e, "bundle", Json::value_t::object, "");
    // The packaging keys after "packageName" are read by the build's packaging step alone.
    expect_keys(
        bundle,
        {"icon", "publisher", "shortDescription", "packageName", "maintainer", "homepage",
         "longDescription", "keywords", "categories", "copyright", "license", "releaseDate"},
        "bundle");
    if (bundle.contains("license"))
        expect_keys(bundle["license"], {"name", "text"}, "bundle.license");
    const Json& icons = need(bundle, "icon", Json::value_t::array, "bundle");

    const Json& plugins = need(e, "plugins", Json::value_t::object, "");
    expect_keys(plugins, {"desktop-web", "updater"}, "plugins");
    if (plugins.contains("desktop-web"))
        expect_keys(plugins["desktop-web"], {"firstRun", "urlScheme"}, "plugins.desktop-web");
    if (plugins.contains("updater")) {
        expect_keys(plugins["updater"], {"endpoints", "pubkey", "windows", "channels", "apt"},
                    "plugins.updater");
        if (plugins["updater"].contains("channels")) {
            const Json& channels =
                need(plugins["updater"], "channels", Json::value_t::object, "plugins.updater");
            expect_keys(channels, {"stable", "beta"}, "plugins.updater.channels");
        }
        if (plugins["updater"].contains("apt"))
            expect_keys(need(plugins["updater"], "apt", Json::value_t::object, "plugins.updater"),
                        {"url", "keyring"}, "plugins.updater.apt");
        if (plugins["updater"].contains("windows")) {
            expect_keys(plugins["updater"]["windows"], {"installMode"}, "plugins.updater.windows");
            const std::string mode = need_string(plugins["updater"]["windows"], "installMode",
                                                 "plugins.updater.windows");
            if (mode != "passive" && mode != "quiet" && mode != "basicUi")
                throw GenError{"plugins.updater.windows.installMode",
                               "\"passive\", \"quiet\" or \"basicUi\""};
        }
    }

    // The hosts that local pages may fetch from, in two scopes; an edition without them fetches
    // nowhere.
    std::string fetch_scopes;
    if (e.contains("permissions")) {
        const Json& permissions = need(e, "permissions", Json::value_t::object, "");
        expect_keys(permissions, {"fetchScopeA", "fetchScopeB"}, "permissions");
        for (const char* key : {"fetchScopeA", "fetchScopeB"}) {
            std::string hosts;
            if (permissions.contains(key)) {
                for (const Json& host :
                     need(permissions, key, Json::value_t::array, "permissions")) {
                    if (!host.is_string() || host.get<std::string>().empty())
                        throw GenError{std::string("permissions.") + key, "expected host names"};
                    hosts += literal(host.get<std::string>()) + ", ";
                }
            }
            fetch_scopes +=
                std::string("    e.") +
                (key == std::string("fetchScopeA") ? "fetch_scope_a" : "fetch_scope_b") + " = {" +
                hosts + "};\n";
        }
    }

    // The front-end folder is named relative to src/, where the shell's base configuration lives;
    // icon paths are relative to the project folder.
    const std::string page =
        read_file(options.project + "/src/" + frontend + "/index.html", "build.frontendDist");
    std::string icon_png;
    std::string icon_list;
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const std::string path = need_string(icons, std::to_string(i), "bundle.icon");
        icon_list += literal(path) + ", ";
        if (icon_png.empty() && path.ends_with(".png"))
            icon_png = read_file(options.project + "/" + path, "bundle.icon." + std::to_string(i));
    }
    if (icon_png.empty()) throw GenError{"bundle.icon", "no existing .png icon"};

    std::string out;
    out += "// Generated from " + options.edition + " by vara_edition_gen. Do not edit.\n";
    out += "#include \"lib/edition.h\"\n\nnamespace shell {\nnamespace {\n\n";
    out += byte_array("INDEX_HTML", brotli(page));
    out +=
        "const fw::AssetEntry ASSETS[] = {{\"/index.html\", {INDEX_HTML, sizeof INDEX_HTML}}};\n\n";
    out += byte_array("ICON_PNG", icon_png);
    out += "\n}  // namespace\n\nEditionSource edition_source() {\n    EditionSource e;\n";
    out += "    e.product_name = " + literal(need_string(e, "productName", "")) + ";\n";
    out += "    e.version = " + literal(need_string(e, "version", "")) + ";\n";
    out += "    e.identifier = " + literal(need_string(e, "identifier", "")) + ";\n";
    for (std::size_t i = 0; i < windows.size(); ++i)
        out += window_code(windows[i], "app.windows." + std::to_string(i));
    out += "    e.frontend_dist = " + literal(frontend) + ";\n";
    out += "    e.icons = {" + icon_list + "};\n";
    out += "    e.plugins = " + json_expr(plugins) + ";\n";
    out += fetch_scopes;
    out += "    e.authors = " + literal(need_string(bundle, "publisher", "bundle")) + ";\n";
    out +=
        "    e.description = " + literal(need_string(bundle, "shortDescription", "bundle")) + ";\n";
    out += "    e.package_name = " + literal(need_string(bundle, "packageName", "bundle")) + ";\n";
    out += "    e.assets = fw::Assets(ASSETS);\n";
    out += "    e.icon_png = std::span<const std::uint8_t>(ICON_PNG, sizeof ICON_PNG);\n";
    out += "    return e;\n}\n\n}  // namespace shell\n";
    return out;
}

// What the build's packaging step and scripts/run take from the edition.
std::string values_code(const Json& e, const Package& p) {
    const Json& bundle = e["bundle"];
    const auto text = [](const Json* v) { return v ? v->get<std::string>() : std::string(); };
    const std::vector<std::pair<std::string, std::string>> values = {
        {"PROGRAM", cmake_quote(p.program)},
        {"PRODUCT", cmake_quote(e["productName"])},
        {"VERSION", cmake_quote(e["version"])},
        {"DEB_VERSION", cmake_quote(p.deb_version)},
        {"IDENTIFIER", cmake_quote(e["identifier"])},
        {"NAME", cmake_quote(bundle["packageName"])},
        {"PUBLISHER", cmake_quote(bundle["publisher"])},
        {"SUMMARY", cmake_quote(bundle["shortDescription"])},
        {"MAINTAINER", cmake_quote(bundle["maintainer"])},
        {"HOMEPAGE", cmake_quote(bundle["homepage"])},
        {"COPYRIGHT", cmake_quote(bundle["copyright"])},
        {"RELEASEDATE", cmake_quote(bundle["releaseDate"])},
        {"LICENSE_NAME", cmake_quote(bundle["license"]["name"])},
        {"LICENSE_TEXT", cmake_quote(bundle["license"]["text"])},
        {"APP_URL", cmake_quote(text(find(e, {"app", "windows"}) && !e["app"]["windows"].empty()
                                         ? find(e["app"]["windows"][0], {"url"})
                                         : nullptr))},
        {"FEED_URL", cmake_quote(text(find(e, {"plugins", "updater", "endpoints"})
                                          ? &e["plugins"]["updater"]["endpoints"][0]
                                          : nullptr))},
        {"URL_SCHEME", cmake_quote(text(find(e, {"plugins", "desktop-web", "urlScheme"})))},
        {"PARAGRAPHS", cmake_list(bundle["longDescription"])},
        {"KEYWORDS", cmake_list(bundle["keywords"])},
        {"CATEGORIES", cmake_list(bundle["categories"])},
        {"ICON", cmake_quote(p.icon)},
        {"ICON_FILES", cmake_list(Json(p.icon_files))},
    };
    std::string out = "# Generated from the edition file by vara_edition_gen. Do not edit.\n";
    for (const auto& [name, value] : values) out += "set(VARA_PKG_" + name + " " + value + ")\n";
    return out;
}

// What the build takes from an edition whose package fields were not checked.
std::string program_code(const Json& e, const Package& p) {
    return "# Generated from the edition file by vara_edition_gen. Do not "
           "edit.\nset(VARA_PKG_PROGRAM " +
           cmake_quote(p.program) + ")\nset(VARA_PKG_PRODUCT " + cmake_quote(e["productName"]) +
           ")\nset(VARA_PKG_NAME " +
           cmake_quote(find(e, {"bundle", "packageName"}) ? e["bundle"]["packageName"] : Json("")) +
           ")\nset(VARA_PKG_ICON_FILES " + cmake_list(Json(p.icon_files)) + ")\n";
}

std::string env_code(const Json& e, const Package& p) {
    std::string hosts;
    for (const std::string& host : p.stand_in_hosts) hosts += " " + shell_quote(host);
    return "# Generated from the edition file by vara_edition_gen. Do not edit.\n"
           "program=" +
           shell_quote(p.program) + "\nproduct=" + shell_quote(e["productName"]) +
           "\nidentifier=" + shell_quote(e["identifier"]) +
           "\napp_host=" + shell_quote(p.app_host) + "\nhosts=(" + hosts + " )\n";
}

void generate(const Options& options) {
    const std::string text = read_file(options.edition);
    Json e;
    try {
        e = Json::parse(text);
    } catch (const Json::parse_error& error) {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
        std::string what = error.what();
        const auto colon = what.find(": ");
        const std::size_t line =
            std::count(text.begin(), text.begin() + std::min(error.byte, text.size()), '\n') + 1;
        const std::size_t line_start = text.rfind('\n', error.byte > 0 ? error.byte - 1 : 0);
        const std::size_t column =
            error.byte - (line_start == std::string::npos ? 0 : line_start + 1);
        throw GenError{
            "@" + std::to_string(line) + ":" + std::to_string(std::max<std::size_t>(column, 1)),
            "not valid JSON: " + (colon == std::string::npos ? what : what.substr(colon + 2))};
    }
    if (!e.is_object()) throw GenError{"", "expected an object"};
    expect_keys(e,
                {"productName", "programName", "version", "identifier", "app", "build", "bundle",
                 "plugins", "permissions"},
                "");

    const std::string record = record_code(e, options);
    Package package;
    if (options.package) {
        package = check_package(e, options.project);
        if (!options.among.empty()) check_among(e, options.edition, options.among, options.project);
    } else {
        package.program = program_name(e).value_or("");
        for (const Json& icon : e["bundle"]["icon"])
            if (fs::exists(options.project + "/" + icon.get<std::string>()))
                package.icon_files.push_back(options.project + "/" + icon.get<std::string>());
    }
    if (!options.record.empty()) write_if_changed(options.record, record);
    if (!options.values.empty())
        write_if_changed(options.values,
                         options.package ? values_code(e, package) : program_code(e, package));
    if (!options.env.empty() && options.package)
        write_if_changed(options.env, env_code(e, package));
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](std::string& target) {
            if (i + 1 >= argc) return false;
            target = argv[++i];
            return true;
        };
        bool ok = true;
        if (arg == "--package")
            options.package = true;
        else if (arg == "--among")
            ok = value(options.among);
        else if (arg == "--record")
            ok = value(options.record);
        else if (arg == "--values")
            ok = value(options.values);
        else if (arg == "--env")
            ok = value(options.env);
        else if (arg.starts_with("--"))
            ok = false;
        else
            positional.push_back(arg);
        if (!ok) positional.clear();
    }
    if (positional.size() != 2) {
        std::cerr << "usage: vara_edition_gen [--package] [--among FOLDER] <edition.json> <project "
                     "folder>\n"
                     "                        [--record FILE] [--values FILE] [--env FILE]\n";
        return 2;
    }
    options.edition = positional[0];
    options.project = positional[1];
    try {
        generate(options);
    } catch (const GenError& error) {
        std::string place = options.edition + ":";
        if (error.field.starts_with("@")) {
            place += error.field.substr(1) + ":";
        } else {
            place += std::to_string(Lines(read_file(options.edition)).of(error.field)) + ":";
            if (!error.field.empty()) place += " " + error.field + ":";
        }
        std::cerr << place << " " << error.text << "\n";
        return 1;
    }
    return 0;
}
