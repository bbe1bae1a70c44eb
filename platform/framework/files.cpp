#include "framework/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fw {

namespace {

std::string errno_text() { return std::strerror(errno); }

}  // namespace

Result<void> replace_file(const std::filesystem::path& path, std::string_view content,
                          FileAccess access) {
    // One temporary name per file: a file has one writer at a time, and a save that was cut short
    // leaves at most this one file, which the next save removes. The new one is made afresh and
    // never through a link, so nothing planted under that name is written through, and it has
    // exactly the mode asked for.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    ::unlink(temporary.c_str());
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return error("cannot create " + temporary.string() + ": " + errno_text());

    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const std::string why = errno_text();
            ::close(fd);
            ::unlink(temporary.c_str());
            return error("cannot write " + temporary.string() + ": " + why);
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
        return error("cannot write " + temporary.string() + ": " + why);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string why = errno_text();
        ::unlink(temporary.c_str());
        return error("cannot replace " + path.string() + ": " + why);
    }
    // Make the rename itself durable.
    if (const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return ok();
}

}  // namespace fw
