#pragma once

#include <filesystem>
#include <string_view>

#include "framework/result.h"

namespace fw {

// Who may read a file that replace_file makes: everyone the umask lets, or its owner alone.
enum class FileAccess { Shared, OwnerOnly };

// Replaces the file's content so that a reader, or the next start after a crash or power loss, sees
// either the old or the new content, never a part of it: the text goes to a temporary file in the
// same folder, which is flushed to disk and then renamed over the file.
Result<void> replace_file(const std::filesystem::path& path, std::string_view content,
                          FileAccess access);

}  // namespace fw
