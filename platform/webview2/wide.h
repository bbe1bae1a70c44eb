#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace fw::webview2 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// Takes a string the engine allocated with CoTaskMemAlloc and frees it.
std::string take_co_string(LPWSTR text);

}  // namespace fw::webview2
