#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "framework/result.h"

namespace fw {

// $XDG_CACHE_HOME/<identifier>, else $HOME/.cache/<identifier>: files that can be fetched again.
// Resolved like the configuration and data folders of app.h. `getenv` is passed in for tests.
Result<std::filesystem::path> resolve_app_cache_dir(
    std::string_view identifier, const std::function<const char*(const char*)>& getenv);

// $XDG_STATE_HOME/<identifier>, else $HOME/.local/state/<identifier>: what the program keeps
// between runs that is not a setting. The web engine binds none of it into the web process.
Result<std::filesystem::path> resolve_app_state_dir(
    std::string_view identifier, const std::function<const char*(const char*)>& getenv);

}  // namespace fw
