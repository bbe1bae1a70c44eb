#include "vara_update/kept_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "framework/files.h"
#include "framework/json.h"
#include "updater/feed.h"
#include "updater/sealed_package.h"
#if !defined(_WIN32)
#include "updater/deb_identity.h"
#endif

namespace shell {

namespace {

// A record is a few hundred bytes; anything much larger was not written by the shell.
constexpr std::size_t MAX_RECORD_BYTES = 64 * 1024;

std::string errno_text() { return std::strerror(errno); }

class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// The folder itself, never through a link, when it is this user's alone. Nothing when it is not
// there; an error naming what is wrong with it otherwise.
fw::Result<std::optional<Fd>> open_own_folder(const std::filesystem::path& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::optional<Fd>();
        if (errno == ELOOP || errno == ENOTDIR)
            return fw::error(folder.string() + " is not a folder");
        return fw::error("cannot open " + folder.string() + ": " + errno_text());
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fw::error("cannot read " + folder.string() + ": " + errno_text());
    if (info.st_uid != ::geteuid()) return fw::error(folder.string() + " belongs to another user");
    if ((info.st_mode & 077) != 0) return fw::error(folder.string() + " is open to other users");
    return std::optional<Fd>(std::move(fd));
}

// The folder and any missing parent of it inside the state folder, for the owner alone. An existing
// update folder of this user's is narrowed to its owner too; a link or another user's folder is
// refused.
fw::Result<void> make_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path().parent_path(), ec);
    if (ec)
        return fw::error("cannot create " + folder.parent_path().parent_path().string() + ": " +
                         ec.message());
    for (const std::filesystem::path& level : {folder.parent_path(), folder}) {
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return fw::error("cannot create " + level.string() + ": " + std::strerror(errno));
    }
    const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return fw::error("cannot open " + folder.string() + ": " + errno_text());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fw::error("cannot read " + folder.string() + ": " + errno_text());
    if (info.st_uid != ::geteuid()) return fw::error(folder.string() + " belongs to another user");
    if (::fchmod(fd.get(), 0700) != 0)
        return fw::error("cannot protect " + folder.string() + ": " + errno_text());
    return fw::ok();
}

// One file of the folder, read once: nothing when it is not there, an error unless it is a regular
// file of at most `limit` bytes that reads as it was when opened. Opening never follows a link nor
// waits for a writer at a pipe.
fw::Result<std::optional<std::string>> read_kept_file(int folder, std::string_view name,
                                                      std::size_t limit) {
    const std::string file(name);
    const Fd fd(
        ::openat(folder, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        if (errno == ELOOP) return fw::error(file + " is a link");
        return fw::error("cannot open " + file + ": " + errno_text());
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fw::error("cannot read " + file + ": " + errno_text());
    if (!S_ISREG(info.st_mode)) return fw::error(file + " is not a regular file");
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit)
        return fw::error(file + " is larger than " + std::to_string(limit) + " bytes");
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (true) {
        // One byte more than the size shows a file that grew while it was read.
        char extra;
        const bool at_end = got == bytes.size();
        const ssize_t n = at_end ? ::read(fd.get(), &extra, 1)
                                 : ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fw::error("cannot read " + file + ": " + errno_text());
        if (n == 0 && !at_end) return fw::error(file + " changed while it was read");
        if (n == 0) break;
        if (at_end) return fw::error(file + " changed while it was read");
        got += static_cast<std::size_t>(n);
    }
    return std::optional<std::string>(std::move(bytes));
}

// Removes the kept files from the folder: whatever they are, the names go, and nothing they point
// at.
void remove_kept_files(int folder) {
    for (const std::string_view name : {KEPT_RECORD_FILE, KEPT_PACKAGE_FILE}) {
        const std::string file(name);
        ::unlinkat(folder, file.c_str(), 0);
        ::unlinkat(folder, (file + ".tmp").c_str(), 0);
    }
}

// What the folder holds: the record's text and the package's bytes, each when there.
struct KeptFiles {
    std::optional<std::string> record;
    std::optional<std::string> package;
};

fw::Result<KeptFiles> read_kept_files(int folder, const UpdateKeeping& keeping) {
    KeptFiles files;
    files.record = FW_TRY(read_kept_file(folder, KEPT_RECORD_FILE, MAX_RECORD_BYTES));
    files.package = FW_TRY(read_kept_file(folder, KEPT_PACKAGE_FILE, keeping.max_package_bytes));
    return files;
}

fw::Result<updater::Update> parse_record(const std::string& text) {
    const fw::Json record = fw::Json::parse(text, nullptr, false);
    if (record.is_discarded() || !record.is_object()) return fw::error("its record is damaged");
    for (const char* key : {"version", "url", "signature"})
        if (!record.contains(key) || !record[key].is_string())
            return fw::error("its record is damaged");
    updater::Update update;
    update.version = record["version"].get<std::string>();
    update.download_url = record["url"].get<std::string>();
    update.signature = record["signature"].get<std::string>();
    update.raw = record;
    return update;
}

// Removes the folder at `path` that is not one (a link, a file), or the kept files of a folder that
// is not this user's alone, as far as this user may.
void remove_unusable_folder(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    const Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0) remove_kept_files(fd.get());
}

}  // namespace

