// A stand-in installer: records how it was started into the file named by VARA_INSTALLER_RECORD, as
// UTF-8 fields each ended by a NUL byte: the working folder, the raw command line, then the
// arguments as the system splits them (the program first). The record appears whole or not at all.

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;  // keeps the NUL as the field's end
}

}  // namespace

int main() {
    const wchar_t* record = _wgetenv(L"VARA_INSTALLER_RECORD");
    if (record == nullptr) return 2;

    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    std::string content = utf8(folder.c_str());
    if (content.empty()) content.push_back('\0');

    const wchar_t* line = GetCommandLineW();
    content += utf8(line);
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(line, &count);
    if (arguments == nullptr) return 3;
    for (int i = 0; i < count; ++i) {
        const std::string field = utf8(arguments[i]);
        content += field.empty() ? std::string(1, '\0') : field;
    }
    LocalFree(arguments);

    const std::wstring partial = std::wstring(record) + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 4;
    DWORD written = 0;
    const BOOL wrote =
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    if (!wrote || written != content.size()) return 5;
    return MoveFileExW(partial.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 6;
}
