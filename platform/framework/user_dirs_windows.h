#pragma once

// The per-user folders of the Windows builds.

#include <filesystem>
#include <string_view>

#include "result.h"

namespace fw {

// The user's roaming application-data folder joined with the identifier. Windows builds only.
Result<std::filesystem::path> roaming_app_config_dir(std::string_view identifier);

}  // namespace fw
