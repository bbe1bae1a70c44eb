#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "framework/json.h"
#include "harness/assertions.h"
#include "harness/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string PACKAGE = "tollan-testbed";
const std::string PROGRAM = "/usr/bin/testbed";
const std::string FEED_HOST = "releases.testbed.test";
const std::string FEED_PATH = "/testbed-desktop/latest.json";
const std::string PACKAGE_PATH = "/testbed-desktop/tollan-testbed_1.0.2_amd64.deb";

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// The version of the package installed on this machine, or an empty text.
std::string installed_version() {
    const auto output = e2e::run_command({"dpkg-query", "-W", "-f=${Status} ${Version}", PACKAGE}, {"PATH=/usr/bin:/bin"});
    if (!output.ok() || output->status != 0) return {};
    return output->out;
}

// Processes of our program (also a copy whose file dpkg has replaced) whose environment has the
// sandbox's HOME: the install helper, and the shell it starts again.
std::vector<pid_t> shells_of(const fs::path& home) {
    std::vector<pid_t> found;
    const std::string needle = "HOME=" + home.string() + std::string(1, '\0');
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        const std::string exe = fs::read_symlink(entry.path() / "exe", error).string();
        if (error || !exe.starts_with(PROGRAM)) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        if (text.find(needle) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

// Ends the shells that the install started outside the sandbox's process groups, before the
// sandbox goes.
class StopRestartedShells {
public:
    explicit StopRestartedShells(fs::path home) : m_home(std::move(home)) {}
    ~StopRestartedShells() {
        for (const pid_t pid : shells_of(m_home)) ::kill(pid, SIGKILL);
    }

private:
    fs::path m_home;
};

// Installs testbed 1.0.1 on this machine for the test and removes whatever version is there at the
// end, so the machine is left as it was found.
class InstalledTestbed {
public:
    InstalledTestbed() = default;
    ~InstalledTestbed() {
        if (!m_installed) return;
        // An install that a failed test left running holds dpkg's lock until it ends.
        (void)e2e::wait_until(
            [] {
                const auto purged = e2e::run_command({"dpkg", "--purge", PACKAGE}, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, 120s);
                return purged.ok() && purged->status == 0;
            },
            120s);
    }
    fw::Result<void> install(const std::string& deb) {
        m_installed = true;
        FW_TRY(e2e::check_command({"dpkg", "-i", deb}, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, 120s));
        return fw::ok();
    }

private:
    bool m_installed = false;
};

TEST(SelfUpdate, DownloadsInstallsOnQuitAndComesBackAsTheNewVersion) {
    if (!installed_version().empty() || fs::exists(PROGRAM))
        GTEST_SKIP() << PACKAGE << " or " << PROGRAM << " is already on this machine; the test would replace it";
    ASSERT_EQ(sodium_init() >= 0, true);

    InstalledTestbed testbed;
    E2E_ASSERT_OK(testbed.install(TESTBED_1_0_1_DEB));
    ASSERT_EQ(installed_version(), "install ok installed 1.0.1");

    auto created = e2e::Sandbox::create();
    ASSERT_TRUE(created.ok()) << created.error();
    e2e::Sandbox& sandbox = **created;
    const StopRestartedShells stop_restarted(sandbox.home());

    std::ifstream deb(TESTBED_1_0_2_DEB, std::ios::binary);
    const std::string package((std::istreambuf_iterator<char>(deb)), std::istreambuf_iterator<char>());
    std::ifstream sig(TESTBED_1_0_2_SIGNATURE, std::ios::binary);
    const std::string signature((std::istreambuf_iterator<char>(sig)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(package.empty());
    ASSERT_FALSE(signature.empty());
    const fw::Json manifest = {
        {"version", "1.0.2"},
        {"notes", "end-to-end test release"},
        {"platforms",
         {{"linux-x86_64-deb", {{"url", "https://" + FEED_HOST + PACKAGE_PATH}, {"signature", base64(signature)}}}}}};
    E2E_ASSERT_OK(sandbox.serve(FEED_HOST, FEED_PATH, {manifest.dump(), 200, "application/json", {}}));
    E2E_ASSERT_OK(sandbox.serve(FEED_HOST, PACKAGE_PATH, {package, 200, "application/vnd.debian.binary-package", {}}));
    E2E_ASSERT_OK(sandbox.mark_returning_user("com.vara.testbed"));

    // The feed override names the running version, so the feed's log shows which version asks.
    const std::string feed = "https://" + FEED_HOST + FEED_PATH + "?current={{current_version}}";
    auto started = sandbox.start(PROGRAM, {}, {"VARA_UPDATE_FEED=" + feed});
    E2E_ASSERT_OK(started);
    e2e::App& app = **started;

    E2E_ASSERT_OK(app.wait_for_stderr("vara-update: 1.0.2 downloaded, installs on quit\n", 120s));
    EXPECT_TRUE(sandbox.requested("https://" + FEED_HOST + FEED_PATH + "?current=1.0.1"));
    auto window = app.wait_for_window_titled("Testbed");
    E2E_ASSERT_OK(window);
    E2E_ASSERT_OK(window->close());

    const fw::Result<int> status = app.wait_for_exit(60s);
    E2E_ASSERT_OK(status);
    EXPECT_EQ(*status, 0);
    EXPECT_NE(app.stderr_text().find("vara-update: 1.0.2 installed\n"), std::string::npos) << app.stderr_text();

    // After dpkg has finished, the shell starts again from the same program, now version 1.0.2.
    E2E_ASSERT_OK(sandbox.wait_for_url("https://" + FEED_HOST + FEED_PATH + "?current=1.0.2", 180s));
    EXPECT_EQ(shells_of(sandbox.home()).size(), 1u);
    EXPECT_EQ(installed_version(), "install ok installed 1.0.2");
    E2E_EXPECT_OK(sandbox.wait_for_window_titled("Testbed"));
}

}  // namespace
