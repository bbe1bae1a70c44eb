#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fw::gtk {

// The name a server or page suggests for a download, made safe to offer in a save dialog: path
// separators become "_", control characters go, leading dots and spaces go (no hidden files, no
// "..") as do trailing dots and spaces, and the name is cut to 255 bytes on a character boundary,
// keeping its extension. Nothing left gives "download".
std::string sanitize_download_name(std::string_view suggested);

// `name` when nothing of that name exists, else the first free of "stem (1).ext", "stem (2).ext",
// ... `exists` is asked about names in the same folder.
std::string unique_download_name(const std::string& name,
                                 const std::function<bool(const std::string&)>& exists);

}  // namespace fw::gtk
