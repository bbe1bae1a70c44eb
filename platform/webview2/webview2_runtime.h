#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/backend.h"

namespace fw {

// The Windows backend: Win32 windows with WebView2 web views, all in one engine environment whose
// user data folder is the edition's. Fails with a text naming the engine when its runtime is not
// installed.
Result<std::unique_ptr<Runtime>> make_webview2_runtime(const Context& context);

// Where the engine keeps the profile's cookies and storage: the local application-data folder
// joined with the identifier.
Result<std::wstring> user_data_folder(std::string_view identifier);

}  // namespace fw
