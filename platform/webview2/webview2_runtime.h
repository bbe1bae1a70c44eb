#pragma once

#include <memory>

#include "framework/backend.h"

namespace fw {

// The Windows backend: Win32 windows with WebView2 web views, all in one engine environment whose
// user data folder is the edition's. Fails with a text naming the engine when its runtime is not
// installed.
Result<std::unique_ptr<Runtime>> make_webview2_runtime(const Context& context);

}  // namespace fw
