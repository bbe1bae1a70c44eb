/*
 * Tells which kind of installer a downloaded update is, from its first bytes, and takes the
 * installer out when it comes inside a ZIP archive. recognise_package picks the checks by
 * platform; on Windows a ZIP goes on to installer_from_zip, which reaches libzip through a table
 * of function pointers bound at run time and shared by the whole process. A plain package comes
 * back as a view of the caller's bytes, whereas an extracted one owns its content. Failures travel
 * back as error results.
 */
#include "updater/install.h"

#include <zip.h>

#include <memory>

#include "framework/shared_library.h"

namespace updater {

namespace {

constexpr std::string_view INVALID_FORMAT = "invalid updater binary format";
constexpr std::string_view NOT_IN_ARCHIVE =
    "binary for the current target not found in the archive";

// The size test comes first, so input shorter than the magic, even empty input, is a plain
// mismatch and is never read past its end. The cast matters where char is signed: '\xD0' would
// otherwise compare as a negative number and never equal the byte 0xD0.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
    if (bytes.size() < magic.size()) return false;
    for (std::size_t i = 0; i < magic.size(); ++i)
        if (bytes[i] != static_cast<std::uint8_t>(magic[i])) return false;
    return true;
}

bool is_zip(std::span<const std::uint8_t> bytes) {
    using namespace std::string_view_literals;
    return starts_with(bytes, "PK\x03\x04"sv) || starts_with(bytes, "PK\x05\x06"sv) ||
           starts_with(bytes, "PK\x07\x08"sv) || starts_with(bytes, "PK00PK\x03\x04"sv);
}

// The installer kind that an archive entry's name stands for, judged by its extension.
std::optional<PackageKind> entry_kind(std::string_view name) {
    // Only the part after the last slash counts, and only what follows its last dot:
    // "setup/app-1.2.exe" gives "app-1.2.exe" and then "exe". A folder entry such as "setup/"
    // leaves an empty name and so no kind. The comparison is exact, lower case included.
    const auto slash = name.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const auto dot = file.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view extension = file.substr(dot + 1);
    if (extension == "exe") return PackageKind::Nsis;
    if (extension == "msi") return PackageKind::Msi;
    return std::nullopt;
}

// libzip by its soname, opened when an archive comes (only Windows packages are ZIP archives): a
// start does not bind it, nor the OpenSSL it brings.
constexpr const char* ZIP_LIBRARY = "libzip.so.4";

// The functions of libzip that reading an archive calls.
struct Zip {
    // decltype takes each signature from zip.h without referring to the function itself, so
    // nothing here needs libzip at link time. A new function needs both a field here and a bind
    // line in load_zip, or its pointer stays null.
    decltype(&::zip_error_init) error_init = nullptr;
    decltype(&::zip_error_fini) error_fini = nullptr;
    decltype(&::zip_error_strerror) error_strerror = nullptr;
    decltype(&::zip_source_buffer_create) source_buffer_create = nullptr;
    decltype(&::zip_source_free) source_free = nullptr;
    decltype(&::zip_open_from_source) open_from_source = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_get_num_entries) get_num_entries = nullptr;
    decltype(&::zip_get_name) get_name = nullptr;
    decltype(&::zip_stat_init) stat_init = nullptr;
    decltype(&::zip_stat_index) stat_index = nullptr;
    decltype(&::zip_strerror) strerror = nullptr;
    decltype(&::zip_fopen_index) fopen_index = nullptr;
    decltype(&::zip_fread) fread = nullptr;
    decltype(&::zip_fclose) fclose = nullptr;
    decltype(&::zip_file_strerror) file_strerror = nullptr;
};

fw::Result<Zip> load_zip() {
    // The first failure, of the open or of a bind, ends the function, so a returned table has all
    // its pointers set.
    const fw::SharedLibrary library = FW_TRY(fw::SharedLibrary::open(ZIP_LIBRARY));
    Zip zip;
    FW_TRY(library.bind(zip.error_init, "zip_error_init"));
    FW_TRY(library.bind(zip.error_fini, "zip_error_fini"));
    FW_TRY(library.bind(zip.error_strerror, "zip_error_strerror"));
    FW_TRY(library.bind(zip.source_buffer_create, "zip_source_buffer_create"));
    FW_TRY(library.bind(zip.source_free, "zip_source_free"));
    FW_TRY(library.bind(zip.open_from_source, "zip_open_from_source"));
    FW_TRY(library.bind(zip.discard, "zip_discard"));
    FW_TRY(library.bind(zip.get_num_entries, "zip_get_num_entries"));
    FW_TRY(library.bind(zip.get_name, "zip_get_name"));
    FW_TRY(library.bind(zip.stat_init, "zip_stat_init"));
    FW_TRY(library.bind(zip.stat_index, "zip_stat_index"));
    FW_TRY(library.bind(zip.strerror, "zip_strerror"));
    FW_TRY(library.bind(zip.fopen_index, "zip_fopen_index"));
    FW_TRY(library.bind(zip.fread, "zip_fread"));
    FW_TRY(library.bind(zip.fclose, "zip_fclose"));
    FW_TRY(library.bind(zip.file_strerror, "zip_file_strerror"));
    return zip;
}

