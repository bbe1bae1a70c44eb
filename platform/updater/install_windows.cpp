// Starting a Windows installer through the Windows shell. Built for Windows only.

#if defined(_WIN32)

// clang-format off
// windows.h first: the other system headers need its definitions.
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "updater/install.h"

namespace updater {

namespace {

// Converts in two calls: the first has no output buffer and returns the length in wide characters,
// the second fills a string of that length. Empty text returns early because the API treats a zero
// input length as an error.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string narrow(const wchar_t* text) {
    // A length of -1 makes the API count the terminating NUL, so "abc" gives size 4 and a string
    // of 3 characters. Size 1 is empty text and 0 a failed conversion; both return an empty
    // string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string system_message(int code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer and stores its address through the cast pointer, so it must
    // go back through LocalFree once the text is copied. Inserts are ignored because no arguments
    // are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return "system error " + std::to_string(code);
    std::string text = narrow(buffer);
    LocalFree(buffer);
    // System messages usually end in a line break, which would split the error text they are put
    // into.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A new folder under the temporary folder, named by random digits.
fw::Result<std::filesystem::path> new_temp_folder() {
    std::error_code error;
    const std::filesystem::path root = std::filesystem::temp_directory_path(error);
    if (error) return fw::error("no temporary folder: " + error.message());
    std::random_device random;
    // CreateDirectoryW fails when the name is taken, so a returned folder was made by this call.
    // Only a name collision is worth another random number; other errors end the loop at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path folder = root / ("vara-update-" + std::to_string(random()));
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return fw::error("could not create a folder under " + narrow(root.c_str()));
}

}  // namespace

std::vector<std::string> own_windows_arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (list == nullptr) return arguments;
    // Starts at 1 to leave out the program name.
    for (int i = 1; i < count; ++i) arguments.push_back(narrow(list[i]));
    LocalFree(list);
    return arguments;
}

fw::Result<std::filesystem::path> write_installer(const Package& package) {
    const std::filesystem::path folder = FW_TRY(new_temp_folder());
    const std::filesystem::path file =
        folder / (std::string("installer.") + std::string(package_extension(package.kind())));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(package.bytes().data()),
              static_cast<std::streamsize>(package.bytes().size()));
    out.close();
    // A failed open, write or final flush leaves the stream in a failed state, so this one check
    // after closing covers them all.
    if (!out) return fw::error("could not write " + narrow(file.c_str()));
    return file;
}

fw::Result<void> start_windows_command(const WindowsCommand& command) {
    const std::wstring program = widen(command.program);
    const std::wstring parameters = widen(command.joined_parameters());
    const auto result = reinterpret_cast<std::intptr_t>(ShellExecuteW(
        nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32: 33 passes, while 32 and below are error
    // codes turned into text.
    if (result <= 32) return fw::error(shell_execute_error_text(result, system_message));
    return fw::ok();
}

fw::Result<void> start_installer_and_exit(const Package& package, WindowsInstallMode mode,
                                          const std::vector<std::string>& installer_arguments,
                                          const std::function<void()>& before_exit) {
    const std::filesystem::path file = FW_TRY(write_installer(package));
    // Runs once the installer file is complete but before it starts, so a failed write skips it,
    // while a failed start returns an error after it has run.
    if (before_exit) before_exit();

    const wchar_t* root = _wgetenv(L"SYSTEMROOT");
    const WindowsCommand command = installer_command(
        package.kind(), narrow(file.c_str()), mode, own_windows_arguments(), installer_arguments,
        root != nullptr ? std::optional<std::string>(narrow(root)) : std::nullopt);
    FW_TRY(start_windows_command(command));
    // The installer replaces this program: end at once, without running destructors under the
    // update thread, which may still be downloading.
    std::fflush(nullptr);
    // _Exit need not flush open C streams, which is why they are flushed just before.
    std::_Exit(0);
}

}  // namespace updater

#endif
