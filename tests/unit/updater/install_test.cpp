/*
 * Tests the steps that turn raw update bytes into an installation: recognising a package for a
 * platform, building the command that installs it, parsing the install helper's arguments, and
 * holding the package in a file that refuses changes. The ZIP inputs are built with libzip and,
 * for some cases, rewritten byte by byte so that a marker can stand before the first entry. Error
 * texts are compared whole, so rewording a message in the updater breaks these tests. One test
 * sets PATH for the whole process and leaves it set.
 */
#include "updater/install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/test_folder.h"
#include "updater/install_helper.h"
#include "updater/sealed_package.h"

namespace updater {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

using test_support::TestFolder;

// A ZIP archive holding the given entries in this order.
Bytes make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    TestFolder dir;
    const std::filesystem::path file = dir.path() / "archive.zip";
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open failed");
    // libzip does not copy a source buffer. It reads the bytes when zip_close writes the archive,
    // so this vector has to keep them alive until then.
    std::vector<std::string> contents;
    // Without the reserve, a later push_back could reallocate the vector and move its strings.
    // Short strings usually keep their characters inside the object, so pointers already handed to
    // libzip would dangle.
    contents.reserve(entries.size());
    for (const auto& [name, content] : entries) {
        contents.push_back(content);
        zip_source_t* source =
            zip_source_buffer(archive, contents.back().data(), contents.back().size(), 0);
        if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("zip_file_add failed");
    }
    // The archive is written to disk only here, so the file can't be read any earlier.
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
    if (entries.empty()) {
        // libzip writes no file for an empty archive: the bare end-of-central-directory record.
        std::string record = std::string("PK\x05\x06", 4) + std::string(18, '\0');
        // The 4 + 18 = 22 bytes are the fixed size of that record. Its counts and offsets are all
        // zero, which describes an archive with no entries.
        return bytes_of(record);
    }
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes prefixed(std::string_view prefix, const Bytes& bytes) {
    Bytes out = bytes_of(prefix);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// Adds to a little-endian 32-bit number in place; four bytes must exist from `at` on. For example,
// 2C 01 00 00 is 300, and adding 4 gives 30 01 00 00, which is 304.
void add_to_u32(Bytes& bytes, std::size_t at, std::uint32_t amount) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + i];
    value += amount;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The archive as written behind a leading marker (such as the spanned-archive marker): its recorded
// offsets count the marker too, as an archiver writing the marker records them.
Bytes behind_marker(std::string_view marker, Bytes archive) {
    const std::size_t end_record = archive.size() - 22;  // no archive comment in these fixtures
    // In the end record, offset 10 holds the number of entries and offset 16 the start of the
    // central directory. Only the low three bytes of that start are read, which is enough for
    // archives below 16 MiB.
    const std::size_t entries = archive[end_record + 10] | (archive[end_record + 11] << 8);
    std::size_t at = archive[end_record + 16] | (archive[end_record + 17] << 8) |
                     (archive[end_record + 18] << 16);
    // Each central directory header is 46 fixed bytes followed by a name, an extra field and a
    // comment of varying length, so the next header can only be found by adding up all three
    // lengths.
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t name = archive[at + 28] | (archive[at + 29] << 8);
        const std::size_t extra = archive[at + 30] | (archive[at + 31] << 8);
        const std::size_t comment = archive[at + 32] | (archive[at + 33] << 8);
        // Offset 42 holds the position of the entry's local header. With the four-byte marker
        // "PK00", the first entry's position 0 becomes 4.
        add_to_u32(archive, at + 42, static_cast<std::uint32_t>(marker.size()));
        at += 46 + name + extra + comment;
    }
    add_to_u32(archive, end_record + 16, static_cast<std::uint32_t>(marker.size()));
    // The marker is put in front last, because every index used above counts from the start of the
    // unmarked archive.
    return prefixed(marker, archive);
}

