#include "profile_file.h"

#include <glib.h>

#include <string>
#include <system_error>

namespace fw::gtk {

Result<void> write_profile_file(const std::filesystem::path& path, std::string_view text) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    GError* failure = nullptr;
    // GLib writes a temporary file beside the target, syncs it and renames it over the target.
    if (!g_file_set_contents_full(
            path.c_str(), text.data(), gssize(text.size()),
            GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE),
            0600, &failure)) {
        std::string message = failure ? failure->message : "cannot write " + path.string();
        g_clear_error(&failure);
        return error(message);
    }
    return ok();
}

}  // namespace fw::gtk
