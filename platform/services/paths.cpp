/*
 * Answers page calls about folders and path text. Folder names are looked up among the desktop's
 * user folders first, then among the application and XDG base folders, whose locations come from
 * the environment. The remaining operations work on the text of a path and do not ask the file
 * system whether it exists; resolving also needs the process's current folder. Paths use "/" as
 * separator throughout. The environment reader is passed in as a function, so base_dir can run
 * with other values than the process's own.
 */
#include "services/paths.h"

#include <glib.h>

#include <array>
#include <cstdlib>

#include "framework/app.h"
#include "services/args.h"
#include "services/framework_names.h"

namespace services {

using fw::resolve_app_config_dir;
using fw::resolve_app_data_dir;

namespace {

namespace fs = std::filesystem;

// A row needs a variable or a fallback; xdg_dir relies on the variable being there when the
// fallback is null.
struct XdgDir {
    std::string_view name;
    const char* variable;  // null: only the fallback
    const char* fallback;  // under HOME; null: no fallback
};

constexpr std::array<XdgDir, 6> XDG_DIRS = {{
    {"home", nullptr, ""},
    {"config", "XDG_CONFIG_HOME", ".config"},
    {"data", "XDG_DATA_HOME", ".local/share"},
    {"local-data", "XDG_DATA_HOME", ".local/share"},
    {"cache", "XDG_CACHE_HOME", ".cache"},
    {"runtime", "XDG_RUNTIME_DIR", nullptr},
}};

struct UserDir {
    std::string_view name;
    GUserDirectory directory;
};

constexpr std::array<UserDir, 8> USER_DIRS = {{
    {"desktop", G_USER_DIRECTORY_DESKTOP},
    {"document", G_USER_DIRECTORY_DOCUMENTS},
    {"download", G_USER_DIRECTORY_DOWNLOAD},
    {"audio", G_USER_DIRECTORY_MUSIC},
    {"picture", G_USER_DIRECTORY_PICTURES},
    {"public", G_USER_DIRECTORY_PUBLIC_SHARE},
    {"template", G_USER_DIRECTORY_TEMPLATES},
    {"video", G_USER_DIRECTORY_VIDEOS},
}};

// False for an unset variable and for an empty one, whose first character is the terminator.
bool absolute(const char* value) { return value && value[0] == '/'; }

// A variable holding a relative path is passed over like an unset one, and the folder under HOME
// is used if there is one.
Result<fs::path> xdg_dir(const XdgDir& dir, const Getenv& getenv) {
    if (dir.variable && absolute(getenv(dir.variable))) return fs::path(getenv(dir.variable));
    const char* home = getenv("HOME");
    // "home" has an empty fallback and returns HOME itself, since appending an empty path would
    // add a trailing slash.
    if (dir.fallback && absolute(home))
        return dir.fallback[0] ? fs::path(home) / dir.fallback : fs::path(home);
    if (!dir.fallback)
        return error("no " + std::string(dir.name) + " folder: " + dir.variable + " is not set");
    return error("no " + std::string(dir.name) + " folder: HOME does not name an absolute path");
}

Result<fs::path> named_xdg_dir(std::string_view name, const Getenv& getenv) {
    for (const XdgDir& dir : XDG_DIRS)
        if (dir.name == name) return xdg_dir(dir, getenv);
    return error("unknown base folder \"" + std::string(name) + "\"");
}

// Trailing separators go, except the root's.
std::string_view strip_trailing(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The pointer leads into the constant table, so it stays valid and nobody frees it.
const UserDir* find_user_dir(std::string_view name) {
    for (const UserDir& dir : USER_DIRS)
        if (dir.name == name) return &dir;
    return nullptr;
}

// GLib owns the returned string, so it is copied into the path.
Result<fs::path> user_dir(const UserDir& dir) {
    const char* path = g_get_user_special_dir(dir.directory);
    if (!path)
        return error("no " + std::string(dir.name) + " folder is configured on this desktop");
    return fs::path(path);
}

}  // namespace

// The names handled here are composed or need the identifier; the rest fall through to the XDG
// table, which also refuses unknown ones.
Result<fs::path> base_dir(std::string_view name, std::string_view identifier,
                          const Getenv& getenv) {
    if (name == "temp") return fs::path(absolute(getenv("TMPDIR")) ? getenv("TMPDIR") : "/tmp");
    // With neither XDG_DATA_HOME nor another setting but HOME=/home/u, this gives
    // /home/u/.local/share/fonts.
    if (name == "font") return FW_TRY(named_xdg_dir("data", getenv)) / "fonts";
    if (name == "app-config") return resolve_app_config_dir(identifier, getenv);
    if (name == "app-data" || name == "app-local-data")
        return resolve_app_data_dir(identifier, getenv);
    if (name == "app-log") return FW_TRY(resolve_app_data_dir(identifier, getenv)) / "logs";
    if (name == "app-cache") return FW_TRY(named_xdg_dir("cache", getenv)) / identifier;
    return named_xdg_dir(name, getenv);
}

// Works on the text alone: "a/./b/../c" becomes "a/c" without following links. A trailing slash
// stays.
std::string normalize_path(std::string_view path) {
    if (path.empty()) return ".";
    std::string out = fs::path(path).lexically_normal().string();
    return out.empty() ? "." : out;
}

// A part with a leading slash does not start over, unlike in resolve_paths: "a" and "/b" give
// "a/b". No parts, or only empty ones, give ".".
std::string join_paths(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return normalize_path(joined);
}

// From /home/u, the parts "a", "/b" and "../c" give "/c", because "/b" discards what was built so
// far.
std::string resolve_paths(const std::string& cwd, const std::vector<std::string>& parts) {
    fs::path out(cwd);
    for (const std::string& part : parts)
        if (!part.empty()) out /= part;  // an absolute part replaces what came before
    // The view points into a temporary string that dies with this statement, so the copy has to be
    // made here.
    return std::string(strip_trailing(out.lexically_normal().string()));
}

// "/a/b/" gives "/a", and "a" gives ".". For "/a" the slash at 0 is kept, so the parent is "/",
// and the root is its own parent.
std::string parent_folder(std::string_view path) {
    path = strip_trailing(path);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return std::string(strip_trailing(path.substr(0, slash == 0 ? 1 : slash)));
}

std::string file_name(std::string_view path, std::string_view ext) {
    path = strip_trailing(path);
    if (path == "/") return "";
    // Without a slash rfind returns npos, and adding 1 wraps to 0, which takes the whole path as
    // the name.
    std::string_view name = path.substr(path.rfind('/') + 1);
    // The name must be longer than the ending, so ".txt" stays whole when ".txt" is to be removed.
    if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext))
        name.remove_suffix(ext.size());
    return std::string(name);
}

