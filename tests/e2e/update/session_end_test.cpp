// The end of the desktop session with a downloaded update: the shell ends normally through its
// exit path and leaves the update for the next start, installing nothing; the next start finds it
// ready from the state folder without downloading it again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "feed_files.h"
#include "framework/json.h"
#include "harness/assertions.h"
#include "harness/sandbox.h"

namespace {

using update_e2e::base64;
using update_e2e::read_all;
using namespace std::chrono_literals;

// A sandboxed feed offers 1.0.2 to the testbed shell, which is started twice in the same sandbox,
// so the second run meets the state that the first one left. The parameter signal ends the first
// run once stderr reports the download, and SIGTERM ends the second once the feed has been asked
// again. The outcome is read from exit status, stderr and the sandbox's request log, which spans
// both runs.
const std::string PACKAGE = "tollan-testbed";
const std::string FEED_HOST = "releases.testbed.test";
const std::string FEED_PATH = "/testbed-desktop/latest.json";
const std::string PACKAGE_PATH = "/testbed-desktop/tollan-testbed_1.0.2_amd64.deb";

bool package_installed() {
    const auto output =
        e2e::run_command({"dpkg-query", "-W", "-f=${Status}", PACKAGE}, {"PATH=/usr/bin:/bin"});
    // A removed package whose configuration remains still gives exit status 0, with "deinstall ok
    // config-files", so the text has to be checked too.
    return output.ok() && output->status == 0 && output->out.find("installed") != std::string::npos;
}

// Should an install start after all, the machine is left as it was found.
class PurgeIfInstalled {
  public:
    ~PurgeIfInstalled() {
        (void)e2e::wait_until(
            [] {
                // Each round checks before it purges, so a purge that fails, for instance while
                // another process holds dpkg's lock, is tried again until the package is gone or
                // the time is up.
                if (!package_installed()) return true;
                (void)e2e::run_command({"dpkg", "--purge", PACKAGE},
                                       {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, 120s);
                return false;
            },
            120s);
    }
};

class SessionEndTest : public testing::TestWithParam<int> {};

TEST_P(SessionEndTest, LeavesTheDownloadedUpdateForTheNextStart) {
    if (package_installed()) GTEST_SKIP() << PACKAGE << " is installed on this machine";
    // A repeated call in the same process returns 1, not 0; only a negative result is a failure.
    ASSERT_GE(sodium_init(), 0);
    // Declared after the skip, so a package that was already there is not purged, and before the
    // sandbox, so its destructor runs after the sandbox's.
    const PurgeIfInstalled purge;

    auto created = e2e::Sandbox::create();
    ASSERT_TRUE(created.ok()) << created.error();
    e2e::Sandbox& sandbox = **created;
    const std::string package = read_all(TESTBED_1_0_2_DEB);
    const std::string signature = read_all(TESTBED_1_0_2_SIGNATURE);
    ASSERT_FALSE(package.empty());
    ASSERT_FALSE(signature.empty());
    const fw::Json manifest = {
        {"version", "1.0.2"},
        {"platforms",
         {{"linux-x86_64-deb",
           {{"url", "https://" + FEED_HOST + PACKAGE_PATH}, {"signature", base64(signature)}}}}}};
    E2E_ASSERT_OK(
        sandbox.serve(FEED_HOST, FEED_PATH, {manifest.dump(), 200, "application/json", {}}));
    E2E_ASSERT_OK(sandbox.serve(FEED_HOST, PACKAGE_PATH,
                                {package, 200, "application/vnd.debian.binary-package", {}}));
    E2E_ASSERT_OK(sandbox.mark_returning_user("com.vara.testbed"));

    auto started =
        sandbox.start(TESTBED_BINARY, {}, {"VARA_UPDATE_FEED=https://" + FEED_HOST + FEED_PATH});
    E2E_ASSERT_OK(started);
    e2e::App& app = **started;
    // A signal sent before this line appears could end the shell with no update to leave behind.
    E2E_ASSERT_OK(app.wait_for_stderr("vara-update: 1.0.2 downloaded, installs on quit\n", 120s));
    E2E_ASSERT_OK(app.wait_for_window_titled("Testbed"));

    app.send_signal(GetParam());
    const fw::Result<int> status = app.wait_for_exit(60s);
    E2E_ASSERT_OK(status);
    EXPECT_EQ(*status, 0);
    const std::string err = app.stderr_text();
    EXPECT_NE(err.find("vara-update: 1.0.2 waits for the next start: the session is ending\n"),
              std::string::npos)
        << err;
    // The expected "installs on quit" does not contain "installed", so it cannot trip this check.
    EXPECT_EQ(err.find("installed"), std::string::npos) << err;
    EXPECT_EQ(err.find("install failed"), std::string::npos) << err;

    auto restarted =
        sandbox.start(TESTBED_BINARY, {}, {"VARA_UPDATE_FEED=https://" + FEED_HOST + FEED_PATH});
    E2E_ASSERT_OK(restarted);
    e2e::App& next = **restarted;
    E2E_ASSERT_OK(next.wait_for_stderr(
        "vara-update: 1.0.2 ready from an earlier download, installs on quit\n", 120s));
    // The next start asks the feed, which still offers 1.0.2, and fetches nothing.
    const std::string feed_url = "https://" + FEED_HOST + FEED_PATH;
    const auto count = [&](const std::string& url) {
        std::size_t n = 0;
        for (const e2e::Request& request : sandbox.requests()) n += request.url() == url ? 1 : 0;
        return n;
    };
    // One request from each start makes 2; the first run's is still in the log.
    ASSERT_TRUE(e2e::wait_until([&] { return count(feed_url) == 2; }, 120s)) << count(feed_url);
    next.send_signal(SIGTERM);
    E2E_ASSERT_OK(next.wait_for_exit(60s));
    // Counted after the exit, so a late fetch would show; the 1 is the first run's download.
    EXPECT_EQ(count("https://" + FEED_HOST + PACKAGE_PATH), 1u);
    EXPECT_EQ(next.stderr_text().find("downloaded, installs on quit"), std::string::npos)
        << next.stderr_text();
}

// The signal abbreviations name the cases: TERM, INT and HUP.
INSTANTIATE_TEST_SUITE_P(Signals, SessionEndTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