std::string text_of(std::span<const std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The installer comes second, so finding it takes a search through the entries. This is built
// during static initialisation, where an exception from make_zip ends the whole test program
// instead of failing one test.
const Bytes TEXT_THEN_EXE =
    make_zip({{"README.txt", "read me"}, {"Velmora_1.0.2_x64-setup.exe", "MZ nsis setup"}});

TEST(RecognisePackage, WindowsKindsAndArchiveEntries) {
    const Bytes compound = prefixed("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", bytes_of("rest of msi"));
    struct Case {
        std::string name;
        Bytes input;
        PackageKind kind;
        std::string installer;  // the bytes the installer should consist of
    };
    // The archive cases fix how an entry is chosen: archive order decides between two installers,
    // a folder in the name does not matter, and the name must end in a dot and the extension. That
    // is why "setup.exe.txt" and plain "exe" are passed over for "setup.msi".
    const std::vector<Case> cases = {
        {"setup program", bytes_of("MZ\x90\x00 setup"), PackageKind::Nsis, "MZ\x90\x00 setup"},
        {"installer package", compound, PackageKind::Msi, text_of(compound)},
        {"executable after a text file", TEXT_THEN_EXE, PackageKind::Nsis, "MZ nsis setup"},
        {"first installer entry wins",
         make_zip(
             {{"notes.txt", "n"}, {"sub/Velmora.msi", "msi bytes"}, {"setup.exe", "exe bytes"}}),
         PackageKind::Msi, "msi bytes"},
        {"spanned-archive marker", behind_marker("PK00", TEXT_THEN_EXE), PackageKind::Nsis,
         "MZ nsis setup"},
        {"split-archive signature", behind_marker("PK\x07\x08", TEXT_THEN_EXE), PackageKind::Nsis,
         "MZ nsis setup"},
        {"extension must be the last one",
         make_zip({{"setup.exe.txt", "no"}, {"exe", "no"}, {"setup.msi", "yes"}}), PackageKind::Msi,
         "yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fw::Result<Package> package = recognise_package(c.input, PackagePlatform::Windows);
        // ASSERT leaves the test function, so the first case that is not recognised also stops the
        // cases after it. The EXPECT checks below let the loop go on.
        ASSERT_TRUE(package.ok()) << package.error();
        EXPECT_EQ(package->kind(), c.kind);
        EXPECT_EQ(text_of(package->bytes()), c.installer);
    }
}

// Separates two refusals: bytes of a kind the platform does not take are an invalid format, while
// a readable archive without a suitable entry gets the "not found" text. The same ZIP that Windows
// accepts is an invalid format on Linux.
TEST(RecognisePackage, RefusesWhatTheBuildCannotInstall) {
    const std::string invalid = "invalid updater binary format";
    const std::string not_found = "binary for the current target not found in the archive";
    struct Case {
        std::string name;
        Bytes input;
        PackagePlatform platform;
        std::string error;
    };
    // The Debian magic is eight bytes including its newline, so the seven bytes "!<arch>" alone
    // are refused. An archive with no entries still counts as an archive and ends in "not found".
    const std::vector<Case> cases = {
        {"empty", {}, PackagePlatform::Windows, invalid},
        {"text", bytes_of("hello world"), PackagePlatform::Windows, invalid},
        {"single M", bytes_of("M"), PackagePlatform::Windows, invalid},
        {"Debian package on Windows", bytes_of("!<arch>\ndebian-binary"), PackagePlatform::Windows,
         invalid},
        {"ZIP without an installer", make_zip({{"README.txt", "x"}, {"app.deb", "y"}}),
         PackagePlatform::Windows, not_found},
        {"empty ZIP archive", make_zip({}), PackagePlatform::Windows, not_found},
        {"setup program on Linux", bytes_of("MZ setup"), PackagePlatform::Linux, invalid},
        {"ZIP on Linux", TEXT_THEN_EXE, PackagePlatform::Linux, invalid},
        {"archive magic without newline", bytes_of("!<arch>"), PackagePlatform::Linux, invalid},
        {"empty on Linux", {}, PackagePlatform::Linux, invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fw::Result<Package> package = recognise_package(c.input, c.platform);
        ASSERT_FALSE(package.ok());
        EXPECT_EQ(package.error(), c.error);
    }
}

TEST(RecognisePackage, CorruptZipIsReportedAsSuch) {
    const fw::Result<Package> package =
        recognise_package(bytes_of("PK\x03\x04 not really an archive"), PackagePlatform::Windows);
    ASSERT_FALSE(package.ok());
    // The leading PK bytes are enough to have the input treated as a ZIP. The words after the
    // colon are libzip's own error text, so they depend on the library's wording.
    EXPECT_EQ(package.error(), "invalid ZIP archive: Not a zip archive");
}

TEST(RecognisePackage, DebianPackageIsTakenAsItIs) {
    const Bytes deb =
        bytes_of("!<arch>\ndebian-binary   1342943816  0     0     100644  4         `\n2.0\n");
    fw::Result<Package> package = recognise_package(deb, PackagePlatform::Linux);
    ASSERT_TRUE(package.ok()) << package.error();
    EXPECT_EQ(package->kind(), PackageKind::Deb);
    // Comparing the pointers shows that the package refers to the caller's bytes and makes no
    // copy, so the input must outlive the Package.
    EXPECT_EQ(package->bytes().data(), deb.data());
    EXPECT_EQ(package->bytes().size(), deb.size());
}

TEST(RecognisePackage, ExtractedInstallerSurvivesAMove) {
    fw::Result<Package> package = recognise_package(TEXT_THEN_EXE, PackagePlatform::Windows);
    ASSERT_TRUE(package.ok());
    // Moving the Package out of the Result must leave bytes() pointing at the extracted content
    // and not into the object it was moved from.
    const Package moved = std::move(package).value();
    EXPECT_EQ(text_of(moved.bytes()), "MZ nsis setup");
}

TEST(DebInstall, InstallCommandLines) {
    // "/usr/bin/true" and "/usr/bin/env" stand in for the helper and pkexec, which need not be
    // installed here.
    const std::string hash(64, 'a');
    DebInstallOptions helper;
    helper.helper = {"/usr/bin/true"};
    DebInstallOptions elevated = helper;
    elevated.pkexec = "/usr/bin/env";
    DebInstallOptions never = elevated;
    never.elevation = Elevation::Never;
    DebInstallOptions with_arguments = helper;
    with_arguments.helper = {"/usr/bin/true", "--root", "/tmp/r"};
    struct Case {
        std::string name;
        // A reference to one of the option objects above, which must outlive the table. A
        // temporary written into a case would be gone before the loop reads it.
        const DebInstallOptions& options;
        bool is_root;
        std::vector<std::string> command;
    };
    // The command is always put together in the same order: pkexec if it is needed, the helper
    // with its own arguments, the version, the hash. pkexec appears only when the caller is not
    // root and elevation is not turned off.
    const std::vector<Case> cases = {
        {"root runs the helper itself", helper, true, {"/usr/bin/true", "1.0.2", hash}},
        {"through pkexec", elevated, false, {"/usr/bin/env", "/usr/bin/true", "1.0.2", hash}},
        {"root never elevates", elevated, true, {"/usr/bin/true", "1.0.2", hash}},
        {"elevation turned off", never, false, {"/usr/bin/true", "1.0.2", hash}},
        {"the helper's own arguments first",
         with_arguments,
         true,
         {"/usr/bin/true", "--root", "/tmp/r", "1.0.2", hash}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fw::Result<std::vector<std::string>> command =
            install_command(c.options, "tollan", "1.0.2", hash, c.is_root);
        ASSERT_TRUE(command.ok()) << command.error();
        EXPECT_EQ(*command, c.command);
    }

    // Nothing is looked up in PATH, which the user controls: a program is an absolute path or
    // refused.
    ::setenv("PATH", "/usr/bin:/bin", 1);
    // The PATH just set lists the usual directories of `true` and `env`, so a lookup by bare name
    // would normally succeed. The refusals below therefore show that no lookup takes place.
    DebInstallOptions by_name = helper;
    by_name.helper = {"true"};
    DebInstallOptions pkexec_by_name;
    pkexec_by_name.helper = {"/usr/bin/true"};
    pkexec_by_name.pkexec = "env";
    // Default options name no helper, so its path is derived from the package name, and the
    // made-up name leads to a file that should not exist. The pkexec case runs as non-root because
    // root's command leaves pkexec out.
    const struct {
        const char* name;
        DebInstallOptions options;
        bool is_root;
        std::string error;
    } refused[] = {
        {"the package's helper is not installed", DebInstallOptions{}, true,
         "/usr/lib/vara-no-such-package/install-update is not an executable program"},
        {"a helper named without its path", by_name, true, "true is not an executable program"},
        {"pkexec named without its path", pkexec_by_name, false,
         "env is not an executable program"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            install_command(c.options, "vara-no-such-package", "1.0.2", hash, c.is_root).error(),
            c.error);
    }
    EXPECT_EQ(install_helper_path("tollan"), "/usr/lib/tollan/install-update");
}

TEST(DebInstall, SplitsCommandLines) {
    using Args = std::vector<std::string>;
    // The lengths are given because a plain literal would end at its first NUL. A NUL ends an
    // argument and does not separate two: the last one adds no empty argument, while two in a row
    // give an empty one, as in "velmora", "", "last".
    const std::vector<std::pair<std::string, Args>> cases = {
        {std::string("/usr/bin/velmora\0", 17), {"/usr/bin/velmora"}},
        {std::string("velmora\0--flag\0two words\0", 25), {"velmora", "--flag", "two words"}},
        {std::string("velmora\0\0last\0", 14), {"velmora", "", "last"}},
        {"", {}},
    };
    for (const auto& [cmdline, arguments] : cases)
        EXPECT_EQ(split_command_line(cmdline), arguments);
}

TEST(DebInstall, OwnCommandLineStartsWithTheExecutable) {
    const fw::Result<std::vector<std::string>> command = own_command_line();
    ASSERT_TRUE(command.ok()) << command.error();
    ASSERT_FALSE(command->empty());
    // The first word is the resolved path of the running program and not argv[0], which can be
    // relative when the program is started from a shell.
    EXPECT_EQ(command->front(), std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_TRUE(std::filesystem::path(command->front()).is_absolute());
}

TEST(InstallHelper, TakesAVersionAndAHashOnly) {
    const std::string hash = sha256_hex(bytes_of("abc"));
    // The hash of "abc" as the SHA-256 standard gives it.
    EXPECT_EQ(hash, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string usage = "usage: install-update VERSION SHA256 < PACKAGE";
    // A third argument is refused because the package arrives on standard input. Text shaped like
    // an option fails as a version, and "1.0" fails for lack of a third number. The last three
    // hashes each break one rule: length, letter case, digit range.
    const struct {
        std::vector<std::string> arguments;
        std::string error;  // empty: taken
    } cases[] = {
        {{"1.0.2", hash}, ""},
        {{"2.0.0-rc.1+build.5", hash}, ""},
        {{}, usage},
        {{"1.0.2"}, usage},
        {{"1.0.2", hash, "/tmp/update.deb"}, usage},
        {{"-oDPkg::Pre-Invoke::=id", hash}, usage + ": the version is not a version"},
        {{"1.0", hash}, usage + ": the version is not a version"},
        {{"1.0.2", std::string(63, 'a')}, usage + ": SHA256 is 64 lower-case hex digits"},
        {{"1.0.2", std::string(64, 'A')}, usage + ": SHA256 is 64 lower-case hex digits"},
        {{"1.0.2", std::string(63, 'a') + "g"}, usage + ": SHA256 is 64 lower-case hex digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const fw::Result<InstallHelperRequest> request =
            parse_install_helper_arguments(c.arguments);
        if (c.error.empty()) {
            ASSERT_TRUE(request.ok()) << request.error();
            EXPECT_EQ(request->version, c.arguments[0]);
            EXPECT_EQ(request->sha256, c.arguments[1]);
        } else {
            EXPECT_EQ(request.error(), c.error);
        }
    }
}

// The bytes that were verified are the bytes that programs read, and nobody can change them after.
TEST(SealedPackage, HoldsTheBytesAndRefusesEveryChange) {
    const Bytes deb = bytes_of("!<arch>\nfake package body");
    fw::Result<SealedPackage> sealed = SealedPackage::create(deb);
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    std::ifstream in(sealed->path(), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              text_of(deb));

    const int writable = ::open(sealed->path().c_str(), O_RDWR);
    // Opening for writing has to succeed, as the seals act on later changes and not on open. With
    // a descriptor of -1 the calls below would fail too, and the test would pass for the wrong
    // reason.
    ASSERT_GE(writable, 0);
    EXPECT_LT(::write(writable, "x", 1), 0);
    // Shrinking and growing are governed by separate seals, so both are tried: down to 0 bytes,
    // and up to 1 MiB from a body of 25 bytes.
    EXPECT_NE(::ftruncate(writable, 0), 0);
    EXPECT_NE(::ftruncate(writable, 1 << 20), 0);
    ::close(writable);
    // Adding an empty set of seals would change nothing, yet the kernel refuses even that once
    // F_SEAL_SEAL is set.
    EXPECT_NE(::fcntl(sealed->fd(), F_ADD_SEALS, 0), 0);  // the seals themselves are sealed
    // A new stream reads from the start again, since the first one is already at its end.
    std::ifstream again(sealed->path(), std::ios::binary);
    EXPECT_EQ(
        std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()),
        text_of(deb));
}

}  // namespace
}  // namespace updater
