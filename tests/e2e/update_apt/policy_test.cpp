/*
 * Runs the built testbed in a sandbox against a faked release host and checks from outside how the
 * administrator's policy and the feed's rollout figure steer its updates. Each test sets the feed
 * with offer(), and a policy with set_policy() where it needs one, before calling start(). The
 * outcome is then read from the sandbox's recorded requests, the program's threads and its stderr.
 * Tests that start the program twice change the feed or policy between the two runs, within one
 * sandbox.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>

#include "framework/json.h"
#include "harness/assertions.h"
#include "harness/sandbox.h"
#include "updater/rollout.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// HOST must stay above the two URLs: strings in one source file are initialized from top to
// bottom, and both are built from it.
const std::string HOST = "releases.testbed.test";
const std::string FEED_URL = "https://" + HOST + "/testbed-desktop/stable.json";
const std::string PACKAGE_URL =
    "https://" + HOST +
    "/testbed-desktop/pool/main/t/tollan-testbed/tollan-testbed_1.0.2_amd64.deb";
const std::string IDENTIFIER = "com.vara.testbed";

// The built testbed 1.0.1 in a sandbox whose release host serves a stable feed offering 1.0.2.
// `ip netns exec` mounts /etc/netns/<sandbox>/<identifier> over /etc/<identifier> where that folder
// exists, so the administrator's policy applies to the sandbox's programs alone; the empty folder
// made for that is removed again.
class UpdatePolicy : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path policy_folder = fs::path("/etc") / IDENTIFIER;
        if (!fs::exists(policy_folder)) {
            fs::create_directory(policy_folder);
            // TearDown removes the folder only when this fixture made it, so one that was already
            // there stays.
            m_made_policy_folder = true;
        } else if (!fs::is_empty(policy_folder)) {
            // The skip leaves SetUp at once and the test body does not run, but TearDown still
            // does, with m_sandbox null.
            GTEST_SKIP() << policy_folder
                         << " holds files; the sandbox's policy could not replace them";
        }
        auto created = e2e::Sandbox::create();
        ASSERT_TRUE(created.ok()) << created.error();
        m_sandbox = std::move(created).value();
        E2E_ASSERT_OK(m_sandbox->mark_returning_user(IDENTIFIER));
        fs::create_directories(fs::path("/etc/netns") / m_sandbox->netns() / IDENTIFIER);
    }

    void TearDown() override {
        // keep() has to come before the reset, which gives up the sandbox.
        if (HasFailure() && m_sandbox) m_sandbox->keep();
        m_sandbox.reset();
        std::error_code ignored;
        // Removes only an empty folder, and the error code keeps a failure from throwing out of
        // TearDown.
        if (m_made_policy_folder) fs::remove(fs::path("/etc") / IDENTIFIER, ignored);
    }

    fw::Result<void> set_policy(const std::string& text) {
        return e2e::write_file(
            fs::path("/etc/netns") / m_sandbox->netns() / IDENTIFIER / "policy.json", text);
    }

    // Without a rollout the key is left out of the feed altogether. Signature and package body are
    // dummies, so a test can follow an update as far as the package request, not through an
    // installation.
    fw::Result<void> offer(std::optional<unsigned> rollout) {
        fw::Json feed = {
            {"version", "1.0.2"},
            {"platforms", {{"linux-x86_64-deb", {{"url", PACKAGE_URL}, {"signature", "AAAA"}}}}}};
        if (rollout) feed["rollout"] = *rollout;
        FW_TRY(m_sandbox->serve(HOST, "/testbed-desktop/stable.json",
                                {feed.dump(), 200, "application/json", {}}));
        return m_sandbox->serve(
            HOST, "/testbed-desktop/pool/main/t/tollan-testbed/tollan-testbed_1.0.2_amd64.deb",
            {"not a package", 200, "application/octet-stream", {}});
    }

    fw::Result<e2e::Started> start() {
        return m_sandbox->start_with_window(TESTBED_BINARY, "Testbed");
    }

    bool m_made_policy_folder = false;
    std::unique_ptr<e2e::Sandbox> m_sandbox;
};

// "off" starts no update thread at all, so the release host hears nothing; a policy that does not
// parse is refused with one line and the defaults apply: the feed is asked.
TEST_F(UpdatePolicy, OffMakesNoFeedRequestAndAMalformedPolicyLeavesTheDefaults) {
    // A newer release is on offer even under "off", so silence towards the host comes from the
    // policy and not from a lack of updates.
    E2E_ASSERT_OK(offer(std::nullopt));
    E2E_ASSERT_OK(set_policy(R"({"updates":"off"})"));
    auto off = start();
    E2E_ASSERT_OK(off);
    // The page request shows that the program is up and its requests are recorded; without it the
    // checks for absence could pass too early.
    E2E_ASSERT_OK(m_sandbox->wait_for_url("https://app.testbed.test/", 60s));
    const std::vector<std::string> threads = off->app.thread_names();
    EXPECT_EQ(std::find(threads.begin(), threads.end(), "vara-update"), threads.end());
    E2E_ASSERT_OK(off->app.close_to_normal_exit(off->window, 60s));
    // Read after the exit, so that a late request would be seen too.
    for (const e2e::Request& request : m_sandbox->requests())
        EXPECT_EQ(request.url().find(HOST), std::string::npos) << request.url();
    EXPECT_EQ(off->app.stderr_text().find("vara-update"), std::string::npos)
        << off->app.stderr_text();

    // Valid JSON, but "never" is not one of the three accepted values.
    E2E_ASSERT_OK(set_policy(R"({"updates":"never"})"));
    auto malformed = start();
    E2E_ASSERT_OK(malformed);
    E2E_ASSERT_OK(m_sandbox->wait_for_url(FEED_URL, 60s));
    E2E_EXPECT_OK(
        malformed->app.wait_for_stderr("vara-update: /etc/" + IDENTIFIER +
                                       "/policy.json refused (\"updates\" must be \"install\", "
                                       "\"notify\" or \"off\"); the defaults apply\n"));
}

// A staged release reaches this machine only once the rollout passes its bucket.
TEST_F(UpdatePolicy, TheFeedsRolloutKeepsTheReleaseFromAMachineAboveItUntilItIsRaised) {
    // sodium_init() returns 1 when the library is already initialized; only a negative value is a
    // failure.
    ASSERT_GE(sodium_init(), 0);
    const std::optional<std::string> machine_id = updater::read_machine_id();
    if (!machine_id) GTEST_SKIP() << "this machine has no id";
    // The version has to match the one in offer(), since the bucket is computed from machine id
    // and version together.
    const unsigned bucket = updater::rollout_bucket(*machine_id, "1.0.2");

    // A rollout equal to the bucket still holds the release back, and one more lets it through: a
    // machine in bucket 37 waits at 37 and is reached at 38.
    E2E_ASSERT_OK(offer(bucket));
    auto kept = start();
    E2E_ASSERT_OK(kept);
    E2E_ASSERT_OK(kept->app.wait_for_stderr("vara-update: 1.0.2 reaches " + std::to_string(bucket) +
                                                "% of machines so far, not yet this one\n",
                                            60s));
    // The stderr line awaited above reports the decision, so a missing package request now means
    // something.
    EXPECT_FALSE(m_sandbox->requested(PACKAGE_URL));
    E2E_ASSERT_OK(kept->app.close_to_normal_exit(kept->window, 60s));

    E2E_ASSERT_OK(offer(bucket + 1));
    auto reached = start();
    E2E_ASSERT_OK(reached);
    E2E_EXPECT_OK(m_sandbox->wait_for_url(PACKAGE_URL, 60s));
}

}  // namespace