// libzip, opened once for the process.
const fw::Result<Zip>& zip_library() {
    // The static is initialised once, even when several threads arrive together. A failure is kept
    // too: later calls get the same error without trying to open the library again.
    static const fw::Result<Zip> zip = load_zip();
    return zip;
}

// The deleters carry the function pointer taken from the table, since naming zip_discard directly
// would bring back the link dependency. Discarding closes the archive without writing anything,
// which suits a read-only use. unique_ptr does not call its deleter for a null pointer.
struct ZipCloser {
    decltype(&::zip_discard) discard;
    void operator()(zip_t* archive) const { discard(archive); }
};
struct ZipFileCloser {
    decltype(&::zip_fclose) close;
    void operator()(zip_file_t* file) const { close(file); }
};

std::string zip_error_text(const Zip& zip, zip_error_t* error) {
    // The text belongs to the error object, so it is copied before error_fini releases it. The
    // caller must not use the error again without another error_init.
    std::string text = zip.error_strerror(error);
    zip.error_fini(error);
    return text;
}

// Takes the first entry, in archive order, that is an NSIS setup program or a Windows Installer
// package out of the archive.
fw::Result<Package> installer_from_zip(std::span<const std::uint8_t> bytes) {
    const fw::Result<Zip>& library = zip_library();
    if (!library) return fw::error("cannot read ZIP archives: " + library.error());
    const Zip& zip = *library;
    zip_error_t error;
    zip.error_init(&error);
    // The 0 tells libzip not to free the buffer: it reads straight from the caller's bytes, which
    // must stay valid until the archive is discarded.
    zip_source_t* source = zip.source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) return fw::error("invalid ZIP archive: " + zip_error_text(zip, &error));
    std::unique_ptr<zip_t, ZipCloser> archive(zip.open_from_source(source, ZIP_RDONLY, &error),
                                              ZipCloser{zip.discard});
    if (!archive) {
        // A successful open hands the source over to the archive, but a failed one leaves it with
        // the caller, so it is freed on this path only.
        zip.source_free(source);
        return fw::error("invalid ZIP archive: " + zip_error_text(zip, &error));
    }
    zip.error_fini(&error);

    const zip_int64_t count = zip.get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // The raw flag returns the name as stored, with no character set conversion, which is
        // enough for comparing an ASCII extension. The archive owns the text.
        const char* name = zip.get_name(archive.get(), index, ZIP_FL_ENC_RAW);
        if (name == nullptr) continue;
        const std::optional<PackageKind> kind = entry_kind(name);
        if (!kind) continue;

        zip_stat_t stat;
        zip.stat_init(&stat);
        // The size may be used only when its bit is set in `valid`. From here on a failure ends
        // the search with an error; later entries are not tried in place of a damaged installer.
        if (zip.stat_index(archive.get(), index, 0, &stat) != 0 ||
            (stat.valid & ZIP_STAT_SIZE) == 0)
            return fw::error(std::string("invalid ZIP archive: ") + zip.strerror(archive.get()));
        // Declared after the archive, the file is destroyed before it on every return, so the
        // archive is still open when its entry is closed.
        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip.fopen_index(archive.get(), index, 0),
                                                        ZipFileCloser{zip.fclose});
        if (!file)
            return fw::error(std::string("invalid ZIP archive: ") + zip.strerror(archive.get()));
        std::vector<std::uint8_t> content(stat.size);
        const zip_int64_t read = zip.fread(file.get(), content.data(), content.size());
        // A short read counts as damage, so a package never holds a partly filled buffer. The
        // signed result is tested for a negative value before it is cast for the comparison.
        if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
            return fw::error(std::string("invalid ZIP archive: ") + zip.file_strerror(file.get()));
        // Moving the vector selects the owning constructor; the content has to outlive this
        // function, where a view of a local would not.
        return Package(*kind, std::move(content));
    }
    return fw::error(std::string(NOT_IN_ARCHIVE));
}

}  // namespace

fw::Result<Package> recognise_package(std::span<const std::uint8_t> bytes,
                                      PackagePlatform platform) {
    using namespace std::string_view_literals;
    // The platform is decided first, so a Linux build never reaches the ZIP code and does not load
    // libzip, and a Windows build rejects a Debian package as an invalid format.
    if (platform == PackagePlatform::Linux) {
        if (starts_with(bytes, "!<arch>\n"sv)) return Package(PackageKind::Deb, bytes);
        return fw::error(std::string(INVALID_FORMAT));
    }
    if (is_zip(bytes)) return installer_from_zip(bytes);
    if (starts_with(bytes, "MZ"sv)) return Package(PackageKind::Nsis, bytes);
    if (starts_with(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv))
        return Package(PackageKind::Msi, bytes);
    return fw::error(std::string(INVALID_FORMAT));
}

}  // namespace updater
