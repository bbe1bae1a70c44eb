// Built for Windows only.

#if defined(_WIN32)

#include "user_dirs_windows.h"

// clang-format off
// windows.h first: the other system headers need its definitions.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <string>

namespace fw {

Result<std::filesystem::path> roaming_app_config_dir(std::string_view identifier) {
    wchar_t* folder = nullptr;
    const HRESULT found =
        SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    if (FAILED(found) || folder == nullptr) {
        // The buffer is the caller's to free even when the call fails; CoTaskMemFree accepts null.
        CoTaskMemFree(folder);
        return error("no configuration folder: the roaming application-data folder is unknown");
    }
    std::filesystem::path path(folder);
    CoTaskMemFree(folder);
    // UTF-16 never takes more units than UTF-8 takes bytes, so the byte count is room enough. The
    // resize then trims to the units written: "é" has 2 bytes and ends as 1 unit.
    std::wstring name(identifier.size(), L'\0');
    name.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, identifier.data(), static_cast<int>(identifier.size()),
                            name.data(), static_cast<int>(name.size()))));
    return path / name;
}

}  // namespace fw

#endif
