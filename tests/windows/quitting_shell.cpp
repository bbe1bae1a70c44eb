// Stands in for the shell at quit: hands the installer in VARA_TEST_PACKAGE (of the kind in
// VARA_TEST_KIND, "nsis" or "msi") to the install step exactly as the exit step does, with this
// process's own arguments, in the mode VARA_TEST_MODE ("quiet", "basicUi", else passive).
// VARA_TEST_INSTALLER_ARGUMENT, when set, is one extra installer argument.
// The clean-up before exit creates the file VARA_TEST_CLEANED_UP. A failure ends the process with
// status 1 after the update line.

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "updater/install.h"

namespace {

std::wstring variable(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value != nullptr ? value : L"";
}

std::string utf8(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size > 0 ? size - 1 : 0));
    return out;
}

}  // namespace

int main() {
    std::ifstream in(std::filesystem::path(variable(L"VARA_TEST_PACKAGE")), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    const updater::Package package(variable(L"VARA_TEST_KIND") == L"msi"
                                       ? updater::PackageKind::Msi
                                       : updater::PackageKind::Nsis,
                                   std::span<const std::uint8_t>(bytes));
    std::vector<std::string> installer_arguments;
    if (const std::wstring extra = variable(L"VARA_TEST_INSTALLER_ARGUMENT"); !extra.empty())
        installer_arguments.push_back(utf8(extra));
    const std::wstring mode_name = variable(L"VARA_TEST_MODE");
    const updater::WindowsInstallMode mode =
        mode_name == L"quiet"     ? updater::WindowsInstallMode::Quiet
        : mode_name == L"basicUi" ? updater::WindowsInstallMode::BasicUi
                                  : updater::WindowsInstallMode::Passive;
    const std::wstring cleaned_up = variable(L"VARA_TEST_CLEANED_UP");

    const fw::Result<void> result =
        updater::start_installer_and_exit(package, mode, installer_arguments, [&] {
            CloseHandle(CreateFileW(cleaned_up.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                    nullptr));
        });
    std::fprintf(stderr, "vara-update: install failed: %s\n", result.error().c_str());
    return 1;
}
