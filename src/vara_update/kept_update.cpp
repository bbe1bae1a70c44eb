#include "vara_update/kept_update.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "framework/files.h"
#include "framework/json.h"
#include "updater/feed.h"
#include "updater/minisign.h"
#if !defined(_WIN32)
#include "updater/deb_identity.h"
#endif

namespace shell {

namespace {

// The folder and any missing parent of it inside the cache folder, for the owner alone. An existing
// update folder is narrowed to its owner too.
fw::Result<void> make_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path().parent_path(), ec);
    if (ec) return fw::error("cannot create " + folder.parent_path().parent_path().string() + ": " + ec.message());
    for (const std::filesystem::path& level : {folder.parent_path(), folder}) {
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return fw::error("cannot create " + level.string() + ": " + std::strerror(errno));
    }
    if (::chmod(folder.c_str(), 0700) != 0) return fw::error("cannot protect " + folder.string() + ": " + std::strerror(errno));
    return fw::ok();
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<updater::Update> read_record(const std::filesystem::path& path) {
    const std::optional<std::string> text = read_whole_file(path);
    if (!text) return std::nullopt;
    const fw::Json record = fw::Json::parse(*text, nullptr, false);
    if (record.is_discarded() || !record.is_object()) return std::nullopt;
    for (const char* key : {"version", "url", "signature"})
        if (!record.contains(key) || !record[key].is_string()) return std::nullopt;
    updater::Update update;
    update.version = record["version"].get<std::string>();
    update.download_url = record["url"].get<std::string>();
    update.signature = record["signature"].get<std::string>();
    update.raw = record;
    return update;
}

}  // namespace

fw::Result<void> keep_update(const std::filesystem::path& folder, const updater::Update& update,
                             std::span<const std::uint8_t> installer) {
    FW_TRY(make_private_folder(folder));
    const fw::Json record = {{"version", update.version}, {"url", update.download_url}, {"signature", update.signature}};
    FW_TRY(fw::replace_file(folder / KEPT_PACKAGE_FILE,
                            std::string_view(reinterpret_cast<const char*>(installer.data()), installer.size()),
                            fw::FileAccess::OwnerOnly));
    return fw::replace_file(folder / KEPT_RECORD_FILE, record.dump(), fw::FileAccess::OwnerOnly);
}

fw::Result<void> check_kept_identity(const UpdateKeeping& keeping, const updater::Update& update) {
#if defined(_WIN32)
    (void)keeping;
    (void)update;
    return fw::error("no package is kept on this system");
#else
    return updater::check_deb_is_release(keeping.folder / KEPT_PACKAGE_FILE, keeping.package_name, update.version);
#endif
}

std::optional<PendingUpdate> load_kept_update(const UpdateKeeping& keeping, const updater::Config& config,
                                              const fw::SemVer& current) {
    if (keeping.folder.empty()) return std::nullopt;
    std::optional<updater::Update> update = read_record(keeping.folder / KEPT_RECORD_FILE);
    std::optional<std::string> package = read_whole_file(keeping.folder / KEPT_PACKAGE_FILE);
    if (!update && !package) return std::nullopt;

    const auto verified = [&]() -> bool {
        if (!update || !package) return false;
        const fw::Result<fw::SemVer> version = fw::SemVer::parse(update->version);
        const auto downgrades = config.allow_downgrades ? updater::Downgrades::Allow : updater::Downgrades::Refuse;
        if (!version || !updater::should_offer(*version, current, downgrades)) return false;
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package->data()), package->size());
        return updater::verify_minisign(bytes, update->signature, config.pubkey).ok() &&
               check_kept_identity(keeping, *update).ok();
    };
    if (!verified()) {
        forget_kept_update(keeping.folder);
        return std::nullopt;
    }
    return PendingUpdate{std::move(*update), std::vector<std::uint8_t>(package->begin(), package->end())};
}

void forget_kept_update(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove(folder / KEPT_RECORD_FILE, ignored);
    std::filesystem::remove(folder / KEPT_PACKAGE_FILE, ignored);
}

}  // namespace shell
