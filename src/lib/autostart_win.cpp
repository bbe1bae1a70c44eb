// clang-format off
// windows.h first: the other system headers need its definitions.
#include <windows.h>
// clang-format on

#include <cstdio>
#include <string>

#include "framework/i18n.h"
#include "lib/autostart.h"

namespace shell {

namespace {

// Windows starts what the user's Run key names when they log in; the value is named after the
// edition's identifier.
constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring widen(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

bool run_value_exists(const std::wstring& name) {
    return RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

}  // namespace

fw::CustomItem autostart_item(const fw::AppHandle& app) {
    return fw::CustomItem{
        std::string(AUTOSTART_ITEM), _("Start When You Log In"), true, "",
        [name = widen(app.config().identifier)] { return run_value_exists(name); }};
}

void toggle_autostart(const fw::AppHandle& app) {
    const std::wstring name = widen(app.config().identifier);
    if (run_value_exists(name)) {
        if (const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY, name.c_str());
            status != ERROR_SUCCESS)
            std::fprintf(stderr, "vara: cannot remove the Run entry: error %ld\n", long(status));
        return;
    }
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        std::fprintf(stderr, "vara: cannot tell the program's path for the Run entry\n");
        return;
    }
    const std::wstring command =
        L"\"" + std::wstring(program, length) + L"\" " + widen(std::string(MINIMIZED_OPTION));
    const LSTATUS status =
        RegSetKeyValueW(HKEY_CURRENT_USER, RUN_KEY, name.c_str(), REG_SZ, command.c_str(),
                        DWORD((command.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        std::fprintf(stderr, "vara: cannot write the Run entry: error %ld\n", long(status));
}

}  // namespace shell