fw::Result<void> keep_update(const std::filesystem::path& folder, const updater::Update& update,
                             std::span<const std::uint8_t> installer) {
    FW_TRY(make_private_folder(folder));
    const fw::Json record = {
        {"version", update.version}, {"url", update.download_url}, {"signature", update.signature}};
    FW_TRY(fw::replace_file(
        folder / KEPT_PACKAGE_FILE,
        std::string_view(reinterpret_cast<const char*>(installer.data()), installer.size()),
        fw::FileAccess::OwnerOnly));
    return fw::replace_file(folder / KEPT_RECORD_FILE, record.dump(), fw::FileAccess::OwnerOnly);
}

fw::Result<void> check_kept_identity(const UpdateKeeping& keeping, const updater::Update& update,
                                     std::span<const std::uint8_t> package) {
#if defined(_WIN32)
    (void)keeping;
    (void)update;
    (void)package;
    return fw::error("no package is kept on this system");
#else
    const updater::SealedPackage sealed = FW_TRY(updater::SealedPackage::create(package));
    return updater::check_deb_is_release(sealed.path(), keeping.package_name, update.version);
#endif
}

std::optional<PendingUpdate> load_kept_update(
    const UpdateKeeping& keeping, const updater::Config& config, const fw::SemVer& current,
    const std::function<void(const std::string&)>& write_line) {
    if (keeping.folder.empty()) return std::nullopt;
    const auto deleted = [&](const std::string& why) {
        write_line("vara-update: the kept update is deleted: " + why);
        return std::nullopt;
    };
    fw::Result<std::optional<Fd>> folder = open_own_folder(keeping.folder);
    if (!folder) {
        remove_unusable_folder(keeping.folder);
        return deleted(folder.error());
    }
    if (!*folder) return std::nullopt;
    const int fd = (*folder)->get();

    fw::Result<KeptFiles> files = read_kept_files(fd, keeping);
    if (!files) {
        remove_kept_files(fd);
        return deleted(files.error());
    }
    if (!files->record && !files->package) return std::nullopt;
    const auto refused = [&](const std::string& why) {
        remove_kept_files(fd);
        return deleted(why);
    };
    if (!files->record) return refused("its record is missing");
    if (!files->package) return refused("its package is missing");
    fw::Result<updater::Update> update = parse_record(*files->record);
    if (!update) return refused(update.error());

    const fw::Result<fw::SemVer> version = fw::SemVer::parse(update->version);
    if (!version) return refused("its record names no version");
    const auto downgrades =
        config.allow_downgrades ? updater::Downgrades::Allow : updater::Downgrades::Refuse;
    if (!updater::should_offer(*version, current, downgrades)) {
        // Installed, or older than what runs: of no more use, and nothing went wrong.
        remove_kept_files(fd);
        return std::nullopt;
    }
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(files->package->data()), files->package->size());
    if (fw::Result<void> verified = updater::verify_release(bytes, *update, config); !verified)
        return refused(verified.error());
    if (fw::Result<void> identity = check_kept_identity(keeping, *update, bytes); !identity)
        return refused(identity.error());
    return PendingUpdate{std::move(*update), std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

void move_kept_update(const UpdateKeeping& keeping,
                      const std::function<void(const std::string&)>& write_line) {
    if (keeping.old_folder.empty() || keeping.folder.empty()) return;
    // Only the first start moves anything: once the new folder is there, what appears in the old
    // one (which the web process can write) is not this shell's.
    struct stat info {};
    if (::lstat(keeping.folder.c_str(), &info) == 0 || errno != ENOENT) return;
    const auto deleted = [&](const std::string& why) {
        write_line("vara-update: the kept update in " + keeping.old_folder.string() +
                   " is deleted: " + why);
    };
    fw::Result<std::optional<Fd>> old = open_own_folder(keeping.old_folder);
    std::optional<KeptFiles> files;
    if (!old) {
        remove_unusable_folder(keeping.old_folder);
        deleted(old.error());
    } else if (*old) {
        fw::Result<KeptFiles> read = read_kept_files((*old)->get(), keeping);
        remove_kept_files((*old)->get());
        if (read)
            files = std::move(read).value();
        else
            deleted(read.error());
    }
    ::rmdir(keeping.old_folder.c_str());

    const fw::Result<void> moved = [&]() -> fw::Result<void> {
        FW_TRY(make_private_folder(keeping.folder));
        if (!files || !files->record || !files->package) return fw::ok();
        FW_TRY(fw::replace_file(keeping.folder / KEPT_PACKAGE_FILE, *files->package,
                                fw::FileAccess::OwnerOnly));
        return fw::replace_file(keeping.folder / KEPT_RECORD_FILE, *files->record,
                                fw::FileAccess::OwnerOnly);
    }();
    if (!moved)
        write_line("vara-update: cannot move the kept update to " + keeping.folder.string() + ": " +
                   moved.error());
}

void forget_kept_update(const std::filesystem::path& folder) {
    const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0) remove_kept_files(fd.get());
}

}  // namespace shell
