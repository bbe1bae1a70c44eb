/*
 * Runs the release command as a child process and compares its exit status, its output and the
 * files it writes with what a maker should see. A fixture sets up a source folder with an edition,
 * builds small Debian packages and serves the finished release over local https. What the command
 * wrote is then read back two ways: by its own check subcommand, and by the updater's parser and
 * download code in this process. The edition has to name the wanted key before a release is made,
 * and a release has to exist before it is published. Expected messages are compared word for word
 * in most places, so a change of wording in the command has to be made here too.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "framework/json.h"
#include "support/https_test_server.h"
#include "support/test_folder.h"
#include "support/update_packages.h"
#include "updater/deb_version.h"
#include "updater/feed.h"
#include "updater/minisign.h"
#include "updater/updater.h"

namespace {

namespace fs = std::filesystem;
using test_support::HttpsTestServer;
using test_support::TestCa;
using test_support::TestFolder;
using update_test::Bytes;
using update_test::make_deb;
using update_test::read_file;
using update_test::write_file;

// The two names belong together: a package PACKAGE at 1.0.2 for amd64 is written to the release
// folder as DEB_NAME. Tests that release another version spell the file name out.
const std::string PACKAGE = "tollan-testbed";
const std::string DEB_NAME = "tollan-testbed_1.0.2_amd64.deb";
// Ids of the two signing keys as the command prints them: the first belongs to the testbed key,
// which the unchanged edition names, the second to the fixture key1. They must change together
// with the key files.
const std::string TESTBED_KEY_ID = "B2D6E70C2AD3F38D";
const std::string KEY1_ID = "A473F61FA4D08D6E";
// This is libcurl's own text for a server certificate it cannot verify, so it follows the library
// and not the release command.
const std::string CURL_UNTRUSTED = "SSL peer certificate or SSH remote key was not OK";
// Strings at this level are initialised in the order they stand in, so this one has to stay below
// the two key ids it is built from. It is the case of a release signed with key1 and expected to
// carry the testbed key; the opposite case is spelled out where it occurs.
const std::string ANOTHER_KEY = "The signature was made with another key (key id " + KEY1_ID +
                                ", expected " + TESTBED_KEY_ID + ").";
// The build subcommand adds this after a key mismatch. The check subcommand has a hint of its own,
// which points to --pubkey instead.
const std::string ROTATE_HINT =
    "If the edition's pubkey is a new key and installed copies hold the one you sign with, cut "
    "this release with "
    "--rotate-from OLD.pub";

// One finished run of the command, with both streams in full. A status of -1 means that there was
// no normal exit, which matches none of the codes 0, 1 and 2 the tests expect.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Copies by length and not up to a zero byte, so it serves for whole packages as well as for JSON
// and key files.
std::string text_of(const fs::path& path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// The maker's side: a source folder whose testbed edition names `pubkey` (the testbed key unless
// given), release notes, packages made with dpkg-deb, and the served folders of a local https
// server.
class ReleaseCommand : public ::testing::Test {
  protected:
    // The edition folder has to exist before write_edition puts its file there. The release folder
    // is left out on purpose of the tests that look for its absence after a refusal. The edition's
    // pubkey is the base64 form of the whole public key file, not of the key line alone.
    ReleaseCommand() {
        fs::create_directories(source() / "editions/web");
        write_file(m_dir.path() / "notes.txt", "- Windows open where they were left.\n");
        write_edition(updater_test::base64(text_of(TESTBED_PUBLIC_KEY)));
    }

    fs::path source() const { return m_dir.path() / "source"; }
    // Gives the path and creates nothing; the release command makes the folder.
    fs::path out() const { return m_dir.path() / "out"; }

    // Starts from the testbed edition on each call and replaces one field, so the product name and
    // the apt keyring stay as they are and an earlier call leaves no trace. The command reads the
    // edition when it runs: a new key counts from the next run on.
    void write_edition(const std::string& pubkey) {
        fw::Json edition = fw::Json::parse(text_of(TESTBED_EDITION));
        edition["plugins"]["updater"]["pubkey"] = pubkey;
        write_file(source() / "editions/web/testbed.json", edition.dump(2));
    }

    // A package file named `name` at `version`, for this machine.
    fs::path deb(const std::string& name, const std::string& version) {
        // This is the maker's own file name, such as tollan-testbed-1.0.2.deb, which differs from
        // the name the release gets. A second call with the same name and version overwrites the
        // first file.
        const fs::path path = m_dir.path() / (name + "-" + version + ".deb");
        const Bytes bytes = make_deb(name, version, "", "amd64");
        write_file(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    // Runs the command with `input` as its standard input, which is no terminal.
    Outcome run(const std::vector<std::string>& arguments, const std::string& input = "") {
        // Single quotes keep an argument whole through the shell, with spaces in it or empty: an
        // empty edition name arrives as ''. An argument that holds a single quote itself would end
        // the quoting, so none may.
        std::string command = "'" + std::string(VARA_RELEASE) + "'";
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        // The three files have fixed names and are overwritten by the next run, which is why both
        // streams are copied into the result. They stay in the test's folder and show up in a
        // listing of it.
        const fs::path in = m_dir.path() / "stdin", out = m_dir.path() / "stdout",
                       err = m_dir.path() / "stderr";
        write_file(in, input);
        Outcome result;
        // The call returns a wait status and not the exit code: on Linux, exit code 1 comes back
        // as 256. WEXITSTATUS takes the code out, and has a meaning only after WIFEXITED has said
        // yes.
        const int status = std::system(
            (command + " <'" + in.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'")
                .c_str());
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = text_of(out);
        result.err = text_of(err);
        return result;
    }

    // `vara-release build testbed VERSION` of the given package, into out() unless `out` is given.
    Outcome release(const std::string& version, const fs::path& package, const std::string& key,
                    std::vector<std::string> extra = {}, const fs::path& out = {},
                    const std::string& input = "") {
        // The full set of options for a release that succeeds with a matching key and package, so
        // that a test names just what it changes. The parameter hides the method of the same name,
        // hence this->out() for the default folder.
        std::vector<std::string> arguments = {"build",
                                              "testbed",
                                              version,
                                              "--package",
                                              package,
                                              "--notes",
                                              (m_dir.path() / "notes.txt").string(),
                                              "--base-url",
                                              m_server.url("/testbed-desktop/"),
                                              "--key",
                                              key,
                                              "--out",
                                              (out.empty() ? this->out() : out).string(),
                                              "--source",
                                              source().string(),
                                              "--ca-file",
                                              TestCa::shared().ca_file()};
        // Extra options go to the end, after the complete command, so a test can add options such
        // as --previous or --repo without knowing the rest.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run(arguments, input);
    }

    // The argument replaces the default and is not added to it: a test that passes --pubkey has to
    // repeat --ca-file, and an empty list runs the check without the test CA. Edition and source
    // stay the same in both cases, so the key comes from the edition file unless --pubkey is
    // given.
    Outcome check(const std::vector<std::string>& extra = {"--ca-file",
                                                           TestCa::shared().ca_file()}) {
        std::vector<std::string> arguments = {
            "check",     m_server.url("/testbed-desktop/latest.json"),
            "--edition", "testbed",
            "--source",  source().string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run(arguments);
    }

    // Serves `folder` as the release location, as the maker uploads it.
    void publish(const fs::path& folder) {
        // The server hands out the files as they are on disk at the time of the request, so tests
        // change or replace files in the folder after this call and do not publish again. A failed
        // assertion here ends this helper and not the calling test.
        ASSERT_TRUE(m_server.server().set_mount_point("/testbed-desktop", folder));
    }

    // What an installed copy holding `pubkey_file` does with the published feed: the shell's own
    // feed parser, entry choice and verified download.
    fw::Result<std::vector<std::uint8_t>> download_as_installed_copy(
        const std::string& pubkey_file) {
        // The feed is read from the disk, but the package comes from the address in it, so the
        // release has to be published for the download to work.
        const fw::Result<updater::Manifest> manifest =
            updater::parse_manifest(text_of(out() / "latest.json"));
        if (!manifest) return fw::error(manifest.error());
        const updater::PlatformEntry entry =
            FW_TRY(updater::choose_platform_entry(*manifest, updater::linux_target()));
        updater::Update update;
        update.version = manifest->version_text;
        update.download_url = entry.url;
        update.signature = entry.signature;
        updater::Config config;
        // The key comes from the given file and not from the edition. That is what lets a test
        // play an older copy while the edition already names a new key.
        config.pubkey = updater_test::base64(text_of(pubkey_file));
        config.product = "Testbed";
        updater::Transport transport;
        transport.ca_file = TestCa::shared().ca_file();
        return updater::download(update, config, transport);
    }

    // Members are destroyed in reverse order, so the server goes before the folder it serves from.
    TestFolder m_dir;
    HttpsTestServer m_server;
};

// Each row changes one thing about a release that would otherwise pass, and expects status 1,
// exactly one message on standard error, nothing on standard output and no release folder.
TEST_F(ReleaseCommand, RefusesWhatInstalledCopiesWouldRefuseAndWritesNothing) {
    // sodium_init gives 0 the first time, 1 when the library is ready already and -1 when it
    // fails, so a test that runs later in the same process passes here too.
    ASSERT_GE(sodium_init(), 0);
    // Just the version of this feed matters to the rows that name it: they are refused on the
    // comparison with 1.0.2, before its package address or signature could be of use.
    m_server.serve("/published/latest.json", 200,
                   R"({"version":"1.0.2","url":"https://x.test/a.deb","signature":"x"})");
    const std::string published = m_server.url("/published/latest.json");
    const fs::path good = deb(PACKAGE, "1.0.2");
    // One byte of the files' archive flipped: the control fields still read.
    const fs::path corrupt = m_dir.path() / "corrupt.deb";
    std::string corrupted = text_of(good);
    // The byte lies 30 from the end, in the last member of the package, which is why the message
    // names data.tar. Flipping a bit keeps the size, and the expected text takes that size from
    // the file.
    corrupted[corrupted.size() - 30] ^= 1;
    write_file(corrupt, corrupted);
    const std::string refused = "vara-release: refused: ";
    // Rows for versions with a pre-release pack the Debian form: 1.0.3-rc.1 goes into the package
    // as 1.0.3~rc.1, since Debian sorts a tilde before the end of a version. The package thus
    // agrees with the version asked for, and the refusal comes from the rule the row is about.
    const struct {
        const char* name;
        std::string version;
        fs::path package;
        std::string key;
        std::vector<std::string> extra;
        std::string line;
    } cases[] = {
        {"a key that is not the edition's",
         "1.0.2",
         good,
         updater_test::fixture_path("key1.key"),
         {},
         refused + "installed copies that hold the edition's key would refuse this release: " +
             ANOTHER_KEY + " " + ROTATE_HINT + "\n"},
        {"a key file that is no secret key",
         "1.0.2",
         good,
         TESTBED_PUBLIC_KEY,
         {},
         refused + TESTBED_PUBLIC_KEY + " is not a Minisign secret key\n"},
        {"a package that does not unpack",
         "1.0.2",
         corrupt,
         TESTBED_KEY,
         {},
         refused + "the package does not unpack: dpkg-deb (subprocess): decompressing archive '" +
             corrupt.string() + "' (size=" + std::to_string(fs::file_size(corrupt)) +
             ") member 'data.tar': lzma error: compressed data is corrupt\n"},
        {"the published version",
         "1.0.2",
         good,
         TESTBED_KEY,
         {"--previous", published},
         refused + "the version 1.0.2 is not newer than the published 1.0.2: installed copies "
                   "would not offer it\n"},
        {"an older version",
         "1.0.1",
         deb(PACKAGE, "1.0.1"),
         TESTBED_KEY,
         {"--previous", published},
         refused + "the version 1.0.1 is not newer than the published 1.0.2: installed copies "
                   "would not offer it\n"},
        {"another package's name",
         "1.0.2",
         deb("tollan-other", "1.0.2"),
         TESTBED_KEY,
         {},
         refused +
             "the package is not the release the feed names: its Package is \"tollan-other\", "
             "expected \"" +
             PACKAGE + "\"\n"},
        {"a package of another version",
         "1.0.3",
         good,
         TESTBED_KEY,
         {},
         refused + "the package is not the release the feed names: its Version is \"1.0.2\", "
                   "expected \"1.0.3\"\n"},
        {"a pre-release, for stable without a repository",
         "1.0.3-rc.1",
         deb(PACKAGE, "1.0.3~rc.1"),
         TESTBED_KEY,
         {},
         refused + "the version 1.0.3-rc.1 is a pre-release, which is refused for stable: give "
                   "it to beta\n"},
        {"a build part",
         "1.0.3+b.1",
         deb(PACKAGE, "1.0.3+b.1"),
         TESTBED_KEY,
         {},
         refused + "the version 1.0.3+b.1 has a build part, which Debian orders by while "
                   "semantic versions ignore it: leave it out\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = release(c.version, c.package, c.key, c.extra);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.line);
        EXPECT_EQ(run.out, "");
        // Checked after each row, so a row that did write something is the one that fails, and no
        // later row starts with a filled folder.
        EXPECT_FALSE(fs::exists(out()));
    }
}

// Goes the maker's whole way: release, look at the two files, publish, check. Then it changes the
// published files and expects the check to get past the feed and stop at the package.
TEST_F(ReleaseCommand, ARightReleaseIsCheckedAsPublishedAndATamperedOneFailsAtItsStep) {
    // The published version is 1.0.1, one step below the release, so the comparison that refuses
    // an equal or older version lets 1.0.2 through.
    m_server.serve("/published/latest.json", 200,
                   R"({"version":"1.0.1","url":"https://x.test/a.deb","signature":"x"})");
    const Outcome made = release("1.0.2", deb(PACKAGE, "1.0.2"), TESTBED_KEY,
                                 {"--previous", m_server.url("/published/latest.json")});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string package_url = m_server.url("/testbed-desktop/" + DEB_NAME);
    // Taken from the file, since the size depends on how the package was compressed; the summary
    // of the release and the report of the check both have to give this number.
    const std::size_t size = fs::file_size(out() / DEB_NAME);
    EXPECT_EQ(made.out, "release Testbed 1.0.2 in " + out().string() + ":\n  " + DEB_NAME + "  " +
                            std::to_string(size) + " bytes, package " + PACKAGE +
                            " 1.0.2, signed with key " + TESTBED_KEY_ID +
                            " (the edition's key)\n  latest.json  version 1.0.2, package at " +
                            package_url + "\nupload both files as they are to " +
                            m_server.url("/testbed-desktop") + "/ (latest.json last)\n");
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(out()))
        written.push_back(entry.path().filename());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    // An exact list also shows that no temporary file stayed behind.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"latest.json", DEB_NAME}));
    const fw::Json feed = fw::Json::parse(text_of(out() / "latest.json"));
    // The notes go into the feed unchanged, with their final newline.
    EXPECT_EQ(feed["notes"], "- Windows open where they were left.\n");
    EXPECT_TRUE(updater::is_rfc3339_date_time(feed["pub_date"].get<std::string>()));

    publish(out());
    // The first line of a check that could read the feed. It opens the reports of the changed
    // releases below as well, because their feeds still name 1.0.2.
    const std::string feed_line =
        "feed " + m_server.url("/testbed-desktop/latest.json") + ": version 1.0.2\n";
    const Outcome checked = check();
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(
        checked.out,
        feed_line + "package " + package_url + ": " + std::to_string(size) +
            " bytes, signature verified with the edition's key\nidentity: package " + PACKAGE +
            " 1.0.2, as the feed names it\ninstalled copies of Testbed accept this release\n");
    // Without the staging server's CA the failure says how to give it.
    const Outcome untrusted = check({});
    EXPECT_EQ(untrusted.status, 1);
    // A check reports on standard output, failures included, whereas a refused build writes to
    // standard error. The step is printed first and its result after it, so a failure leaves the
    // open "feed ...: " line and starts on a new one.
    EXPECT_EQ(untrusted.out,
              "feed " + m_server.url("/testbed-desktop/latest.json") +
                  ": \nvara-release: check failed: Request to " +
                  m_server.url("/testbed-desktop/latest.json") + " failed: " + CURL_UNTRUSTED +
                  " (for a server whose certificate comes from a private CA, give that CA's bundle "
                  "with --ca-file FILE)\n");

    // The package in the folder changed after signing, then replaced by another genuinely signed
    // package that is not the release the feed names.
    const std::string original = text_of(out() / DEB_NAME);
    std::string changed = original;
    // One bit in the middle of the package is flipped: the size and the name stay right, and the
    // signature is what notices.
    changed[changed.size() / 2] ^= 1;
    const fs::path older_release = m_dir.path() / "older";
    // Made in a folder of its own, so the 1.0.2 release stays in place and the older package keeps
    // a genuine signature by the same key.
    ASSERT_EQ(release("1.0.1", deb(PACKAGE, "1.0.1"), TESTBED_KEY, {}, older_release).status, 0);
    const fw::Json older_feed = fw::Json::parse(text_of(older_release / "latest.json"));
    fw::Json swapped_feed = feed;
    // Takes the older signature and keeps version 1.0.2 and the address. Signature and package
    // bytes then match each other, so the check gets as far as comparing the release named in the
    // signature, 1.0.1, with the one in the feed.
    swapped_feed["platforms"]["linux-x86_64-deb"]["signature"] =
        older_feed["platforms"]["linux-x86_64-deb"]["signature"];
    const struct {
        const char* name;
        std::string package;
        fw::Json feed;
        std::string report;
    } cases[] = {
        {"bytes changed", changed, feed,
         "package " + package_url +
             ": \nvara-release: check failed: The signature does not match the data.\n"},
        // The release command's signature names the release it signed: the older one is refused on
        // it.
        {"another signed package", text_of(older_release / "tollan-testbed_1.0.1_amd64.deb"),
         swapped_feed,
         "package " + package_url +
             ": \nvara-release: check failed: the signature is for Testbed 1.0.1, the feed "
             "names 1.0.2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written for each row, so no row depends on what the one before left. The
        // older package goes under the 1.0.2 file name, because that is where the feed's address
        // points.
        write_file(out() / DEB_NAME, c.package);
        write_file(out() / "latest.json", c.feed.dump(2));
        const Outcome tampered = check();
        EXPECT_EQ(tampered.status, 1);
        EXPECT_EQ(tampered.out, feed_line + c.report);
    }
}

// Installed copies trust only the key compiled into them: the release that brings a new key is
// signed with the old one, and the release after it with the new one.
TEST_F(ReleaseCommand, ANewKeyReachesInstalledCopiesThroughAReleaseSignedWithTheOldOne) {
    ASSERT_GE(sodium_init(), 0);
    const std::string new_key = updater_test::fixture_path("key1.key");
    const std::string new_public_key = updater_test::fixture_path("key1.pub");
    // From here on key1 plays the new key and the testbed key the old one, which installed copies
    // still hold.
    write_edition(updater_test::base64(text_of(new_public_key)));

    // Without --rotate-from the old key no longer passes: the edition now names the new one.
    const Outcome unrotated = release("1.0.2", deb(PACKAGE, "1.0.2"), TESTBED_KEY);
    // The two ids stand the other way round than in ANOTHER_KEY: the release is signed with the
    // testbed key and the edition expects key1.
    EXPECT_EQ(unrotated.status, 1);
    EXPECT_EQ(
        unrotated.err,
        "vara-release: refused: installed copies that hold the edition's key would refuse this "
        "release: The signature was made with another key (key id " +
            TESTBED_KEY_ID + ", expected " + KEY1_ID + "). " + ROTATE_HINT + "\n");

    // The same package, key and edition as before; the added option names the old public key, and
    // with it the signature is accepted for a release whose edition holds another key.
    const Outcome handover = release("1.0.2", deb(PACKAGE, "1.0.2"), TESTBED_KEY,
                                     {"--rotate-from", TESTBED_PUBLIC_KEY}, out());
    ASSERT_EQ(handover.status, 0) << handover.err;
    EXPECT_NE(handover.out.find("signed with key " + TESTBED_KEY_ID +
                                " (the previous key; the release carries the new one)\n"),
              std::string::npos)
        << handover.out;
    publish(out());
    // The edition holds the new key now: the handover is checked with the key the copies hold.
    const Outcome with_new_key = check();
    // The release itself is in order. The check compares with the edition's key unless told
    // otherwise, so it fails here and its message names the option that helps.
    EXPECT_EQ(with_new_key.status, 1);
    EXPECT_NE(with_new_key.out.find(
                  "\nvara-release: check failed: The signature was made with another key (key id " +
                  TESTBED_KEY_ID + ", expected " + KEY1_ID +
                  "). A release that hands a new key over is checked with the key installed "
                  "copies hold: --pubkey OLD.pub\n"),
              std::string::npos)
        << with_new_key.out;
    const Outcome with_old_key =
        check({"--pubkey", TESTBED_PUBLIC_KEY, "--ca-file", TestCa::shared().ca_file()});
    EXPECT_EQ(with_old_key.status, 0) << with_old_key.out;
    EXPECT_NE(with_old_key.out.find(" bytes, signature verified with the key of " +
                                    std::string(TESTBED_PUBLIC_KEY) + "\n"),
              std::string::npos)
        << with_old_key.out;
    const fw::Result<std::vector<std::uint8_t>> by_old_copy =
        download_as_installed_copy(TESTBED_PUBLIC_KEY);
    ASSERT_TRUE(by_old_copy.ok()) << by_old_copy.error();
    // Compares the bytes and not just the success, so the copy is shown to receive the very file
    // in the release folder.
    EXPECT_EQ(*by_old_copy, read_file(out() / DEB_NAME));

    // The next release, signed with the new key, passes the rotated copies and no longer the old
    // ones.
    fs::remove_all(out());
    // Needs no --rotate-from, as the edition's key and the signing key are the same again. The
    // folder was removed because it held the handover release; the server still serves this path,
    // so the new files are online without another publish.
    const Outcome next = release("1.0.3", deb(PACKAGE, "1.0.3"), new_key);
    ASSERT_EQ(next.status, 0) << next.err;
    const fw::Result<std::vector<std::uint8_t>> by_rotated_copy =
        download_as_installed_copy(new_public_key);
    ASSERT_TRUE(by_rotated_copy.ok()) << by_rotated_copy.error();
    EXPECT_EQ(*by_rotated_copy, read_file(out() / "tollan-testbed_1.0.3_amd64.deb"));
    const fw::Result<std::vector<std::uint8_t>> by_old_copy_again =
        download_as_installed_copy(TESTBED_PUBLIC_KEY);
    ASSERT_FALSE(by_old_copy_again.ok());
    // A copy that skipped the handover release ends here: it still holds the old key, and 1.0.3 is
    // signed with the new one alone.
    EXPECT_EQ(by_old_copy_again.error(), "The signature was made with another key (key id " +
                                             KEY1_ID + ", expected " + TESTBED_KEY_ID + ").");
}

// The edition name becomes part of a file path in the source folder, so names with dots, slashes,
// capitals or spaces, and the empty one, are refused by both subcommands that are tried here.
TEST_F(ReleaseCommand, RefusesEditionNamesThatAreNoNamesAndAnOutFolderThatIsALink) {
    const fs::path good = deb(PACKAGE, "1.0.2");
    for (const std::string name :
         {"../x", "../../etc/passwd", "Testbed", "test bed", "testbed.json", ""}) {
        SCOPED_TRACE(name);
        // The result is called run as well, and inside its own initialiser that name already means
        // the variable, so the method has to be reached through this.
        const Outcome run = this->run({"build", name, "1.0.2", "--package", good.string(),
                                       "--notes", (m_dir.path() / "notes.txt").string(),
                                       "--base-url", "https://x.test/r", "--key", TESTBED_KEY,
                                       "--out", out().string(), "--source", source().string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "vara-release: refused: the edition name \"" + name +
                               "\" is not one: it may hold only a-z, 0-9 and \"-\"\n");
        const Outcome checked = this->run({"check", "https://x.test/latest.json", "--edition", name,
                                           "--source", source().string()});
        EXPECT_EQ(checked.status, 1);
        // The message starts with a newline here too. Elsewhere that ends an open step line; here
        // the name is refused before a step was printed, so the newline comes first.
        EXPECT_EQ(checked.out, "\nvara-release: check failed: the edition name \"" + name +
                                   "\" is not one: it may hold only a-z, 0-9 and \"-\"\n");
    }

    // The release is never written through a link that --out is, to an empty folder or elsewhere.
    const fs::path elsewhere = m_dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // The target is an existing empty folder, so nothing but the link itself can be the reason for
    // the refusal.
    fs::create_directory_symlink(elsewhere, out());
    const Outcome linked = release("1.0.2", good, TESTBED_KEY);
    EXPECT_EQ(linked.status, 1);
    EXPECT_EQ(linked.err,
              "vara-release: refused: --out " + out().string() + " is a symbolic link\n");
    // Both halves count: nothing was written to the folder behind the link, and the link was not
    // replaced by a real folder.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(fs::is_symlink(out()));

    // Without the link, the folder appears whole and nothing is left beside it.
    fs::remove(out());
    // The folder exists and is empty this time, which the release accepts.
    fs::create_directories(out());
    ASSERT_EQ(release("1.0.2", good, TESTBED_KEY).status, 0);
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(m_dir.path()))
        beside.push_back(entry.path().filename());
    std::sort(beside.begin(), beside.end());
    // The list holds what the test itself put there: the link's old target, the notes, the source,
    // the three files of run and the package. A working folder that the command left next to the
    // release would appear as one more name.
    EXPECT_EQ(beside, (std::vector<std::string>{"elsewhere", "notes.txt", "out", "source", "stderr",
                                                "stdin", "stdout", "tollan-testbed-1.0.2.deb"}));
}

// Anyone who can write the build folder could change the package between the command's reads of
// it: a FIFO gives the first reader the signed release and every later one another package. What is
// published is what was read first, checked and signed.
TEST_F(ReleaseCommand, PublishesTheBytesItSignedWhenThePackageChangesBetweenReads) {
    ASSERT_GE(sodium_init(), 0);
    // Both packages have version 1.0.2 and differ in their package name, so a mix of the two reads
    // would show in the published bytes. They are built before the threads start.
    const std::string first = text_of(deb(PACKAGE, "1.0.2"));
    const std::string later = text_of(deb("evil-rootkit", "1.0.2"));
    const fs::path fifo = m_dir.path() / "package.deb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // done is set by the test once the command has ended; stopped is the writer's answer that it
    // has left its loop and will open the FIFO no more.
    std::atomic<bool> done{false}, stopped{false};
    std::thread writer([&] {
        for (int reads = 0;; ++reads) {
            // Opening a FIFO for writing waits until a reader opens it, so each turn of the loop
            // begins with a reader.
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            // The flag is looked at after the open has returned, because the thread may have been
            // waiting in it when the command ended. The reader that woke it is then one of the
            // test's own and gets no data.
            if (fd < 0 || done) {
                if (fd >= 0) ::close(fd);
                break;
            }
            const std::string& bytes = reads == 0 ? first : later;
            // A pipe takes a limited amount at once, so one write may cover just a part of the
            // package; the loop goes on from where the last one stopped. A write that fails ends
            // the delivery to this reader.
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t wrote = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (wrote <= 0) break;
                at += static_cast<std::size_t>(wrote);
            }
            ::close(fd);
            // One read is one open: the next package goes to the next reader, once this one has
            // closed (a writer's open fails with ENXIO while no reader has the FIFO open).
            for (int probe; (probe = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0;) {
                ::close(probe);
                // A probe that opens means the last reader is still there. Going on now would let
                // the next open succeed at once and give the same reader a second package after
                // the first.
                std::this_thread::yield();
            }
        }
        stopped = true;
    });
    // Runs in this thread while the writer feeds it: the command gets the FIFO's path like that of
    // an ordinary package file.
    const Outcome made = release("1.0.2", fifo, TESTBED_KEY);
    // Has to be set before the loop below opens the FIFO, or the writer could take that open for a
    // real reader and start to write.
    done = true;
    // Readers that open and close at once let the writer's pending open return, until it has seen
    // that it is done.
    while (!stopped) {
        ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
        // One open would not be enough, since it may come and go before the writer has reached its
        // own open. The loop repeats until the writer reports that it has stopped. Opening for
        // reading with O_NONBLOCK returns at once, with or without a writer.
        std::this_thread::yield();
    }
    writer.join();
    ASSERT_EQ(made.status, 0) << made.err;
    // Compared inside EXPECT_TRUE, so a difference is reported as such and the bytes of two
    // packages are not printed.
    EXPECT_TRUE(text_of(out() / DEB_NAME) == first);
    publish(out());
    const fw::Result<std::vector<std::uint8_t>> downloaded =
        download_as_installed_copy(TESTBED_PUBLIC_KEY);
    ASSERT_TRUE(downloaded.ok()) << downloaded.error();
    EXPECT_TRUE(std::string(downloaded->begin(), downloaded->end()) == first);
}

// A key made with a password is opened before anything long starts, with the password given on
// standard input when there is no terminal (CI).
TEST_F(ReleaseCommand, AnEncryptedKeyIsOpenedFirstWithThePasswordFromStandardInput) {
    ASSERT_GE(sodium_init(), 0);
    const fs::path key = m_dir.path() / "keys/maker.key";
    fs::create_directories(key.parent_path());
    // The command creates a key pair: the secret key at the given path and the public key beside
    // it with .pub added. The password is the first line of the input and is given once.
    const Outcome made = run({"keygen", key.string()}, "s3cr3t password\n");
    ASSERT_EQ(made.status, 0) << made.err << made.out;
    EXPECT_EQ(made.err, "");
    // The edition has to name the new key, or the releases below would be refused for a key
    // mismatch and not for their password.
    write_edition(updater_test::base64(text_of(key.string() + ".pub")));
    // Kept to show that a refused build leaves the edition in the source folder as it was.
    const std::string edition_before = text_of(source() / "editions/web/testbed.json");

    // Without --package a build would follow; the source folder holds no project, so a key that
    // got past this step would end in "the build failed".
    const std::string refused = "vara-release: refused: ";
    // No input and an empty line are two things. Without any line there is no password to try, and
    // the command asks for one; a single newline is an empty password, which is warned about,
    // tried and found wrong.
    const struct {
        const char* name;
        std::string input;
        std::string err;
    } cases[] = {
        {"no password", "", refused + "no terminal: give the password on standard input\n"},
        {"a wrong password", "wrong\n",
         refused + "the key " + key.string() + " does not sign: Wrong password for that key\n"},
        {"an empty password", "\n",
         "vara-release: warning: the password is empty: whoever copies the secret key file can "
         "sign releases with it\n" +
             refused + "the key " + key.string() + " does not sign: Wrong password for that key\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = this->run(
            {"build", "testbed", "1.0.2", "--notes", (m_dir.path() / "notes.txt").string(),
             "--base-url", "https://x.test/r", "--key", key.string(), "--out", out().string(),
             "--source", source().string(), "--build-dir", (m_dir.path() / "build").string()},
            c.input);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        // The missing build folder shows that the key was tried before the build began.
        EXPECT_FALSE(fs::exists(m_dir.path() / "build"));
        EXPECT_EQ(text_of(source() / "editions/web/testbed.json"), edition_before);
    }

    // The two empty arguments stand for no extra options and the usual release folder; the
    // password is the last one.
    const Outcome released =
        release("1.0.2", deb(PACKAGE, "1.0.2"), key.string(), {}, {}, "s3cr3t password\n");
    ASSERT_EQ(released.status, 0) << released.err;
    EXPECT_EQ(released.err, "");
    publish(out());
    EXPECT_TRUE(download_as_installed_copy(key.string() + ".pub").ok());

    // A key made with an empty password works, with a warning each time.
    const fs::path open_key = m_dir.path() / "keys/open.key";
    // The same warning as in the table above, here on its own: an empty password is accepted when
    // the key was made with it, so the runs below succeed and still print this.
    const std::string warning =
        "vara-release: warning: the password is empty: whoever copies the secret key file can sign "
        "releases with it\n";
    const Outcome made_open = run({"keygen", open_key.string()}, "\n");
    ASSERT_EQ(made_open.status, 0) << made_open.err;
    EXPECT_EQ(made_open.err, warning);
    write_edition(updater_test::base64(text_of(open_key.string() + ".pub")));
    // The folder still holds the release signed with the first key; it is cleared so that the next
    // one starts without it.
    fs::remove_all(out());
    const Outcome released_open =
        release("1.0.2", deb(PACKAGE, "1.0.2"), open_key.string(), {}, {}, "\n");
    ASSERT_EQ(released_open.status, 0) << released_open.err;
    EXPECT_EQ(released_open.err, warning);
}

// Help is asked for in the first place, after other arguments and without a subcommand, and in
// each case the text goes to standard output with status 0. The test also looks for files that
// would appear if an option were taken for a file name.
TEST_F(ReleaseCommand, EverySubcommandExplainsItselfAndTakesNoHelpForAnArgument) {
    // Follows the usage of keygen, build and phase, which work with a secret key, and is left out
    // for check, which needs a public key at most. The general help prints it once, at the end.
    const std::string password =
        "The password of an encrypted secret key is asked on the terminal; without one, give it as "
        "the\n"
        "first line of standard input.\n";
    const std::string keygen =
        "usage: vara-release keygen SECRET-KEY\n"
        "       vara-release keygen --apt SECRET-KEY USER-ID\n";
    const std::string build =
        "usage: vara-release build EDITION VERSION --notes FILE --base-url URL --key SECRET-KEY "
        "--out FOLDER\n"
        "                          [--previous FEED-URL] [--rotate-from OLD-PUBLIC-KEY] "
        "[--build-dir FOLDER]\n"
        "                          [--source FOLDER] [--package DEB] [--ca-file FILE]\n"
        "                          [--repo FOLDER --apt-key SECRET-KEY [--channel stable|beta] "
        "[--phased PERCENT]]\n";
    const std::string phase =
        "usage: vara-release phase CHANNEL PERCENT --edition EDITION --repo FOLDER --apt-key "
        "SECRET-KEY\n"
        "                          [--source FOLDER]\n";
    const std::string check =
        "usage: vara-release check FEED-URL --edition EDITION [--pubkey PUBLIC-KEY] [--source "
        "FOLDER] [--ca-file FILE]\n";
    // In the longer rows the help option comes after a command line that is incomplete, and help
    // still wins over the complaint about what is missing.
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"keygen", "--help"}, keygen + password},
        {{"keygen", "-h"}, keygen + password},
        {{"build", "--help"}, build + password},
        {{"build", "testbed", "1.0.2", "--notes", "n.txt", "--help"}, build + password},
        {{"phase", "--help"}, phase + password},
        {{"check", "--help"}, check},
        {{"check", "https://x.test/latest.json", "--edition", "testbed", "--help"}, check},
        {{"--help"}, keygen + build + phase + check + password},
        {{"help"}, keygen + build + phase + check + password},
    };
    const fs::path before = fs::current_path();
    // A relative name such as --help would become a file in the current folder, so that is moved
    // to the test's own folder, where the last two lines look for it.
    fs::current_path(m_dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        const Outcome run = this->run(c.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
    // An option where the key file belongs is no key file.
    const Outcome option = run({"keygen", "--out"});
    // Status 2 stands for a command line that cannot be understood, as against 1 for a request
    // that was refused. The usage goes to standard error then, without the note on passwords.
    EXPECT_EQ(option.status, 2);
    EXPECT_EQ(option.err, keygen);
    // The current folder belongs to the whole process, so it is set back for the tests that
    // follow. The checks above use EXPECT, which lets a failed test get this far.
    fs::current_path(before);
    EXPECT_FALSE(fs::exists(m_dir.path() / "--help"));
    EXPECT_FALSE(fs::exists(m_dir.path() / "--out"));
}

// With --previous, the history of earlier releases comes from the package the published feed
// names; one that does not give it is refused before the build.
TEST_F(ReleaseCommand, TheHistoryOfEarlierReleasesIsReadFromThePreviousPackageBeforeTheBuild) {
    // A previous package with what the history is read from, or without it.
    const auto previous_package = [&](const std::string& name, bool changelog,
                                      const std::string& metainfo) {
        // Builds a package tree by hand, packs it and serves it with a feed that points to it,
        // then returns the feed's address. The name keeps tree, package and feed of each row
        // apart.
        const fs::path tree = m_dir.path() / ("tree-" + name);
        fs::create_directories(tree / "DEBIAN");
        write_file(tree / "DEBIAN/control",
                   "Package: " + PACKAGE +
                       "\nVersion: 1.0.1\nArchitecture: all\nMaintainer: Vara tests "
                       "<tests@example.com>\nDescription: the previous release\n");
        if (changelog) {
            fs::create_directories(tree / "usr/share/doc" / PACKAGE);
            write_file(tree / "usr/share/doc" / PACKAGE / "changelog",
                       PACKAGE + " (1.0.1) stable; urgency=medium\n");
            // gzip replaces the file by changelog.gz, the name the command looks for. With -n
            // neither the name nor the time of the original goes into it.
            update_test::run("gzip -9n '" +
                             (tree / "usr/share/doc" / PACKAGE / "changelog").string() + "'");
        }
        // An empty text means that the package gets no AppStream file at all, which is another
        // case than a file without a usable release.
        if (!metainfo.empty()) {
            fs::create_directories(tree / "usr/share/metainfo");
            write_file(tree / "usr/share/metainfo/com.vara.testbed.metainfo.xml", metainfo);
        }
        const fs::path deb = m_dir.path() / (name + ".deb");
        // --root-owner-group records root as the owner of the files, so the package can be built
        // by an ordinary user.
        update_test::run("dpkg-deb --root-owner-group --build '" + tree.string() + "' '" +
                         deb.string() + "' >/dev/null");
        m_server.serve("/previous/" + name + ".deb", 200, text_of(deb));
        m_server.serve("/previous/" + name + ".json", 200,
                       R"({"version":"1.0.1","url":")" +
                           m_server.url("/previous/" + name + ".deb") +
                           R"(","signature":"not checked for the history"})");
        return m_server.url("/previous/" + name + ".json");
    };
    // A release entry the command can read, with its date as year, month and day. The row with the
    // date "1 Dec" has the same shape and counts as listing no release.
    const std::string releases =
        "<releases>\n    <release version=\"1.0.1\" date=\"2026-12-01\"/>\n</releases>\n";
    // The feed itself is there, but nothing is served at the package address, so the request for
    // it gets status 404.
    m_server.serve("/previous/gone.json", 200,
                   R"({"version":"1.0.1","url":")" + m_server.url("/previous/gone.deb") +
                       R"(","signature":"x"})");
    const std::string refused =
        "vara-release: refused: cannot keep the history of the published 1.0.1: ";
    const struct {
        const char* name;
        std::string feed;
        std::string err;  // empty: the history is read and the build starts
    } cases[] = {
        {"a package that is gone", m_server.url("/previous/gone.json"),
         refused + "its package answered with status 404 Not Found\n"},
        {"no changelog", previous_package("no-changelog", false, releases),
         refused + "its package holds no readable usr/share/doc/" + PACKAGE + "/changelog.gz\n"},
        {"no AppStream file", previous_package("no-metainfo", true, ""),
         refused +
             "its package holds no readable usr/share/metainfo/com.vara.testbed.metainfo.xml\n"},
        {"no release in the AppStream file",
         previous_package("no-release", true,
                          "<releases>\n<release version=\"1.0.1\" date=\"1 Dec\"/>\n</releases>\n"),
         refused + "its AppStream file lists no release\n"},
        {"a whole history", previous_package("whole", true, releases), ""},
    };
    // The row with a whole history stands last, as its build does begin and may create the build
    // folder, whose absence the other rows check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = this->run(
            {"build", "testbed", "1.0.2", "--notes", (m_dir.path() / "notes.txt").string(),
             "--base-url", "https://x.test/r", "--key", TESTBED_KEY, "--out", out().string(),
             "--source", source().string(), "--build-dir", (m_dir.path() / "build").string(),
             "--previous", c.feed, "--ca-file", TestCa::shared().ca_file()});
        // Failure is expected in all rows, so the status alone says nothing about the history; the
        // message and the build folder tell how far the command came.
        EXPECT_EQ(run.status, 1);
        if (c.err.empty()) {
            // The source folder holds no project: the build that follows the history fails.
            EXPECT_NE(run.err.find("vara-release: refused: the build failed: cmake failed\n"),
                      std::string::npos)
                << run.err;
        } else {
            EXPECT_EQ(run.err, c.err);
            EXPECT_FALSE(fs::exists(m_dir.path() / "build"));
        }
        EXPECT_FALSE(fs::exists(out()));
    }
}

// Every file of a folder with its bytes, to see that a refused step left it as it was.
std::map<std::string, std::string> files_of(const fs::path& folder) {
    // Keys are paths relative to the folder and the map keeps them sorted, so two snapshots can be
    // compared with ==. An added, removed or changed file makes them differ; empty folders do not
    // show.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = text_of(entry.path());
    return files;
}

// The apt repository: a channel takes only versions newer than its own, the options that place a
// release are checked, and signing with a key that the edition's keyring does not hold leaves the
// published suite as it was; the edition's keyring verifies what the right key signed.
TEST_F(ReleaseCommand, TheRepositoryTakesWhatItsChannelTakesAndAnotherKeyLeavesItAsItWas) {
    const fs::path repository = m_dir.path() / "repository";
    const std::string archive_key = std::string(SOURCE_DIR) + "/tests/fixtures/testbed-archive.key";
    // Counts the calls to give each its own release folder, out1, out2 and so on, so a refusal
    // cannot come from files that an earlier call left.
    int outs = 0;
    // The package of `version` carries its Debian version, as the build makes it.
    const auto to_repository = [&](const std::string& version, std::vector<std::string> extra) {
        extra.insert(extra.begin(), {"--repo", repository.string(), "--apt-key", archive_key});
        // For 1.0.3-beta.1 the package gets 1.0.3~beta.1. Where no Debian version can be made, the
        // package takes the version as it is, and the refusal is left to the command.
        const fw::Result<std::string> packaged = updater::debian_version(version);
        return release(version, deb(PACKAGE, packaged ? *packaged : version), TESTBED_KEY, extra,
                       m_dir.path() / ("out" + std::to_string(++outs)));
    };
    // No channel is given, which means stable, as the first refusal below confirms. After the next
    // call stable stands at 1.0.1 and beta at 1.0.2, and the table builds on these two.
    const Outcome first = to_repository("1.0.1", {});
    ASSERT_EQ(first.status, 0) << first.err;
    const Outcome beta = to_repository("1.0.2", {"--channel", "beta", "--phased", "30"});
    ASSERT_EQ(beta.status, 0) << beta.err;

    const std::string refused = "vara-release: refused: ";
    // A version is compared with the newest in its own channel. By semantic order a pre-release
    // comes before its release, so 1.0.2-rc.1 is older than beta's 1.0.2 although its text is
    // longer.
    const struct {
        const char* name;
        std::string version;
        std::vector<std::string> extra;
        std::string line;
    } cases[] = {
        {"stable's own version",
         "1.0.1",
         {},
         refused + "the version 1.0.1 is not newer than 1.0.1, the newest in stable: installed "
                   "copies would not take it\n"},
        {"beta's own version",
         "1.0.2",
         {"--channel", "beta"},
         refused + "the version 1.0.2 is not newer than 1.0.2, the newest in beta: installed "
                   "copies would not take it\n"},
        {"another channel",
         "1.0.3",
         {"--channel", "nightly"},
         refused + "the channel \"nightly\" is neither stable nor beta\n"},
        {"a percentage over 100",
         "1.0.3",
         {"--phased", "101"},
         refused + "the percentage \"101\" is not a whole number from 0 to 100\n"},
        {"a pre-release for stable",
         "1.0.3-beta.1",
         {},
         refused + "the version 1.0.3-beta.1 is a pre-release, which is refused for stable: give "
                   "it to beta\n"},
        {"a pre-release older than beta's release",
         "1.0.2-rc.1",
         {"--channel", "beta"},
         refused + "the version 1.0.2-rc.1 is not newer than 1.0.2, the newest in beta: installed "
                   "copies would not take it\n"},
        {"a hyphen in a pre-release",
         "1.0.3-beta-1",
         {"--channel", "beta"},
         refused + "the version 1.0.3-beta-1 has a hyphen in its pre-release, which Debian reads "
                   "as the start of a revision: use dots between its parts\n"},
    };
    // Taken once both channels are filled and compared after the last refusal, so it covers the
    // rows of the table as well as the attempt with another key.
    const std::map<std::string, std::string> before = files_of(repository);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = to_repository(c.version, c.extra);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.line);
    }
    const Outcome without_repository =
        release("1.0.3", deb(PACKAGE, "1.0.3"), TESTBED_KEY, {"--phased", "10"});
    EXPECT_EQ(without_repository.err, refused + "--phased goes with --repo\n");

    // A key of someone else's: gpg makes one without a password for the test, in a home whose path
    // is short enough for the agent's socket.
    const TestFolder gnupg("gpg");
    const fs::path& home = gnupg.path();
    // GnuPG complains about a home folder that others can read, so access is limited to the owner.
    fs::permissions(home, fs::perms::owner_all);
    const std::string gpg = "gpg --homedir '" + home.string() + "' --batch --quiet ";
    update_test::run(gpg +
                     "--passphrase '' --quick-generate-key 'Someone else <else@example.com>' "
                     "ed25519 sign never");
    update_test::run(gpg + "--armor --output '" + (m_dir.path() / "other.key").string() +
                     "' --export-secret-keys");
    // gpg starts its agent in the background for this home; it is stopped here so that it does not
    // outlive the folder.
    update_test::run("gpgconf --homedir '" + home.string() + "' --kill gpg-agent");
    // The phase subcommand signs the channel's index anew without needing a package, which makes
    // it the short way to try a key that the edition's keyring lacks.
    const Outcome other =
        run({"phase", "stable", "50", "--edition", "testbed", "--source", source().string(),
             "--repo", repository.string(), "--apt-key", (m_dir.path() / "other.key").string()});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find(
                  refused +
                  "apt on every installed copy would refuse this repository: its InRelease does "
                  "not verify with the edition's keyring (plugins.updater.apt.keyring)\n"),
              std::string::npos)
        << other.err;
    // Signing takes place before the result can be verified, so this shows that the failed attempt
    // did not reach the published files.
    EXPECT_EQ(files_of(repository), before);

    const Outcome raised =
        run({"phase", "stable", "50", "--edition", "testbed", "--source", source().string(),
             "--repo", repository.string(), "--apt-key", archive_key});
    ASSERT_EQ(raised.status, 0) << raised.err;
    // The newlines on both sides make it a whole line, so a value such as 5 or 500 would not pass
    // for 50.
    EXPECT_NE(text_of(repository / "dists/stable/main/binary-amd64/Packages")
                  .find("\nPhased-Update-Percentage: 50\n"),
              std::string::npos);
    // Each channel has a feed of its own: the phase command raised stable to 50, and beta keeps
    // the 30 it was released with.
    EXPECT_EQ(fw::Json::parse(text_of(repository / "stable.json"))["rollout"], 50);
    EXPECT_EQ(fw::Json::parse(text_of(repository / "beta.json"))["rollout"], 30);
    const fs::path keyring = m_dir.path() / "edition-keyring.gpg";
    const fw::Json edition = fw::Json::parse(text_of(TESTBED_EDITION));
    // The keyring is stored in the edition as base64, and gpgv wants the decoded file. It accepts
    // signatures by keys in that keyring alone, as apt does with the key of a repository.
    write_file(keyring, updater::decode_base64(
                            edition["plugins"]["updater"]["apt"]["keyring"].get<std::string>())
                            .value());
    update_test::run("gpgv --keyring '" + keyring.string() + "' '" +
                     (repository / "dists/stable/InRelease").string() + "'");
    // The signature in InRelease is part of the file, while Release.gpg is separate and needs the
    // signed Release beside it. Apt can use either form, so both are verified, one in each
    // channel.
    update_test::run("gpgv --keyring '" + keyring.string() + "' '" +
                     (repository / "dists/beta/Release.gpg").string() + "' '" +
                     (repository / "dists/beta/Release").string() + "'");

    // A pre-release goes to beta: its package at the Debian version, the feed at the semantic one;
    // then its release, which both orders put after it, while the pre-release itself is refused
    // again.
    const Outcome pre_release = to_repository("1.0.3-beta.1", {"--channel", "beta"});
    ASSERT_EQ(pre_release.status, 0) << pre_release.err;
    // In the pool a package lies under the first letter of its name and then the name itself; the
    // file name carries the Debian version with the tilde.
    const std::string pooled = "pool/main/t/" + PACKAGE + "/" + PACKAGE + "_1.0.3~beta.1_amd64.deb";
    EXPECT_TRUE(fs::exists(repository / pooled));
    const std::string beta_index = text_of(repository / "dists/beta/main/binary-amd64/Packages");
    EXPECT_NE(beta_index.find("\nVersion: 1.0.3~beta.1\n"), std::string::npos) << beta_index;
    // Searches for the bare number, so neither the pre-release nor a release of 1.0.3 may have
    // reached stable.
    EXPECT_EQ(text_of(repository / "dists/stable/main/binary-amd64/Packages").find("1.0.3"),
              std::string::npos);
    const fw::Json beta_feed = fw::Json::parse(text_of(repository / "beta.json"));
    EXPECT_EQ(beta_feed["version"], "1.0.3-beta.1");
    // The feed gives the semantic version but points to the package under its Debian name, so the
    // two spellings have to be kept apart in the same file.
    EXPECT_TRUE(beta_feed["platforms"]["linux-x86_64-deb"]["url"].get<std::string>().ends_with(
        "/" + pooled));
    EXPECT_EQ(to_repository("1.0.3-beta.1", {"--channel", "beta"}).err,
              refused +
                  "the version 1.0.3-beta.1 is not newer than 1.0.3-beta.1, the newest in "
                  "beta: installed copies would not take it\n");
    const Outcome released = to_repository("1.0.3", {"--channel", "beta"});
    ASSERT_EQ(released.status, 0) << released.err;
    // With the newline right after it, the text does not match the entry for 1.0.3~beta.1 and can
    // be found only if the release itself is in the index.
    EXPECT_NE(
        text_of(repository / "dists/beta/main/binary-amd64/Packages").find("\nVersion: 1.0.3\n"),
        std::string::npos);
}

}  // namespace
