#include "lib/autostart.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "framework/files.h"
#include "framework/i18n.h"
#include "lib/main_window.h"

namespace shell {

namespace {

// Characters after which the session would read an Exec argument differently unless it is quoted.
constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";

// A value of a key: backslashes and control characters escaped.
std::string key_value(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::filesystem::path own_autostart_file(const fw::AppHandle& app) {
    fw::Result<std::filesystem::path> file =
        autostart_file(app.config().identifier, [](const char* name) { return std::getenv(name); });
    return file ? *file : std::filesystem::path();
}

}  // namespace

fw::Result<std::filesystem::path> autostart_file(
    std::string_view identifier, const std::function<const char*(const char*)>& getenv) {
    const std::filesystem::path folder = FW_TRY(fw::resolve_app_config_dir("autostart", getenv));
    return folder / (std::string(identifier) + ".desktop");
}

std::string desktop_exec_argument(std::string_view argument) {
    std::string unpercented;
    for (const char c : argument) {
        unpercented += c;
        if (c == '%') unpercented += '%';
    }
    std::string quoted = unpercented;
    if (unpercented.empty() || unpercented.find_first_of(RESERVED) != std::string::npos) {
        quoted = "\"";
        for (const char c : unpercented) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
    return key_value(quoted);
}

std::string autostart_entry(std::string_view product_name, std::string_view identifier,
                            const std::filesystem::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           key_value(product_name) +
           "\n"
           "Exec=" +
           desktop_exec_argument(program.string()) + " " + std::string(MINIMIZED_OPTION) +
           "\n"
           "Icon=" +
           key_value(identifier) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

fw::CustomItem autostart_item(const fw::AppHandle& app) {
    return fw::CustomItem{
        std::string(AUTOSTART_ITEM), _("Start When You Log In"), true, "",
        [file = own_autostart_file(app)] { return !file.empty() && file_exists(file); }};
}

void toggle_autostart(const fw::AppHandle& app) {
    const std::filesystem::path file = own_autostart_file(app);
    if (file.empty()) return;
    std::error_code ec;
    if (file_exists(file)) {
        if (!std::filesystem::remove(file, ec) && ec)
            std::fprintf(stderr, "vara: cannot remove %s: %s\n", file.c_str(),
                         ec.message().c_str());
        return;
    }
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::fprintf(stderr, "vara: cannot tell the program's path for %s: %s\n", file.c_str(),
                     ec.message().c_str());
        return;
    }
    std::filesystem::create_directories(file.parent_path(), ec);
    const std::string entry =
        autostart_entry(app.package_info().name, app.config().identifier, program);
    if (fw::Result<void> written = fw::replace_file(file, entry, fw::FileAccess::Shared); !written)
        std::fprintf(stderr, "vara: cannot write %s: %s\n", file.c_str(), written.error().c_str());
}

}  // namespace shell
