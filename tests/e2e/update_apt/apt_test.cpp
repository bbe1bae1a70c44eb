/*
 * Exercises the package's apt integration against the real dpkg database: packages are installed
 * and removed with dpkg, while apt runs in a sandbox where the release host answers.
 * MakersRepository builds signed releases on disk, serve hands their bytes to the sandbox, apt
 * reads them as lists, and installed_version then asks dpkg what came of it. Each of these stages
 * works on a snapshot of the one before, so a change to the repository reaches apt only after
 * another serve and another `apt-get update`. The commands change system files and need root.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "harness/assertions.h"
#include "harness/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string PACKAGE = "tollan-testbed";
// Comes and goes with the package and its debconf answer, and is the one source the fixture's apt
// reads.
const fs::path SOURCES = "/etc/apt/sources.list.d/tollan-testbed.sources";
const fs::path KEYRING = "/usr/share/keyrings/tollan-testbed-archive-keyring.gpg";
const std::string HOST = "releases.testbed.test";
const std::string BASE_PATH = "/testbed-desktop";
// apt names the lists it keeps of a repository after its URL, "_" for "/".
const std::string LISTS_PREFIX = "releases.testbed.test_testbed-desktop_";
// dpkg refuses to work when tools such as ldconfig are not on PATH, hence the sbin folders. The
// noninteractive frontend keeps debconf from waiting for an answer nobody will type.
const std::vector<std::string> ROOT_ENV = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                           "DEBIAN_FRONTEND=noninteractive"};

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives dpkg's state together with the version, as in "install ok installed 1.0.1", so a
// comparison also catches a half-installed package. A package that was removed but not purged can
// still have a state here; the result is empty when dpkg-query fails, as it does for a name it
// does not know.
std::string installed_version(const std::string& package) {
    const auto output =
        e2e::run_command({"dpkg-query", "-W", "-f=${Status} ${Version}", package}, ROOT_ENV);
    if (!output.ok() || output->status != 0) return {};
    return output->out;
}

// When the command cannot be run, its error text is returned, so a comparison with "" fails
// instead of passing for "no answers".
std::string debconf_answers() {
    const auto output = e2e::run_command({"debconf-show", PACKAGE}, ROOT_ENV);
    return output.ok() ? output->out : output.error();
}

// Leaves the machine as the test found it, however the test ends: the package purged, its debconf
// answers forgotten, and the sources file and apt's lists of the repository gone (a source whose
// host does not answer would fail every later `apt-get update` here).
class MachineCleanup {
  public:
    ~MachineCleanup() {
        (void)e2e::wait_until(
            [] {
                // dpkg exits with an error while another process holds its lock, so the purge is
                // tried again until it succeeds or the time is up. For a package that is not
                // installed dpkg only warns and exits with 0, which ends the wait at once.
                const auto purged = e2e::run_command({"dpkg", "--purge", PACKAGE}, ROOT_ENV, 120s);
                return purged.ok() && purged->status == 0;
            },
            180s);
        (void)e2e::run_command({"sh", "-c", "echo PURGE | debconf-communicate \"$0\"", PACKAGE},
                               ROOT_ENV);
        // With an error code, a file that is already gone raises no exception in the destructor,
        // and a lists folder that cannot be opened gives an empty loop.
        std::error_code ignored;
        fs::remove(SOURCES, ignored);
        for (const auto& entry : fs::directory_iterator("/var/lib/apt/lists", ignored))
            if (entry.path().filename().string().starts_with(LISTS_PREFIX))
                fs::remove(entry.path(), ignored);
    }
};

// The maker's repository, as the release command writes it into a folder of the test's.
class MakersRepository {
  public:
    explicit MakersRepository(fs::path folder) : m_folder(std::move(folder)) {}

    // Each version has its own output folder (out-1.0.1, out-1.0.2), but all releases go into the
    // same repository. `phased` is a percentage as text: "0" is what apt-cache later shows as
    // "(phased 0%)".
    fw::Result<std::string> release(const std::string& version, const std::string& phased) {
        const fs::path notes = m_folder / "notes.txt";
        FW_TRY(e2e::write_file(notes, "- Release " + version + ".\n"));
        std::vector<std::string> command = {
            VARA_RELEASE,
            "build",
            "testbed",
            version,
            "--package",
            std::string(TESTBED_PACKAGES) + "/tollan-testbed_" + version + "_amd64.deb",
            "--notes",
            notes.string(),
            "--base-url",
            "https://" + HOST + BASE_PATH,
            "--key",
            std::string(SOURCE_DIR) + "/tests/fixtures/testbed-signing.key",
            "--out",
            (m_folder / ("out-" + version)).string(),
            "--repo",
            repository().string(),
            "--apt-key",
            std::string(SOURCE_DIR) + "/tests/fixtures/testbed-archive.key",
            "--phased",
            phased};
        return e2e::check_command(command, ROOT_ENV, 120s);
    }

    // Changes the percentage in the repository on disk without a new build. The sandbox goes on
    // answering with the bytes it was given before, so call serve again afterwards.
    fw::Result<std::string> phase(const std::string& percentage) {
        return e2e::check_command(
            {VARA_RELEASE, "phase", "stable", percentage, "--edition", "testbed", "--source",
             SOURCE_DIR, "--repo", repository().string(), "--apt-key",
             std::string(SOURCE_DIR) + "/tests/fixtures/testbed-archive.key"},
            ROOT_ENV, 120s);
    }

    // Every file of the repository, served by the release host at its place under the base URL.
    fw::Result<void> serve(e2e::Sandbox& sandbox) const {
        for (const auto& entry : fs::recursive_directory_iterator(repository())) {
            if (!entry.is_regular_file()) continue;
            // The path relative to the repository is put behind the base path:
            // repository/stable.json is served as /testbed-desktop/stable.json.
            const std::string path =
                BASE_PATH + "/" + fs::relative(entry.path(), repository()).string();
            FW_TRY(sandbox.serve(HOST, path,
                                 {read_all(entry.path()), 200, "application/octet-stream", {}}));
        }
        return fw::ok();
    }

    fs::path repository() const { return m_folder / "repository"; }

  private:
    fs::path m_folder;
};

class AptUpdates : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!installed_version(PACKAGE).empty() || fs::exists(SOURCES))
            GTEST_SKIP() << PACKAGE << " or " << SOURCES
                         << " is already on this machine; the test would replace it";
        auto created = e2e::Sandbox::create();
        ASSERT_TRUE(created.ok()) << created.error();
        m_sandbox = std::move(created).value();
        m_maker.emplace(m_sandbox->root() / "maker");
    }

    // Runs before the members are destroyed, while the sandbox can still be told to stay for a
    // look at the failure. The pointer is null when SetUp skipped the test or could not create the
    // sandbox.
    void TearDown() override {
        if (HasFailure() && m_sandbox) m_sandbox->keep();
    }

    // Installs from the built file with dpkg, so no repository has to be served yet. dpkg fetches
    // no dependencies: they must already be on the machine.
    static fw::Result<std::string> install(const std::string& version) {
        return e2e::check_command(
            {"dpkg", "-i",
             std::string(TESTBED_PACKAGES) + "/tollan-testbed_" + version + "_amd64.deb"},
            ROOT_ENV, 120s);
    }

    // apt inside the sandbox, where the release host answers, reading the maker's repository alone.
    // The sandbox's mount namespace makes ischroot take the machine for a chroot, where apt ignores
    // phasing; the machine is none, so apt is told so.
    fw::Result<e2e::CommandOutput> apt(const std::string& program,
                                       const std::vector<std::string>& arguments) const {
        // SourceParts=- shuts out the other source files. With those out of sight, `update` would
        // delete their lists as leftovers, which List-Cleanup=0 prevents. The lock timeout lets
        // apt wait up to 120 seconds for another dpkg or apt to finish.
        std::vector<std::string> command = {"env",   "DEBIAN_FRONTEND=noninteractive",
                                            program, "-q",
                                            "-o",    "Dir::Bin::ischroot=/bin/false",
                                            "-o",    "DPkg::Lock::Timeout=120",
                                            "-o",    "Dir::Etc::SourceList=" + SOURCES.string(),
                                            "-o",    "Dir::Etc::SourceParts=-",
                                            "-o",    "APT::Get::List-Cleanup=0"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const e2e::CommandOutput output = FW_TRY(m_sandbox->exec(command, 300s));
        // A non-zero exit becomes an error carrying both output streams, so a caller that gets a
        // value knows that apt succeeded.
        if (output.status != 0)
            return fw::error(program + " exited with " + std::to_string(output.status) + ":\n" +
                             output.out + output.err);
        return output;
    }

    // Declared first and so destroyed last: the sandbox object is gone before the package is
    // purged.
    MachineCleanup m_cleanup;
    std::unique_ptr<e2e::Sandbox> m_sandbox;
    std::optional<MakersRepository> m_maker;
};

// apt compares a number derived from the machine with the percentage, so a value in between would
// give different results on different machines. At 0 and at 100 the outcome is the same
// everywhere.
TEST_F(AptUpdates, APhasedReleaseIsHeldBackAtZeroAndInstalledWhenTheMakerRaisesItToAHundred) {
    E2E_ASSERT_OK(install("1.0.1"));
    // Kept to compare with the file after the upgrade.
    const std::string sources = read_all(SOURCES);
    EXPECT_NE(sources.find("\nURIs: https://releases.testbed.test/testbed-desktop\n"),
              std::string::npos)
        << sources;
    EXPECT_NE(sources.find("\nSuites: stable\n"), std::string::npos) << sources;
    EXPECT_NE(sources.find("\nSigned-By: " + KEYRING.string() + "\n"), std::string::npos)
        << sources;
    ASSERT_TRUE(fs::exists(KEYRING));

    E2E_ASSERT_OK(m_maker->release("1.0.1", "100"));
    E2E_ASSERT_OK(m_maker->release("1.0.2", "0"));
    E2E_ASSERT_OK(m_maker->serve(*m_sandbox));
    E2E_ASSERT_OK(apt("apt-get", {"update"}));
    auto policy = apt("apt-cache", {"policy", PACKAGE});
    E2E_ASSERT_OK(policy);
    // The five spaces before 1.0.2 mark a version that is not installed; apt writes *** there for
    // the installed one. 500 is apt's default priority for a repository.
    EXPECT_NE(policy->out.find("\n     1.0.2 500 (phased 0%)\n        500 "
                               "https://releases.testbed.test/testbed-desktop "
                               "stable/main amd64 Packages\n"),
              std::string::npos)
        << policy->out;
    // Holding a package back is no error to apt, which still exits with 0. Only the output and the
    // installed version tell.
    auto held = apt("apt-get", {"-y", "upgrade"});
    E2E_ASSERT_OK(held);
    EXPECT_NE(held->out.find("The following packages have been kept back:\n  tollan-testbed\n"),
              std::string::npos)
        << held->out;
    EXPECT_EQ(installed_version(PACKAGE), "install ok installed 1.0.1");

    E2E_ASSERT_OK(m_maker->phase("100"));
    // Both steps are needed before the new percentage counts: serve replaces the bytes the host
    // answers with, and `update` replaces the lists apt decides from.
    E2E_ASSERT_OK(m_maker->serve(*m_sandbox));
    E2E_ASSERT_OK(apt("apt-get", {"update"}));
    auto upgraded = apt("apt-get", {"-y", "upgrade"});
    E2E_ASSERT_OK(upgraded);
    EXPECT_NE(upgraded->out.find("Unpacking tollan-testbed (1.0.2) over (1.0.1)"),
              std::string::npos)
        << upgraded->out;
    EXPECT_EQ(installed_version(PACKAGE), "install ok installed 1.0.2");
    // The administrator's sources file stays as it was through the upgrade.
    EXPECT_EQ(read_all(SOURCES), sources);
}

// Installed from the maker's repository, the shell leaves updates to apt: it reads its channel's
// feed and says that 1.0.2 is available, without a Restart button and without downloading the
// package, which apt then installs.
TEST_F(AptUpdates, TheShellOfAPackageFromTheMakersRepositoryOnlySaysThatTheReleaseIsAvailable) {
    E2E_ASSERT_OK(install("1.0.1"));
    E2E_ASSERT_OK(m_maker->release("1.0.1", "100"));
    E2E_ASSERT_OK(m_maker->release("1.0.2", "100"));
    E2E_ASSERT_OK(m_maker->serve(*m_sandbox));
    E2E_ASSERT_OK(apt("apt-get", {"update"}));
    E2E_ASSERT_OK(m_sandbox->mark_returning_user("com.vara.testbed"));

    auto started = m_sandbox->start_with_window("/usr/bin/testbed", "Testbed");
    E2E_ASSERT_OK(started);
    E2E_ASSERT_OK(started->app.wait_for_stderr("vara-update: 1.0.2 is available\n", 120s));
    EXPECT_TRUE(m_sandbox->requested("https://" + HOST + BASE_PATH + "/stable.json"));
    const e2e::Rgb info_bar{241, 230, 217};
    // Starts as an error so that a timeout can tell two cases apart: no capture ever succeeded, or
    // there was a picture but the bar's colour was missing from it.
    fw::Result<e2e::Image> image = fw::error("no picture yet");
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            image = started->window.capture();
            return image.ok() && image->share_of(info_bar) > 0.01;
        },
        30s))
        << (image.ok() ? "no bar in the window" : image.error());
    fs::create_directories(SCREENSHOTS);
    E2E_EXPECT_OK(started->window.screenshot(fs::path(SCREENSHOTS) / "available-bar.png"));
    // Must come before the upgrade below, in which apt itself fetches the .deb from the same host.
    for (const e2e::Request& request : m_sandbox->requests())
        EXPECT_FALSE(request.url().ends_with(".deb")) << "the shell fetched " << request.url();
    EXPECT_EQ(started->app.stderr_text().find("downloaded"), std::string::npos)
        << started->app.stderr_text();
    // A kept update would be installed on quit, so the output and the version are checked once the
    // shell has closed.
    E2E_ASSERT_OK(started->app.close_to_normal_exit(started->window, 60s));
    EXPECT_EQ(started->app.stderr_text().find("installed"), std::string::npos)
        << started->app.stderr_text();
    EXPECT_EQ(installed_version(PACKAGE), "install ok installed 1.0.1");

    // The lists from the `update` above still hold, since the repository has not changed in the
    // meantime.
    auto upgraded = apt("apt-get", {"-y", "upgrade"});
    E2E_ASSERT_OK(upgraded);
    EXPECT_EQ(installed_version(PACKAGE), "install ok installed 1.0.2");
}

// Whether the repository joins apt's sources follows the debconf answer (preseeded, as an
// administrator does for a fleet); the keyring comes with the package either way, and removing the
// package takes both away.
TEST_F(AptUpdates, TheDebconfAnswerDecidesTheSourcesFileAndRemovalTakesItAway) {
    struct Case {
        std::string preseed;  // empty: the default answer
        bool sources;
    };
    // The default comes last, after an explicit "true", so it is really tested only if the purge
    // has made debconf forget that answer.
    for (const Case& c : {Case{"false", false}, Case{"true", true}, Case{"", true}}) {
        SCOPED_TRACE("preseeded: " + (c.preseed.empty() ? std::string("nothing") : c.preseed));
        // sh takes the arguments after the script as $0 and $1, so "false" gives the line
        // "tollan-testbed tollan-testbed/add-repository boolean false". It has to be set before
        // the install, which reads it.
        if (!c.preseed.empty())
            E2E_ASSERT_OK(e2e::check_command(
                {"sh", "-c", "echo \"$0 $0/add-repository boolean $1\" | debconf-set-selections",
                 PACKAGE, c.preseed},
                ROOT_ENV));
        E2E_ASSERT_OK(install("1.0.1"));
        EXPECT_EQ(fs::exists(SOURCES), c.sources);
        EXPECT_TRUE(fs::exists(KEYRING));

        // A plain remove leaves configuration files and debconf answers behind, so the checks that
        // follow show that both files go at this step and do not wait for the purge.
        E2E_ASSERT_OK(e2e::check_command({"dpkg", "--remove", PACKAGE}, ROOT_ENV, 120s));
        EXPECT_FALSE(fs::exists(SOURCES));
        EXPECT_FALSE(fs::exists(KEYRING));
        E2E_ASSERT_OK(e2e::check_command({"dpkg", "--purge", PACKAGE}, ROOT_ENV, 120s));
        // Also the precondition of the next round: an answer left over here would decide its
        // install.
        EXPECT_EQ(debconf_answers(), "");
    }
}

}  // namespace
