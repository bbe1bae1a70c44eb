#include "wide.h"

#include <cstdio>

#include "com_ptr.h"

namespace fw::webview2 {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), size);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::string take_co_string(LPWSTR text) {
    if (!text) return {};
    std::string out = narrow(text);
    CoTaskMemFree(text);
    return out;
}

Result<void> com_result(HRESULT hr, std::string_view what) {
    if (SUCCEEDED(hr)) return ok();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
    return error(std::string(what) + " failed: " + code);
}

}  // namespace fw::webview2