std::string extension(std::string_view path) {
    const std::string name = file_name(path);
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0) return "";
    // Returned without its dot: "a.tar.gz" gives "gz", and "a." gives an empty text.
    return name.substr(dot + 1);
}

Result<Json> PathService::answer(const AppHandle& app, const PageCall& call) {
    const std::string& op = call.operation;
    const Json& args = call.args;
    if (op == "resolve_directory") {
        const std::string directory = FW_TRY(string_arg(args, "directory"));
        const std::optional<std::string> sub = FW_TRY(optional_string_arg(args, "path"));
        // Appending an absolute path would replace the base folder instead of extending it.
        if (sub && !sub->empty() && sub->front() == '/')
            return error("invalid argument \"path\": expected a path relative to the base folder");
        const UserDir* user = find_user_dir(directory);
        const fs::path base =
            user ? FW_TRY(user_dir(*user))
                 : FW_TRY(base_dir(directory, app.config().identifier,
                                   [](const char* name) { return std::getenv(name); }));
        // Without a sub-path the folder is returned as configured, not normalized.
        if (!sub || sub->empty()) return Json(base.string());
        return Json(normalize_path((base / *sub).string()));
    }
    if (op == "resolve") {
        // The error_code form reports a current folder that has been deleted as an error instead
        // of throwing.
        std::error_code ec;
        const fs::path cwd = fs::current_path(ec);
        if (ec) return error("cannot resolve: the current folder is unknown: " + ec.message());
        return Json(resolve_paths(cwd.string(), FW_TRY(string_list_arg(args, "paths"))));
    }
    if (op == "join") return Json(join_paths(FW_TRY(string_list_arg(args, "paths"))));
    if (op == "basename") {
        const std::string path = FW_TRY(string_arg(args, "path"));
        return Json(file_name(path, FW_TRY(optional_string_arg(args, "ext")).value_or("")));
    }
    if (op == "normalize" || op == "dirname" || op == "extname" || op == "is_absolute") {
        const std::string path = FW_TRY(string_arg(args, "path"));
        if (op == "normalize") return Json(normalize_path(path));
        if (op == "dirname") return Json(parent_folder(path));
        if (op == "extname") return Json(extension(path));
        // An empty path counts as relative.
        return Json(!path.empty() && path.front() == '/');
    }
    return unknown_operation(name(), op);
}

// Replies once, before returning.
void PathService::call(const AppHandle& app, const PageCall& call, Reply reply) {
    reply(answer(app, call));
}

}  // namespace services
