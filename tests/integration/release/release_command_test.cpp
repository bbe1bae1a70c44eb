#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "framework/json.h"
#include "support/https_test_server.h"
#include "support/test_folder.h"
#include "support/update_packages.h"
#include "updater/feed.h"
#include "updater/minisign.h"
#include "updater/updater.h"

namespace {

namespace fs = std::filesystem;
using update_test::Bytes;
using update_test::make_deb;
using update_test::read_file;
using test_support::TestFolder;
using update_test::write_file;
using test_support::HttpsTestServer;
using test_support::TestCa;

const std::string PACKAGE = "tollan-testbed";
const std::string DEB_NAME = "tollan-testbed_1.0.2_amd64.deb";
const std::string TESTBED_KEY_ID = "B2D6E70C2AD3F38D";
const std::string KEY1_ID = "A473F61FA4D08D6E";

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string text_of(const fs::path& path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// The maker's side: a source folder whose testbed edition names `pubkey` (the testbed key unless
// given), release notes, packages made with dpkg-deb, and the served folders of a local https server.
class ReleaseCommand : public ::testing::Test {
protected:
    ReleaseCommand() {
        fs::create_directories(source() / "editions/web");
        write_file(m_dir.path() / "notes.txt", "- Windows open where they were left.\n");
        write_edition(updater_test::base64(text_of(TESTBED_PUBLIC_KEY)));
    }

    fs::path source() const { return m_dir.path() / "source"; }
    fs::path out() const { return m_dir.path() / "out"; }

    void write_edition(const std::string& pubkey) {
        fw::Json edition = fw::Json::parse(text_of(TESTBED_EDITION));
        edition["plugins"]["updater"]["pubkey"] = pubkey;
        write_file(source() / "editions/web/testbed.json", edition.dump(2));
    }

    // A package file named `name` at `version`, for this machine.
    fs::path deb(const std::string& name, const std::string& version) {
        const fs::path path = m_dir.path() / (name + "-" + version + ".deb");
        const Bytes bytes = make_deb(name, version, "", "amd64");
        write_file(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    Outcome run(const std::vector<std::string>& arguments) {
        std::string command = "'" + std::string(VARA_RELEASE) + "'";
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        const fs::path out = m_dir.path() / "stdout", err = m_dir.path() / "stderr";
        Outcome result;
        const int status = std::system((command + " >'" + out.string() + "' 2>'" + err.string() + "'").c_str());
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = text_of(out);
        result.err = text_of(err);
        return result;
    }

    // `vara-release build testbed VERSION` of the given package, into out() unless `out` is given.
    Outcome release(const std::string& version, const fs::path& package, const std::string& key,
                std::vector<std::string> extra = {}, const fs::path& out = {}) {
        std::vector<std::string> arguments = {"build",      "testbed",
                                              version,      "--package",
                                              package,      "--notes",
                                              (m_dir.path() / "notes.txt").string(), "--base-url",
                                              m_server.url("/testbed-desktop/"),   "--key",
                                              key,          "--out",
                                              (out.empty() ? this->out() : out).string(), "--source",
                                              source().string(), "--ca-file",
                                              TestCa::shared().ca_file()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run(arguments);
    }

    Outcome check() {
        return run({"check", m_server.url("/testbed-desktop/latest.json"), "--edition", "testbed", "--source",
                    source().string(), "--ca-file", TestCa::shared().ca_file()});
    }

    // Serves `folder` as the release location, as the maker uploads it.
    void publish(const fs::path& folder) { ASSERT_TRUE(m_server.server().set_mount_point("/testbed-desktop", folder)); }

    // What an installed copy holding `pubkey_file` does with the published feed: the shell's own
    // feed parser, entry choice and verified download.
    fw::Result<std::vector<std::uint8_t>> download_as_installed_copy(const std::string& pubkey_file) {
        const fw::Result<updater::Manifest> manifest = updater::parse_manifest(text_of(out() / "latest.json"));
        if (!manifest) return fw::error(manifest.error());
        const updater::PlatformEntry entry = FW_TRY(updater::choose_platform_entry(*manifest, updater::linux_target()));
        updater::Update update;
        update.version = manifest->version_text;
        update.download_url = entry.url;
        update.signature = entry.signature;
        updater::Config config;
        config.pubkey = updater_test::base64(text_of(pubkey_file));
        updater::Transport transport;
        transport.ca_file = TestCa::shared().ca_file();
        return updater::download(update, config, transport);
    }

    TestFolder m_dir;
    HttpsTestServer m_server;
};

TEST_F(ReleaseCommand, RefusesWhatInstalledCopiesWouldRefuseAndWritesNothing) {
    ASSERT_GE(sodium_init(), 0);
    m_server.serve("/published/latest.json", 200, R"({"version":"1.0.2","url":"https://x.test/a.deb","signature":"x"})");
    const std::string published = m_server.url("/published/latest.json");
    const fs::path good = deb(PACKAGE, "1.0.2");
    const std::string refused = "vara-release: refused: ";
    const struct {
        const char* name;
        std::string version;
        fs::path package;
        std::string key;
        std::vector<std::string> extra;
        std::string line;
    } cases[] = {
        {"a key that is not the edition's", "1.0.2", good, updater_test::fixture_path("key1.key"), {},
         refused + "every installed copy would refuse this release: The signature was made with another key (key id " +
             KEY1_ID + ", expected " + TESTBED_KEY_ID + ").\n"},
        {"the published version", "1.0.2", good, TESTBED_KEY, {"--previous", published},
         refused + "the version 1.0.2 is not newer than the published 1.0.2: installed copies would not offer it\n"},
        {"an older version", "1.0.1", deb(PACKAGE, "1.0.1"), TESTBED_KEY, {"--previous", published},
         refused + "the version 1.0.1 is not newer than the published 1.0.2: installed copies would not offer it\n"},
        {"another package's name", "1.0.2", deb("tollan-other", "1.0.2"), TESTBED_KEY, {},
         refused + "the package is not the release the feed names: its Package is \"tollan-other\", expected \"" +
             PACKAGE + "\"\n"},
        {"a package of another version", "1.0.3", good, TESTBED_KEY, {},
         refused + "the package is not the release the feed names: its Version is \"1.0.2\", expected \"1.0.3\"\n"},
        {"a pre-release", "1.0.3-rc.1", good, TESTBED_KEY, {},
         refused + "the version 1.0.3-rc.1 has a pre-release or build part, which Debian orders otherwise than "
                   "installed copies do: use major.minor.patch\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = release(c.version, c.package, c.key, c.extra);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.line);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(out()));
    }
}

TEST_F(ReleaseCommand, ARightReleaseIsCheckedAsPublishedAndATamperedOneFailsAtItsStep) {
    m_server.serve("/published/latest.json", 200, R"({"version":"1.0.1","url":"https://x.test/a.deb","signature":"x"})");
    const Outcome made = release("1.0.2", deb(PACKAGE, "1.0.2"), TESTBED_KEY,
                             {"--previous", m_server.url("/published/latest.json")});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string package_url = m_server.url("/testbed-desktop/" + DEB_NAME);
    const std::size_t size = fs::file_size(out() / DEB_NAME);
    EXPECT_EQ(made.out, "release Testbed 1.0.2 in " + out().string() + ":\n  " + DEB_NAME + "  " +
                            std::to_string(size) + " bytes, package " + PACKAGE + " 1.0.2, signed with key " +
                            TESTBED_KEY_ID + " (the edition's key)\n  latest.json  version 1.0.2, package at " +
                            package_url + "\nupload both files as they are to " +
                            m_server.url("/testbed-desktop") + "/ (latest.json last)\n");
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(out())) written.push_back(entry.path().filename());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"latest.json", DEB_NAME}));
    const fw::Json feed = fw::Json::parse(text_of(out() / "latest.json"));
    EXPECT_EQ(feed["notes"], "- Windows open where they were left.\n");
    EXPECT_TRUE(updater::is_rfc3339_date_time(feed["pub_date"].get<std::string>()));

    publish(out());
    const std::string feed_line = "feed " + m_server.url("/testbed-desktop/latest.json") + ": version 1.0.2\n";
    const Outcome checked = check();
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(checked.out, feed_line + "package " + package_url + ": " + std::to_string(size) +
                               " bytes, signature verified with the edition's key\nidentity: package " + PACKAGE +
                               " 1.0.2, as the feed names it\ninstalled copies of Testbed accept this release\n");

    // The package in the folder changed after signing, then replaced by another genuinely signed
    // package that is not the release the feed names.
    const std::string original = text_of(out() / DEB_NAME);
    std::string changed = original;
    changed[changed.size() / 2] ^= 1;
    const fs::path older_release = m_dir.path() / "older";
    ASSERT_EQ(release("1.0.1", deb(PACKAGE, "1.0.1"), TESTBED_KEY, {}, older_release).status, 0);
    const fw::Json older_feed = fw::Json::parse(text_of(older_release / "latest.json"));
    fw::Json swapped_feed = feed;
    swapped_feed["platforms"]["linux-x86_64-deb"]["signature"] = older_feed["platforms"]["linux-x86_64-deb"]["signature"];
    const struct {
        const char* name;
        std::string package;
        fw::Json feed;
        std::string report;
    } cases[] = {
        {"bytes changed", changed, feed,
         "package " + package_url + ": \nvara-release: check failed: The signature does not match the data.\n"},
        {"another signed package", text_of(older_release / "tollan-testbed_1.0.1_amd64.deb"), swapped_feed,
         "package " + package_url + ": " + std::to_string(fs::file_size(older_release / "tollan-testbed_1.0.1_amd64.deb")) +
             " bytes, signature verified with the edition's key\nidentity: \nvara-release: check failed: the package is not the "
             "release the feed names: its Version is \"1.0.1\", expected \"1.0.2\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
    write_edition(updater_test::base64(text_of(new_public_key)));

    // Without --rotate-from the old key no longer passes: the edition now names the new one.
    const Outcome unrotated = release("1.0.2", deb(PACKAGE, "1.0.2"), TESTBED_KEY);
    EXPECT_EQ(unrotated.status, 1);
    EXPECT_NE(unrotated.err.find("every installed copy would refuse this release"), std::string::npos) << unrotated.err;

    const Outcome handover =
        release("1.0.2", deb(PACKAGE, "1.0.2"), TESTBED_KEY, {"--rotate-from", TESTBED_PUBLIC_KEY}, out());
    ASSERT_EQ(handover.status, 0) << handover.err;
    EXPECT_NE(handover.out.find("signed with key " + TESTBED_KEY_ID +
                                " (the previous key; the release carries the new one)\n"),
              std::string::npos)
        << handover.out;
    publish(out());
    const fw::Result<std::vector<std::uint8_t>> by_old_copy = download_as_installed_copy(TESTBED_PUBLIC_KEY);
    ASSERT_TRUE(by_old_copy.ok()) << by_old_copy.error();
    EXPECT_EQ(*by_old_copy, read_file(out() / DEB_NAME));

    // The next release, signed with the new key, passes the rotated copies and no longer the old ones.
    fs::remove_all(out());
    const Outcome next = release("1.0.3", deb(PACKAGE, "1.0.3"), new_key);
    ASSERT_EQ(next.status, 0) << next.err;
    const fw::Result<std::vector<std::uint8_t>> by_rotated_copy = download_as_installed_copy(new_public_key);
    ASSERT_TRUE(by_rotated_copy.ok()) << by_rotated_copy.error();
    EXPECT_EQ(*by_rotated_copy, read_file(out() / "tollan-testbed_1.0.3_amd64.deb"));
    const fw::Result<std::vector<std::uint8_t>> by_old_copy_again = download_as_installed_copy(TESTBED_PUBLIC_KEY);
    ASSERT_FALSE(by_old_copy_again.ok());
    EXPECT_EQ(by_old_copy_again.error(), "The signature was made with another key (key id " + KEY1_ID +
                                             ", expected " + TESTBED_KEY_ID + ").");
}

// Every file of a folder with its bytes, to see that a refused step left it as it was.
std::map<std::string, std::string> files_of(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = text_of(entry.path());
    return files;
}

// The apt repository: a channel takes only versions newer than its own, the options that place a
// release are checked, and signing with a key that the edition's keyring does not hold leaves the
// published suite as it was; the edition's keyring verifies what the right key signed.
TEST_F(ReleaseCommand, TheRepositoryTakesWhatItsChannelTakesAndAnotherKeyLeavesItAsItWas) {
    const fs::path repository = m_dir.path() / "repository";
    const std::string archive_key = std::string(SOURCE_DIR) + "/tests/fixtures/testbed-archive.key";
    int outs = 0;
    const auto to_repository = [&](const std::string& version, std::vector<std::string> extra) {
        extra.insert(extra.begin(), {"--repo", repository.string(), "--apt-key", archive_key});
        return release(version, deb(PACKAGE, version), TESTBED_KEY, extra, m_dir.path() / ("out" + std::to_string(++outs)));
    };
    const Outcome first = to_repository("1.0.1", {});
    ASSERT_EQ(first.status, 0) << first.err;
    const Outcome beta = to_repository("1.0.2", {"--channel", "beta", "--phased", "30"});
    ASSERT_EQ(beta.status, 0) << beta.err;

    const std::string refused = "vara-release: refused: ";
    const struct {
        const char* name;
        std::string version;
        std::vector<std::string> extra;
        std::string line;
    } cases[] = {
        {"stable's own version", "1.0.1", {},
         refused + "the version 1.0.1 is not newer than 1.0.1, the newest in stable: installed copies would not take it\n"},
        {"beta's own version", "1.0.2", {"--channel", "beta"},
         refused + "the version 1.0.2 is not newer than 1.0.2, the newest in beta: installed copies would not take it\n"},
        {"another channel", "1.0.3", {"--channel", "nightly"}, refused + "the channel \"nightly\" is neither stable nor beta\n"},
        {"a percentage over 100", "1.0.3", {"--phased", "101"},
         refused + "the percentage \"101\" is not a whole number from 0 to 100\n"},
    };
    const std::map<std::string, std::string> before = files_of(repository);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = to_repository(c.version, c.extra);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.line);
    }
    const Outcome without_repository = release("1.0.3", deb(PACKAGE, "1.0.3"), TESTBED_KEY, {"--phased", "10"});
    EXPECT_EQ(without_repository.err, refused + "--phased goes with --repo\n");

    // A key of someone else's: gpg makes one without a password for the test, in a home whose path is
    // short enough for the agent's socket.
    const TestFolder gnupg("gpg");
    const fs::path& home = gnupg.path();
    fs::permissions(home, fs::perms::owner_all);
    const std::string gpg = "gpg --homedir '" + home.string() + "' --batch --quiet ";
    update_test::run(gpg + "--passphrase '' --quick-generate-key 'Someone else <else@example.com>' ed25519 sign never");
    update_test::run(gpg + "--armor --output '" + (m_dir.path() / "other.key").string() + "' --export-secret-keys");
    update_test::run("gpgconf --homedir '" + home.string() + "' --kill gpg-agent");
    const Outcome other = run({"phase", "stable", "50", "--edition", "testbed", "--source", source().string(), "--repo",
                               repository.string(), "--apt-key", (m_dir.path() / "other.key").string()});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find(refused + "apt on every installed copy would refuse this repository: its InRelease does "
                                       "not verify with the edition's keyring (plugins.updater.apt.keyring)\n"),
              std::string::npos)
        << other.err;
    EXPECT_EQ(files_of(repository), before);

    const Outcome raised = run({"phase", "stable", "50", "--edition", "testbed", "--source", source().string(),
                                "--repo", repository.string(), "--apt-key", archive_key});
    ASSERT_EQ(raised.status, 0) << raised.err;
    EXPECT_NE(text_of(repository / "dists/stable/main/binary-amd64/Packages").find("\nPhased-Update-Percentage: 50\n"),
              std::string::npos);
    EXPECT_EQ(fw::Json::parse(text_of(repository / "stable.json"))["rollout"], 50);
    EXPECT_EQ(fw::Json::parse(text_of(repository / "beta.json"))["rollout"], 30);
    const fs::path keyring = m_dir.path() / "edition-keyring.gpg";
    const fw::Json edition = fw::Json::parse(text_of(TESTBED_EDITION));
    write_file(keyring, updater::decode_base64(edition["plugins"]["updater"]["apt"]["keyring"].get<std::string>()).value());
    update_test::run("gpgv --keyring '" + keyring.string() + "' '" + (repository / "dists/stable/InRelease").string() + "'");
    update_test::run("gpgv --keyring '" + keyring.string() + "' '" + (repository / "dists/beta/Release.gpg").string() +
                     "' '" + (repository / "dists/beta/Release").string() + "'");
}

}  // namespace
