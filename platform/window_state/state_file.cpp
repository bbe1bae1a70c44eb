#include "state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace window_state {

namespace {

using Json = nlohmann::ordered_json;

template <class T>
std::optional<T> integer(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<T>::max())) return std::nullopt;
        return T(value);
    }
    const auto value = it->get<std::int64_t>();
    if (value < std::int64_t(std::numeric_limits<T>::min()) || value > std::int64_t(std::numeric_limits<T>::max()))
        return std::nullopt;
    return T(value);
}

std::optional<bool> boolean(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<Entry> entry_from(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto width = integer<std::uint32_t>(object, "width");
    const auto height = integer<std::uint32_t>(object, "height");
    const auto x = integer<std::int32_t>(object, "x");
    const auto y = integer<std::int32_t>(object, "y");
    const auto prev_x = integer<std::int32_t>(object, "prev_x");
    const auto prev_y = integer<std::int32_t>(object, "prev_y");
    const auto maximized = boolean(object, "maximized");
    const auto visible = boolean(object, "visible");
    const auto decorated = boolean(object, "decorated");
    const auto fullscreen = boolean(object, "fullscreen");
    if (!width || !height || !x || !y || !prev_x || !prev_y || !maximized || !visible || !decorated || !fullscreen)
        return std::nullopt;
    return Entry{*width, *height, *x, *y, *prev_x, *prev_y, *maximized, *visible, *decorated, *fullscreen};
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

Entries parse_entries(std::string_view text) {
    const Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return {};
    Entries entries;
    for (const auto& [label, value] : parsed.items()) {
        std::optional<Entry> entry = entry_from(value);
        if (!entry) return {};
        entries.insert_or_assign(label, *entry);
    }
    return entries;
}

std::string serialise_entries(const Entries& entries) {
    Json document = Json::object();
    for (const auto& [label, e] : entries) {
        document[label] = Json{{"width", e.width},         {"height", e.height},       {"x", e.x},
                               {"y", e.y},                 {"prev_x", e.prev_x},       {"prev_y", e.prev_y},
                               {"maximized", e.maximized}, {"visible", e.visible},     {"decorated", e.decorated},
                               {"fullscreen", e.fullscreen}};
    }
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

fw::Result<void> replace_file(const std::filesystem::path& path, std::string_view content) {
    // One temporary name per file: saves run one at a time on the main thread, and a save that was
    // cut short leaves at most this one file, which the next save removes. The new one is made
    // afresh and never through a link, so nothing planted under that name is written through.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fw::error("cannot create " + temporary.string() + ": " + errno_text());

    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const std::string why = errno_text();
            ::close(fd);
            ::unlink(temporary.c_str());
            return fw::error("cannot write " + temporary.string() + ": " + why);
        }
        data += written;
        left -= std::size_t(written);
    }
    // The content must be on disk before the rename makes it the file; otherwise a power loss could
    // leave the new name pointing at an empty file.
    const bool synced = ::fsync(fd) == 0;
    const std::string sync_error = synced ? std::string() : errno_text();
    if (::close(fd) != 0 || !synced) {
        const std::string why = synced ? errno_text() : sync_error;
        ::unlink(temporary.c_str());
        return fw::error("cannot write " + temporary.string() + ": " + why);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string why = errno_text();
        ::unlink(temporary.c_str());
        return fw::error("cannot replace " + path.string() + ": " + why);
    }
    // Make the rename itself durable.
    if (const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return fw::ok();
}

}  // namespace window_state
