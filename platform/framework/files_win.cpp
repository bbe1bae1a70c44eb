#include <windows.h>

#include <string>

#include "framework/files.h"

namespace fw {

namespace {

std::string last_error_text() {
    wchar_t* text = nullptr;
    const DWORD code = GetLastError();
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = "error " + std::to_string(code);
    if (text) {
        const std::wstring message(text);
        LocalFree(text);
        out = std::filesystem::path(message.substr(0, message.find_last_not_of(L"\r\n") + 1))
                  .string();
    }
    return out;
}

}  // namespace

// The per-user folders these files live in are the user's own on Windows, so both kinds of access
// get the folder's permissions.
Result<void> replace_file(const std::filesystem::path& path, std::string_view content, FileAccess) {
    // One temporary name per file, made afresh (a leftover of a save cut short is removed first),
    // written, flushed to disk, then moved over the file in one step.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    DeleteFileW(temporary.c_str());
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return error("cannot create " + temporary.string() + ": " + last_error_text());

    const char* data = content.data();
    std::size_t left = content.size();
    bool written = true;
    while (left > 0 && written) {
        DWORD done = 0;
        const DWORD chunk = left > 1u << 30 ? 1u << 30 : DWORD(left);
        written = WriteFile(file, data, chunk, &done, nullptr) && done > 0;
        data += done;
        left -= done;
    }
    written = written && FlushFileBuffers(file);
    const std::string why = written ? std::string() : last_error_text();
    CloseHandle(file);
    if (!written) {
        DeleteFileW(temporary.c_str());
        return error("cannot write " + temporary.string() + ": " + why);
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::string failure = last_error_text();
        DeleteFileW(temporary.c_str());
        return error("cannot replace " + path.string() + ": " + failure);
    }
    return ok();
}

}  // namespace fw
