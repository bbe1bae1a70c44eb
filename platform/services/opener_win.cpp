// clang-format off
// windows.h first: the other system headers need its definitions.
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "services/opener.h"

namespace services {

namespace {

std::wstring widen(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

}  // namespace

// The Windows shell's "open" verb starts the handler registered for the URL's scheme.
fw::Result<void> Opener::launch(const std::string& url) {
    const auto started = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (started <= 32)
        return fw::error("cannot open \"" + url + "\": no program takes it (" +
                         std::to_string(started) + ")");
    return fw::ok();
}

}  // namespace services
