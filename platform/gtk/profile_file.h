#pragma once

#include <filesystem>
#include <string_view>

#include "framework/result.h"

namespace fw::gtk {

// Replaces a file of the user's profile whole, readable by the user alone (0600): a crash or power
// loss leaves either the old content or the new, never half of it. Makes the folder when missing.
Result<void> write_profile_file(const std::filesystem::path& path, std::string_view text);

}  // namespace fw::gtk
