/*
 * Runs update checks from end to end against a local HTTPS server: a test publishes a signed
 * package with its manifest, runs a cycle or the whole loop, and compares the server's requests,
 * the pending update and the reports. CheckCycle joins the environment's callbacks to the
 * fixture's state, and KeptUpdate adds a folder on disk and plays later starts by copying that
 * environment with fresh memory. One mutex guards what the server hands out and the feed variable,
 * another the reports. Reading a report empties it, so a check covers only what came since the
 * last read, and tests drain the reports between steps for that reason.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <utility>

#include "support/https_test_server.h"
#include "support/small_disk.h"
#include "support/test_folder.h"
#include "support/update_packages.h"
#include "updater/rollout.h"
#include "vara_update/update.h"

namespace {

using namespace update_test;
using test_support::HttpsTestServer;
using test_support::TestCa;

// The id of the key the environment is configured with, key1.pub: a package signed by key2 fails
// with KEY2_ID as the key found and KEY1_ID as the one expected.
const std::string KEY1_ID = "A473F61FA4D08D6E";
const std::string KEY2_ID = "41889BE271E567A7";

// Lines and events that a check cycle produced; filled from any thread.
struct Reports {
    // Guards the three vectors below. The callbacks append under it and the take functions swap
    // under it, so a test may read while another thread reports.
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> events;
    // Versions passed to the announce callback. They are kept apart from the events because a
    // release whose install is held back gives a "ready" event but no announcement.
    std::vector<std::string> announced;

    // Swaps the vector for an empty one while the lock is held, so a line that arrives meanwhile
    // lands either in this result or in the next one, not in both. A second call with nothing in
    // between returns an empty vector, which is how tests show that a cycle was silent.
    std::vector<std::string> take_lines() {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
    std::vector<std::string> take_events() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
    std::vector<std::string> take_announced() {
        std::lock_guard lock(mutex);
        return std::exchange(announced, {});
    }
};

// A feed at /latest.json whose manifest the test changes between cycles, and packages beside it.
class CheckCycle : public ::testing::Test {
  protected:
    CheckCycle() {
        // httplib answers on threads of its own, so the handler locks before it reads what a test
        // may be changing. Status and body are read under the same lock and therefore belong to
        // the same offer.
        m_server.server().Get("/latest.json",
                              [this](const httplib::Request&, httplib::Response& res) {
                                  std::lock_guard lock(m_mutex);
                                  res.status = m_feed_status;
                                  // A 204 answer has no body, so the manifest is left out even
                                  // when one is still stored.
                                  if (m_feed_status != 204)
                                      res.set_content(m_manifest, "application/json");
                              });
        // The captured part is the whole path after /pkg/ and serves as the key in m_packages:
        // /pkg/1.0.2 looks up "1.0.2", the name publish stores the package under.
        m_server.server().Get(
            R"(/pkg/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(m_mutex);
                const auto found = m_packages.find(req.matches[1]);
                // An unknown name gives a plain 404. The failure test relies on this with
                // /pkg/missing.
                if (found == m_packages.end()) {
                    res.status = 404;
                    return;
                }
                // Copying through the iterator pair keeps zero bytes in the package, which a
                // conversion from a C string would cut off.
                res.set_content(std::string(found->second.begin(), found->second.end()),
                                "application/octet-stream");
            });

        m_environment.config.endpoints = {m_server.url("/latest.json")};
        m_environment.config.pubkey = updater_test::fixture_base64("key1.pub");
        m_environment.config.product = "Vara Test";
        // The version taken to be running. Against it 1.0.2 and 1.1.0-beta.1 count as newer, while
        // 1.0.1 and 1.0.0 leave nothing to do.
        m_environment.current = fw::SemVer::parse("1.0.1").value();
        m_environment.target = updater::linux_target();
        // The local server's certificate comes from the test's own CA, which the client has to be
        // told about for the HTTPS connection to be accepted.
        m_environment.transport.ca_file = TestCa::shared().ca_file();
        m_environment.transport.connect_timeout_s = 5;
        // Held through a shared pointer, so a copied environment shares the slot with the
        // original. A test that wants an empty slot puts a new Ready here, and next_start does so
        // in its copy.
        m_environment.ready = std::make_shared<shell::Ready>();
        // Stands in for reading the process environment, with nullptr for a variable that is not
        // set. The pointer leads into m_feed_variable and is used after the lock is released, so
        // set_feed_variable may be called only between cycles.
        m_environment.feed_variable = [this]() -> const char* {
            std::lock_guard lock(m_mutex);
            return m_feed_variable ? m_feed_variable->c_str() : nullptr;
        };
        // The status is stored as its JSON text, so the comparisons in the tests also fix the
        // order of the keys and the absence of spaces.
        m_environment.emit_status = [this](const fw::Json& status) {
            std::lock_guard lock(m_reports.mutex);
            m_reports.events.push_back(status.dump());
        };
        m_environment.write_line = [this](const std::string& line) {
            std::lock_guard lock(m_reports.mutex);
            m_reports.lines.push_back(line);
        };
        m_environment.announce = [this](const std::string& version) {
            std::lock_guard lock(m_reports.mutex);
            m_reports.announced.push_back(version);
        };
    }

    // Offers `version` at the feed with a package signed by `key`.
    // `comment` is the signature's trusted comment.
    Bytes publish(const std::string& version, const std::string& key = "key1",
                  const std::string& package_name = "vara-update-test",
                  const std::string& comment = "update test") {
        // Building and signing happen before the lock is taken. They touch only local data, and
        // the server can go on answering meanwhile.
        const Bytes package = make_deb(package_name, version);
        const std::string signature = sign(package, key, comment);
        // The url ends in the version, which lets requests_for("/pkg/1.0.2") count the downloads
        // of one release. The signature is genuine for whatever key was passed: with "key2" it is
        // refused for its key, not for being malformed.
        fw::Json manifest = {
            {"version", version},
            {"platforms",
             {{"linux-x86_64-deb",
               {{"url", m_server.url("/pkg/" + version)}, {"signature", signature}}}}}};
        // Package, manifest and status change under one lock, so a client that has read the new
        // manifest finds its package already there. Publishing the same version again replaces the
        // bytes under the same url.
        std::lock_guard lock(m_mutex);
        m_packages[version] = package;
        m_manifest = manifest.dump();
        // Ends an earlier answer such as 204 or 500. The loop test counts on this when it
        // publishes after a failed check.
        m_feed_status = 200;
        return package;
    }

    // Changes only the feed's answer: packages published before can still be fetched. The body is
    // stored in the manifest's place and sent as it is, so it may be broken JSON.
    void answer_feed(int status, std::string body = {}) {
        std::lock_guard lock(m_mutex);
        m_feed_status = status;
        m_manifest = std::move(body);
    }

    void set_feed_variable(std::optional<std::string> value) {
        std::lock_guard lock(m_mutex);
        m_feed_variable = std::move(value);
    }

    // Counts exact matches over the server's whole record, query string included, so a request for
    // /override.json?v=1.0.1 is not one for /override.json. The count only grows during a test,
    // which is why tests with several cases compare against a number taken earlier.
    long requests_for(const std::string& target) const {
        const auto targets = m_server.targets();
        return std::count(targets.begin(), targets.end(), target);
    }

    // The update loop's sleeps: (seconds, feed requests seen when the sleep began).
    using Sleeps = std::vector<std::pair<long, long>>;

    // Runs the update loop on a thread of its own with `schedule`, whose sleep is recorded and then
    // handed to `on_sleep` with its number (from 1); at sleep `stop_at` the loop is asked to stop,
    // and the loop's thread is joined. Returns the sleeps recorded by then.
    Sleeps run_loop_until_sleep(
        std::size_t stop_at, shell::UpdateSchedule schedule,
        std::function<void(std::size_t, shell::CheckClock::duration)> on_sleep) {
        Sleeps sleeps;  // written by the loop's thread until it ends
        shell::UpdateStop stop;
        // Takes the place of any sleep the caller set in the schedule, so no real time passes. It
        // captures locals by reference, which holds because the thread that calls it is joined
        // before this function returns.
        schedule.sleep = [&](shell::CheckClock::duration wait) {
            // The number of feed requests next to the wait tells a new check from a mere wake-up:
            // the same count twice in a row means that the loop slept again without asking.
            sleeps.emplace_back(std::chrono::duration_cast<std::chrono::seconds>(wait).count(),
                                requests_for("/latest.json"));
            // The last sleep is recorded but not handed to on_sleep, so the test's clock stays
            // where it is and the loop ends on the stop request alone. With stop_at 3, on_sleep
            // runs for sleeps 1 and 2 and three entries come back.
            if (sleeps.size() == stop_at) {
                stop.request();
                return;
            }
            on_sleep(sleeps.size(), wait);
        };
        std::thread loop([&] { shell::run_update_loop(m_environment, schedule, stop); });
        // Joining orders the loop thread's writes before the return below, so sleeps needs no
        // lock. It also waits without a limit: a loop that neither reaches stop_at nor ends by
        // itself would hang the test.
        loop.join();
        return sleeps;
    }

    // Returns a copy of the slot, installer bytes included, so the checks that follow do not
    // depend on what later happens to the slot.
    std::optional<shell::PendingUpdate> pending() {
        return m_environment.ready->with_slot(
            [](std::optional<shell::PendingUpdate>& slot) { return slot; });
    }

    HttpsTestServer m_server;
    shell::CheckEnvironment m_environment;
    Reports m_reports;
    // Guards the four members below, which tests write while the server's threads or a running
    // cycle may read them. It is not recursive: publish locks it itself and must not be called
    // with it held.
    std::mutex m_mutex;
    // A feed with nothing to offer, until publish or answer_feed says otherwise.
    int m_feed_status = 204;
    std::string m_manifest;
    std::map<std::string, Bytes> m_packages;
    std::optional<std::string> m_feed_variable;
};

TEST_F(CheckCycle, NewReleaseIsDownloadedOnceStoredAndAnnounced) {
    const Bytes package = publish("1.0.2");

    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
    // One cycle has to leave the version in the slot, in a line, in an event and in an
    // announcement. The stored installer is compared byte for byte with the published package.
    const std::optional<shell::PendingUpdate> stored = pending();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->update.version, "1.0.2");
    EXPECT_EQ(stored->installer, package);
    EXPECT_EQ(m_environment.ready->pending_version(), "1.0.2");
    EXPECT_EQ(m_reports.take_lines(),
              std::vector<std::string>{"vara-update: 1.0.2 downloaded, installs on quit"});
    EXPECT_EQ(m_reports.take_events(),
              std::vector<std::string>{R"({"state":"ready","version":"1.0.2"})"});
    EXPECT_EQ(m_reports.take_announced(), std::vector<std::string>{"1.0.2"});

    // The same version again: asked for, but neither downloaded nor announced a second time.
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
    EXPECT_EQ(requests_for("/latest.json"), 2);
    EXPECT_EQ(requests_for("/pkg/1.0.2"), 1);
    EXPECT_TRUE(m_reports.take_lines().empty());
    EXPECT_TRUE(m_reports.take_events().empty());
    EXPECT_TRUE(m_reports.take_announced().empty());
}

// Where apt or the administrator installs updates, a release is only made known: never downloaded,
// once per version, and the page's status says "available".
TEST_F(CheckCycle, WhereTheSystemInstallsUpdatesAReleaseIsOnlyMadeKnown) {
    // In this mode the outcome goes to available_version and announce_available, and the slot for
    // a downloaded update stays empty.
    m_environment.notify_only = true;
    std::vector<std::string> available;
    m_environment.announce_available = [&](const std::string& version) {
        available.push_back(version);
    };
    publish("1.0.2");
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
    // The second cycle sees the same offer. Three feed requests with only two lines at the end
    // show that the release was asked about again but not reported again.
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
    publish("1.0.3");
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());

    EXPECT_EQ(requests_for("/latest.json"), 3);
    // Counts cannot be negative, so a sum of zero means that neither package was fetched.
    EXPECT_EQ(requests_for("/pkg/1.0.2") + requests_for("/pkg/1.0.3"), 0);
    EXPECT_FALSE(pending());
    EXPECT_EQ(m_environment.ready->available_version(), "1.0.3");
    EXPECT_EQ(m_reports.take_lines(),
              (std::vector<std::string>{"vara-update: 1.0.2 is available",
                                        "vara-update: 1.0.3 is available"}));
    EXPECT_EQ(m_reports.take_events(),
              (std::vector<std::string>{R"({"state":"available","version":"1.0.2"})",
                                        R"({"state":"available","version":"1.0.3"})"}));
    EXPECT_EQ(available, (std::vector<std::string>{"1.0.2", "1.0.3"}));
    EXPECT_TRUE(m_reports.take_announced().empty());
}

// The feed's rollout against this machine's bucket for the version: kept back while the bucket is
// not below it, downloaded once it is; a rollout that is not a percentage fails the cycle. A
// machine without an id waits for the full rollout.
TEST_F(CheckCycle, AStagedReleaseReachesAMachineOnceTheRolloutPassesItsBucket) {
    // sodium_init returns 0 the first time, 1 when the library is already set up and -1 on
    // failure, so another test having called it first is no error.
    ASSERT_GE(sodium_init(), 0);
    const std::string machine_id = "3d1219c7c4c5404aaa1f6d2a48adfda4";
    m_environment.machine_id = machine_id;
    // The bucket belongs to the pair of machine id and version. Taking it from the function itself
    // lets the test stand on both sides of the limit without writing the number down.
    const unsigned bucket = updater::rollout_bucket(machine_id, "1.0.2");
    const auto offer = [&](const std::string& version, const fw::Json& rollout) {
        // publish writes a manifest without a rollout and releases the lock when it returns. Only
        // then is the lock taken again to add the field; taking it before the call would deadlock.
        publish(version);
        std::lock_guard lock(m_mutex);
        fw::Json manifest = fw::Json::parse(m_manifest);
        manifest["rollout"] = rollout;
        m_manifest = manifest.dump();
    };

    // The limit itself is still outside: a machine takes part only when its bucket is below the
    // rollout. If the bucket were 37, a rollout of 37 would keep the release back and 38, offered
    // further down, would let it through.
    offer("1.0.2", bucket);
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
    EXPECT_EQ(requests_for("/pkg/1.0.2"), 0);
    EXPECT_EQ(m_reports.take_lines(),
              std::vector<std::string>{"vara-update: 1.0.2 reaches " + std::to_string(bucket) +
                                       "% of machines so far, not yet this one"});
    // A JSON string, not a number. It is refused although its text would read as a valid
    // percentage, and the cycle fails instead of treating the release as fully rolled out or held
    // back.
    offer("1.0.2", "50");
    const fw::Result<void> malformed = shell::run_check_cycle(m_environment);
    ASSERT_FALSE(malformed.ok());
    EXPECT_EQ(malformed.error(), "the feed's \"rollout\" is not a whole number from 0 to 100");
    offer("1.0.2", bucket + 1);
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
    EXPECT_EQ(requests_for("/pkg/1.0.2"), 1);
    EXPECT_EQ(m_environment.ready->pending_version(), "1.0.2");

    // Without an id there is no bucket to compare, so even 99 percent is not enough and the
    // package is not requested.
    m_environment.machine_id.reset();
    offer("1.0.3", 99);
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
    EXPECT_EQ(requests_for("/pkg/1.0.3"), 0);
}

TEST_F(CheckCycle, NewerReleaseReplacesThePendingOne) {
    publish("1.0.2");
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
    // A pre-release, yet higher than 1.0.2: the minor number decides before the beta suffix
    // matters. The slot holds a single update, so this one takes the place of the first, and both
    // are reported in order.
    const Bytes newer = publish("1.1.0-beta.1");
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());

    const std::optional<shell::PendingUpdate> stored = pending();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->update.version, "1.1.0-beta.1");
    EXPECT_EQ(stored->installer, newer);
    EXPECT_EQ(m_reports.take_lines(),
              (std::vector<std::string>{"vara-update: 1.0.2 downloaded, installs on quit",
                                        "vara-update: 1.1.0-beta.1 downloaded, installs on quit"}));
    EXPECT_EQ(m_reports.take_events(),
              (std::vector<std::string>{R"({"state":"ready","version":"1.0.2"})",
                                        R"({"state":"ready","version":"1.1.0-beta.1"})"}));
    EXPECT_EQ(m_reports.take_announced(), (std::vector<std::string>{"1.0.2", "1.1.0-beta.1"}));
}

TEST_F(CheckCycle, AReleaseWhoseInstallIsHeldBackIsKeptButNotAnnounced) {
    // The install of 1.0.2 failed lately: it still waits, and the page can learn so, but the bar
    // that says it is installed at quit does not come. A release after it is announced again.
    m_environment.install_held_back = [](const std::string& version) { return version == "1.0.2"; };
    publish("1.0.2");
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
    EXPECT_EQ(m_environment.ready->pending_version(), "1.0.2");
    EXPECT_EQ(m_reports.take_events(),
              std::vector<std::string>{R"({"state":"ready","version":"1.0.2"})"});
    EXPECT_TRUE(m_reports.take_announced().empty());

    // The callback is asked about the version, so holding back 1.0.2 has no effect on the next
    // release.
    publish("1.0.3");
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
    EXPECT_EQ(m_reports.take_announced(), std::vector<std::string>{"1.0.3"});
}

TEST_F(CheckCycle, NothingNewIsSilent) {
    // The bodies use the flat form of the manifest, with url and signature at the top level
    // instead of under "platforms". Their url is none of the packages served here: the version
    // alone must end the cycle, with success and without a download.
    const struct {
        const char* name;
        int status;
        std::string body;
    } cases[] = {
        {"no content", 204, ""},
        {"same version", 200,
         R"({"version":"1.0.1","url":"https://127.0.0.1:1/x","signature":"eA=="})"},
        {"lower version", 200,
         R"({"version":"1.0.0","url":"https://127.0.0.1:1/x","signature":"eA=="})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer_feed(c.status, c.body);
        ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
        EXPECT_FALSE(pending());
        EXPECT_TRUE(m_reports.take_lines().empty());
        EXPECT_TRUE(m_reports.take_events().empty());
        EXPECT_TRUE(m_reports.take_announced().empty());
    }
}

TEST_F(CheckCycle, FailuresLeaveThePendingUpdateAlone) {
    const Bytes package = publish("1.0.2");
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
    // Drops the reports of the successful cycle, so the empty checks at the end speak only for the
    // three failures.
    m_reports.take_lines();
    m_reports.take_events();
    m_reports.take_announced();

    // The package and its signature are both in order, but the signature is by a key that is not
    // configured. The message names both ids so the two keys can be told apart.
    publish("1.0.3", "key2");
    const fw::Result<void> other_key = shell::run_check_cycle(m_environment);
    ASSERT_FALSE(other_key.ok());
    EXPECT_EQ(other_key.error(), "The signature was made with another key (key id " + KEY2_ID +
                                     ", expected " + KEY1_ID + ").");

    // The version is newer and the feed is well formed, so the cycle gets as far as the download,
    // where the server answers 404 because no package has that name.
    answer_feed(200, R"({"version":"1.0.4","url":")" + m_server.url("/pkg/missing") +
                         R"(","signature":"eA=="})");
    const fw::Result<void> missing = shell::run_check_cycle(m_environment);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Download request failed with status: 404 Not Found");

    // A newer version with an entry for Windows only: having nothing for the running platform is a
    // failure, not a silent "nothing new". Only the failure is checked here, not its wording.
    answer_feed(
        200,
        R"({"version":"1.0.5","platforms":{"windows-x86_64":{"url":"https://x.test/a","signature":"eA=="}}})");
    EXPECT_FALSE(shell::run_check_cycle(m_environment).ok());

    const std::optional<shell::PendingUpdate> stored = pending();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->update.version, "1.0.2");
    EXPECT_EQ(stored->installer, package);
    // A cycle called directly hands its error back and writes nothing. The "check failed" line in
    // the loop test below comes from the loop, not from the cycle.
    EXPECT_TRUE(m_reports.take_lines().empty());
    EXPECT_TRUE(m_reports.take_events().empty());
    EXPECT_TRUE(m_reports.take_announced().empty());
}

TEST_F(CheckCycle, FeedVariableReplacesTheEndpoints) {
    publish("1.0.2");
    // Answers the override with "no content", so those cycles succeed without a release, and the
    // request itself is what shows that the override was used.
    m_server.serve("/override.json", 204);
    const std::string settings_feed = "/latest.json";
    // An unset, empty or undecodable value falls back to the configured endpoints, while a
    // readable value that is no URL or uses plain http fails the cycle instead of falling back.
    // The text expected for the bad URL is taken from Boost at run time, so this table does not
    // depend on its wording.
    const struct {
        const char* name;
        std::optional<std::string> value;
        std::string requested;  // empty: the cycle fails before asking anybody
        std::string error;
    } cases[] = {
        {"unset", std::nullopt, settings_feed, ""},
        {"empty", std::string(), settings_feed, ""},
        {"not UTF-8", std::string("https://127.0.0.1/\xff\xfe"), settings_feed, ""},
        {"override", m_server.url("/override.json"), "/override.json", ""},
        {"override with placeholders",
         m_server.url("/override.json?v={{current_version}}&t={{target}}"),
         "/override.json?v=1.0.1&t=linux", ""},
        {"not a URL", std::string("releases.example.com/latest.json"), "",
         "VARA_UPDATE_FEED: " +
             boost::urls::parse_absolute_uri("releases.example.com/latest.json").error().message()},
        {"plain http", std::string("http://127.0.0.1:9/latest.json"), "",
         "The configured updater endpoint must use a secure protocol like `https`."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_feed_variable(c.value);
        // The server's record only grows, so everything behind this position was asked for by the
        // cycle that follows.
        const std::size_t before = m_server.targets().size();
        const fw::Result<void> cycle = shell::run_check_cycle(m_environment);
        const std::vector<std::string> targets = m_server.targets();
        const std::vector<std::string> asked(targets.begin() + static_cast<long>(before),
                                             targets.end());
        // An empty error column marks the cases that must succeed. Only the first request is
        // compared there, because the first case goes on to download 1.0.2 after reading the feed.
        if (c.error.empty()) {
            ASSERT_TRUE(cycle.ok()) << cycle.error();
            ASSERT_FALSE(asked.empty());
            EXPECT_EQ(asked.front(), c.requested);
        } else {
            ASSERT_FALSE(cycle.ok());
            EXPECT_EQ(cycle.error(), c.error);
            // Both refusals come before any connection is made, so not even the configured feed is
            // asked.
            EXPECT_TRUE(asked.empty());
        }
    }
}

TEST(FeedVariable, EndpointsOfAnOverride) {
    using Endpoints = std::vector<std::string>;
    EXPECT_EQ(shell::override_endpoints("https://feed.test/latest.json").value(),
              Endpoints{"https://feed.test/latest.json"});
    // Braces are not allowed in a URI, so they come back percent-encoded: {{target}} turns into
    // %7B%7Btarget%7D%7D. The placeholders still work in that form, as the request for
    // /override.json?v=1.0.1&t=linux in the test above shows.
    EXPECT_EQ(shell::override_endpoints(
                  "https://feed.test/{{target}}/{{arch}}.json?v={{current_version}}")
                  .value(),
              Endpoints{"https://feed.test/%7B%7Btarget%7D%7D/"
                        "%7B%7Barch%7D%7D.json?v=%7B%7Bcurrent_version%7D%7D"});
    // The two messages tell where parsing stopped. Without a scheme the grammar does not match at
    // all; with a character such as a space or a bar, which a URI may not contain raw, the part
    // before it parses and the rest is left over.
    const struct {
        const char* value;
        const char* error;
    } refused[] = {
        {"feed.test/latest.json", "VARA_UPDATE_FEED: mismatch"},
        {"https://feed.test/a b", "VARA_UPDATE_FEED: leftover"},
        {"https://feed.test/a|b", "VARA_UPDATE_FEED: leftover"},
        {"://feed.test/", "VARA_UPDATE_FEED: mismatch"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(shell::override_endpoints(c.value).error(), c.error) << c.value;
}

TEST(FeedVariable, UsableValues) {
    EXPECT_EQ(shell::usable_feed_override(nullptr), std::nullopt);
    EXPECT_EQ(shell::usable_feed_override(""), std::nullopt);
    // Each value breaks UTF-8 in its own way: a byte that cannot occur, a lead byte with nothing
    // after it, an overlong form, a surrogate, a code point above U+10FFFF and a three-byte
    // character cut after two bytes. One of them starts like a proper URL and is still turned
    // down.
    for (const char* bad : {"\xff", "https://a.test/\xc3", "\xc0\xaf", "\xed\xa0\x80",
                            "\xf4\x90\x80\x80", "a\xe2\x82"})
        EXPECT_EQ(shell::usable_feed_override(bad), std::nullopt) << bad;
    // Characters of one to four bytes pass unchanged. Two of the values are no URLs at all: this
    // function judges the encoding only, and the form of the URL is left to override_endpoints.
    for (const char* good : {"https://a.test/latest.json", "https://a.test/\xc3\xa4",
                             "x\xf0\x9f\x98\x80", "\xe2\x82\xac"})
        EXPECT_EQ(shell::usable_feed_override(good), std::string(good));
}

TEST(UpdateStatus, CompactWithStateFirst) {
    EXPECT_EQ(shell::available_status("1.0.2").dump(),
              R"({"state":"available","version":"1.0.2"})");
    // With nothing pending, version is present as null instead of being left out, so a reader
    // finds the same two keys in both states.
    EXPECT_EQ(shell::update_status(std::nullopt).dump(), R"({"state":"none","version":null})");
    EXPECT_EQ(shell::update_status("1.0.2").dump(), R"({"state":"ready","version":"1.0.2"})");
}

// The loop checks at once, reports a failed cycle, and waits after every cycle on its clock (a
// retry's five minutes after a failed one, the interval after one that worked): a sleep cut short
// by a signal goes on for the rest of the wait, and a suspend that outlasts it brings the check as
// soon as the machine wakes.
TEST_F(CheckCycle, LoopChecksAtOnceThenAfterEachIntervalOnItsClock) {
    using namespace std::chrono_literals;
    // Makes the first check fail, so the first wait is the five minutes of a retry and not the
    // regular interval.
    answer_feed(500, "broken");
    auto clock =
        std::make_shared<shell::CheckClock::time_point>();  // read and moved on the loop's thread
    shell::UpdateSchedule schedule;
    // The loop sees time only through this function, and the clock moves only in on_sleep, so
    // hours and days pass at once and the recorded waits come out exact.
    schedule.now = [clock] { return *clock; };
    const auto on_sleep = [this, clock](std::size_t sleep, shell::CheckClock::duration wait) {
        // Publishing during the first sleep leaves the first check failed and lets the second one
        // succeed. The clock moves 150 of the 300 seconds, so the loop is woken before its wait is
        // over.
        if (sleep == 1) {
            publish("1.0.2");
            *clock += wait / 2;  // a signal ends the sleep half way
        }
        if (sleep == 2) *clock += 72h;  // suspended for three days
    };
    const Sleeps sleeps = run_loop_until_sleep(3, schedule, on_sleep);

    // The first check fails and 300 seconds are asked for. Woken after 150, the loop asks for the
    // remaining 150 with the count still at 1, so it did not check early. The 72 hours then
    // outlast the wait, one check follows, not one for each interval missed, and its success
    // brings the regular 21600 seconds, six hours.
    EXPECT_EQ(sleeps, (Sleeps{{300, 1}, {150, 1}, {21600, 2}}));
    EXPECT_EQ(m_reports.take_lines(),
              (std::vector<std::string>{
                  "vara-update: check failed: Could not fetch a valid release JSON from the remote",
                  "vara-update: 1.0.2 downloaded, installs on quit"}));
    EXPECT_EQ(m_environment.ready->pending_version(), "1.0.2");
}

// After failed checks the retries come after 5, 15 and 60 minutes; the network coming back during
// such a wait brings the check 30 seconds after the failed one instead.
TEST_F(CheckCycle, AfterAFailedCheckTheNetworkComingBackBringsTheNextOne) {
    using namespace std::chrono_literals;
    answer_feed(500, "broken");
    auto clock =
        std::make_shared<shell::CheckClock::time_point>();  // read and moved on the loop's thread
    auto network_back = std::make_shared<bool>(false);
    shell::UpdateSchedule schedule;
    schedule.now = [clock] { return *clock; };
    // Reads the flag and clears it in one step, so a single return of the network is reported to
    // the loop once and cannot shorten the later waits too.
    schedule.network_back = [network_back] { return std::exchange(*network_back, false); };
    const auto on_sleep = [clock, network_back](std::size_t sleep,
                                                shell::CheckClock::duration wait) {
        // Only the first wait is interrupted. The later ones run their full length, which shows
        // that the next steps of the schedule are untouched.
        if (sleep == 1) {
            *network_back = true;  // the network comes back ten seconds into the first wait
            *clock += 10s;
        } else {
            *clock += wait;
        }
    };
    const Sleeps sleeps = run_loop_until_sleep(4, schedule, on_sleep);

    // The first wait of 300 seconds is interrupted after 10. The check is now due 30 seconds after
    // the failed one, so 20 remain and the count stays at 1. That check fails as well and the
    // schedule goes on with 15 minutes and then 60: the early check used up the five-minute step.
    EXPECT_EQ(sleeps, (Sleeps{{300, 1}, {20, 1}, {900, 2}, {3600, 3}}));
    // One line per check, however often the loop woke.
    EXPECT_EQ(m_reports.take_lines().size(), 3u);
}

// Cycles that keep what they verified in a cache folder, and the starts that find it there.
class KeptUpdate : public CheckCycle {
  protected:
    KeptUpdate() {
        // Both levels of the folder are missing at first, so the cycle has to create them, and the
        // tests check the mode of each. The name given after the folder is the one a package has
        // to carry; another name is refused even with a good signature.
        m_environment.keeping = {
            m_cache.path() / "com.vara.test" / "update", "vara-update-test", {}};
    }

    // Reads the folder from the environment on each call and does not look at the disk, so the
    // path is valid for files that are missing, too.
    std::filesystem::path kept(std::string_view file) const {
        return m_environment.keeping.folder / file;
    }

    // The environment of the next start: an empty slot and no memory of this run, the same folder.
    shell::CheckEnvironment next_start() const {
        // The copy keeps the callbacks, so what the next start reports still arrives in m_reports.
        // The slot and the memory of refused releases are behind shared pointers and must be
        // replaced: a plain copy would share them with this run, and a restored update could not
        // be told from one already there.
        shell::CheckEnvironment next = m_environment;
        next.ready = std::make_shared<shell::Ready>();
        next.refused = std::make_shared<std::optional<shell::RefusedRelease>>();
        return next;
    }

    static Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

    static mode_t mode_of(const std::filesystem::path& path) {
        // Follows links and reports the target's mode. A path that cannot be read gives 0, which
        // fails any comparison with 0600 or 0700, so these checks also cover a missing file.
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    // Holds the kept folder and also the places beside it, "outside" and "old-cache", that tests
    // use as locations the shell must treat differently.
    test_support::TestFolder m_cache;
};

TEST_F(KeptUpdate, AVerifiedPackageIsKeptAndReadyAtTheNextStartWithoutASecondDownload) {
    const Bytes package = publish("1.0.2");
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
    EXPECT_EQ(read_file(kept(shell::KEPT_PACKAGE_FILE)), package);
    // The files are for the owner only, and so are the folder and the parent created along with
    // it.
    EXPECT_EQ(mode_of(kept(shell::KEPT_PACKAGE_FILE)), 0600u);
    EXPECT_EQ(mode_of(kept(shell::KEPT_RECORD_FILE)), 0600u);
    EXPECT_EQ(mode_of(m_environment.keeping.folder), 0700u);
    EXPECT_EQ(mode_of(m_environment.keeping.folder.parent_path()), 0700u);
    m_reports.take_lines();
    m_reports.take_events();
    m_reports.take_announced();

    const shell::CheckEnvironment next = next_start();
    // Restoring works from the folder alone. The request count checked after the next cycle is
    // still 1, so neither this call nor that cycle fetched the package again.
    ASSERT_TRUE(shell::restore_kept_update(next));
    EXPECT_EQ(next.ready->pending_version(), "1.0.2");
    EXPECT_EQ(next.ready->with_slot(
                  [](std::optional<shell::PendingUpdate>& slot) { return slot->installer; }),
              package);
    // The wording tells a restored update from a fresh download, while the event and the
    // announcement are the same as after a download.
    EXPECT_EQ(m_reports.take_lines(),
              std::vector<std::string>{
                  "vara-update: 1.0.2 ready from an earlier download, installs on quit"});
    EXPECT_EQ(m_reports.take_events(),
              std::vector<std::string>{R"({"state":"ready","version":"1.0.2"})"});
    EXPECT_EQ(m_reports.take_announced(), std::vector<std::string>{"1.0.2"});

    // The feed still offers it: asked, not fetched again.
    ASSERT_TRUE(shell::run_check_cycle(next).ok());
    EXPECT_EQ(requests_for("/pkg/1.0.2"), 1);
    EXPECT_TRUE(m_reports.take_lines().empty());

    // A newer release replaces the kept one, which the start after that finds instead.
    const Bytes newer = publish("1.0.3");
    ASSERT_TRUE(shell::run_check_cycle(next).ok());
    // Copied from m_environment, whose own slot still holds 1.0.2. Finding 1.0.3 here therefore
    // proves that it came from the folder, where the cycle run with next replaced the older files.
    const shell::CheckEnvironment third = next_start();
    ASSERT_TRUE(shell::restore_kept_update(third));
    EXPECT_EQ(third.ready->pending_version(), "1.0.3");
    EXPECT_EQ(read_file(kept(shell::KEPT_PACKAGE_FILE)), newer);
}

TEST_F(KeptUpdate, AKeptUpdateThatNoLongerVerifiesIsDeleted) {
    const std::string deleted = "vara-update: the kept update is deleted: ";
    const struct {
        const char* name;
        std::function<void()> spoil;
        std::vector<std::string> lines;
    } cases[] = {
        {"the package changed on disk",
         [this] {
             // Flipping one bit of the last byte keeps the size and nearly all of the content, so
             // it takes the signature check over the full data to notice.
             Bytes bytes = read_file(kept(shell::KEPT_PACKAGE_FILE));
             bytes.back() ^= 1;
             write_file(kept(shell::KEPT_PACKAGE_FILE), std::string(bytes.begin(), bytes.end()));
         },
         {deleted + "The signature does not match the data."}},
        {"the record names a signature by another key",
         [this] {
             // The new signature is a correct one over the very bytes on disk. Only the key behind
             // it is wrong, so the case cannot pass by accident as a mismatch of the data.
             const Bytes text = read_file(kept(shell::KEPT_RECORD_FILE));
             fw::Json record = fw::Json::parse(text.begin(), text.end());
             record["signature"] = sign(read_file(kept(shell::KEPT_PACKAGE_FILE)), "key2");
             write_file(kept(shell::KEPT_RECORD_FILE), record.dump());
         },
         {deleted + "The signature was made with another key (key id " + KEY2_ID + ", expected " +
          KEY1_ID + ")."}},
        {"the record is damaged",
         [this] { write_file(kept(shell::KEPT_RECORD_FILE), "{\"version\":"); },
         {deleted + "its record is damaged"}},
        {"the record is gone",
         [this] { std::filesystem::remove(kept(shell::KEPT_RECORD_FILE)); },
         {deleted + "its record is missing"}},
        {"the package is gone",
         [this] { std::filesystem::remove(kept(shell::KEPT_PACKAGE_FILE)); },
         {deleted + "its package is missing"}},
        // Installed since: of no more use, and nothing to report.
        {"the release is the one now running",
         [this] { m_environment.current = fw::SemVer::parse("1.0.2").value(); },
         {}},
        {"the package is another one signed with the same key",
         [this] {
             // Package, record and signature agree with each other, and the version is the
             // expected one. The name inside the package is the only thing left to refuse it by.
             const Bytes other = make_deb("vara-other-edition", "1.0.2");
             write_file(kept(shell::KEPT_PACKAGE_FILE), std::string(other.begin(), other.end()));
             fw::Json record = {
                 {"version", "1.0.2"}, {"url", "https://x.test/p"}, {"signature", sign(other)}};
             write_file(kept(shell::KEPT_RECORD_FILE), record.dump());
         },
         {deleted + "the package is not the release the feed names: its Package is "
                    "\"vara-other-edition\", expected "
                    "\"vara-update-test\""}},
        // The release command's signature names its release: the record cannot pass it off as
        // another.
        {"the signature names another version",
         [this] {
             const Bytes package = read_file(kept(shell::KEPT_PACKAGE_FILE));
             const Bytes text = read_file(kept(shell::KEPT_RECORD_FILE));
             fw::Json record = fw::Json::parse(text.begin(), text.end());
             // The signature is by the right key over the right bytes, but its trusted comment
             // names another version than the record. The comment publish uses by default, "update
             // test", names no release and is accepted, so it is the contradiction that counts
             // here.
             record["signature"] = sign(package, "key1", "Vara Test 1.0.1");
             write_file(kept(shell::KEPT_RECORD_FILE), record.dump());
         },
         {deleted + "the signature is for Vara Test 1.0.1, the feed names 1.0.2"}},
    };
    publish("1.0.2");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the case that raises the running version to 1.0.2. Without this the cycle of a
        // case after it would find nothing new and leave no files to spoil.
        m_environment.current = fw::SemVer::parse("1.0.1").value();
        // Empties the slot as well: with 1.0.2 still pending from the case before, the cycle would
        // not download it again, and the folder would stay empty.
        m_environment.ready = std::make_shared<shell::Ready>();
        ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
        m_reports.take_lines();
        m_reports.take_events();

        c.spoil();
        const shell::CheckEnvironment next = next_start();
        EXPECT_FALSE(shell::restore_kept_update(next));
        EXPECT_FALSE(next.ready->pending_version());
        // Both files have to go whichever of them was spoiled, since neither is of use without the
        // other.
        EXPECT_FALSE(std::filesystem::exists(kept(shell::KEPT_PACKAGE_FILE)));
        EXPECT_FALSE(std::filesystem::exists(kept(shell::KEPT_RECORD_FILE)));
        EXPECT_EQ(m_reports.take_lines(), c.lines);
        EXPECT_TRUE(m_reports.take_events().empty());
    }
}

// What is found in the kept folder is outside input: whatever stands there in place of the files
// the shell writes (a pipe that would block the read for ever, a link out of the folder, a sparse
// file far larger than any package, a folder open to others or that is a link itself) is deleted
// with one line, nothing outside the folder is read or written, and the start goes on to ask the
// feed.
TEST_F(KeptUpdate, WhatIsNotAKeptUpdateIsDeletedAndTheFeedIsAsked) {
    const std::filesystem::path outside = m_cache.path() / "outside";
    const std::string deleted = "vara-update: the kept update is deleted: ";
    const std::string folder = m_environment.keeping.folder.string();
    const struct {
        const char* name;
        std::function<void()> plant;
        std::string line;
    } cases[] = {
        {"a pipe as the package",
         [this] {
             std::filesystem::remove(kept(shell::KEPT_PACKAGE_FILE));
             // A failed ASSERT leaves only the function it stands in, here the lambda, so the test
             // body would carry on and fail at the checks that follow.
             ASSERT_EQ(::mkfifo(kept(shell::KEPT_PACKAGE_FILE).c_str(), 0600), 0);
         },
         deleted + "package.deb is not a regular file"},
        {"a link to a file outside as the package",
         [&] {
             write_file(outside / "package.deb", "outside");
             std::filesystem::remove(kept(shell::KEPT_PACKAGE_FILE));
             std::filesystem::create_symlink(outside / "package.deb",
                                             kept(shell::KEPT_PACKAGE_FILE));
         },
         deleted + "package.deb is a link"},
        {"a link as the record",
         [&] {
             write_file(outside / "package.json", "{}");
             std::filesystem::remove(kept(shell::KEPT_RECORD_FILE));
             std::filesystem::create_symlink(outside / "package.json",
                                             kept(shell::KEPT_RECORD_FILE));
         },
         deleted + "package.json is a link"},
        {"a sparse file of 64 GiB as the package",
         [this] {
             // The file is emptied and then stretched to 64 GiB without writing data, so it takes
             // up almost no disk space. The limit in the message is 1 GiB: the size has to be
             // looked at before reading, or the start would try to load all of it.
             const int fd = ::open(kept(shell::KEPT_PACKAGE_FILE).c_str(), O_WRONLY | O_TRUNC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::ftruncate(fd, off_t{64} << 30), 0);
             ::close(fd);
         },
         deleted + "package.deb is larger than 1073741824 bytes"},
        {"the folder open to other users",
         [this] {
             // The package and the record are untouched and would still verify. The mode of the
             // folder alone is enough to discard them, because other users could have replaced its
             // contents.
             std::filesystem::permissions(m_environment.keeping.folder,
                                          std::filesystem::perms(0777));
         },
         deleted + folder + " is open to other users"},
        {"the folder a link to one outside",
         [&] {
             // The real folder has to go first, since a link cannot be created where something
             // already stands. The record behind the link lets the checks below notice whether the
             // link was followed.
             std::filesystem::remove_all(m_environment.keeping.folder);
             std::filesystem::create_directories(outside / "update");
             write_file(outside / "update" / "package.json", "{}");
             std::filesystem::create_symlink(outside / "update", m_environment.keeping.folder);
         },
         deleted + folder + " is not a folder"},
    };
    std::filesystem::create_directories(outside);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a properly kept update: the same version is offered again, the
        // slot is emptied and one cycle fills the folder anew.
        publish("1.0.2");
        m_environment.ready = std::make_shared<shell::Ready>();
        ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
        m_reports.take_lines();
        m_reports.take_events();
        m_reports.take_announced();
        c.plant();

        // The start: nothing restored, one line; then the feed is asked and the update downloaded.
        const shell::CheckEnvironment next = next_start();
        EXPECT_FALSE(shell::restore_kept_update(next));
        EXPECT_EQ(m_reports.take_lines(), std::vector<std::string>{c.line});
        // symlink_status does not follow the last part of the path, so a link left behind is
        // noticed even if its target is gone. Earlier parts are followed: if the folder itself
        // were still a link, the package.json behind it would be found and the check would fail.
        EXPECT_FALSE(std::filesystem::exists(
            std::filesystem::symlink_status(kept(shell::KEPT_PACKAGE_FILE))));
        EXPECT_FALSE(std::filesystem::exists(
            std::filesystem::symlink_status(kept(shell::KEPT_RECORD_FILE))));
        // Downloads of the earlier cases are in this count too, so the check below looks for
        // exactly one more.
        const long fetched = requests_for("/pkg/1.0.2");
        ASSERT_TRUE(shell::run_check_cycle(next).ok());
        EXPECT_EQ(requests_for("/pkg/1.0.2"), fetched + 1);
        EXPECT_EQ(next.ready->pending_version(), "1.0.2");
        m_reports.take_lines();
        m_reports.take_events();
        m_reports.take_announced();
        // Nothing outside the folder was changed or followed.
        if (std::filesystem::exists(outside / "package.deb")) {
            EXPECT_EQ(read_file(outside / "package.deb"), bytes_of("outside"));
        }
        if (std::filesystem::exists(outside / "update")) {
            EXPECT_EQ(read_file(outside / "update" / "package.json"), bytes_of("{}"));
            // The mode create_directories gives under a umask of 022. The shell sets its own
            // folder to 0700, so a change here would mean that it had set the mode through the
            // link.
            EXPECT_EQ(mode_of(outside / "update"), 0755u);
        }
        std::filesystem::remove_all(outside);
        std::filesystem::create_directories(outside);
        // If the folder is a link, remove_all takes away the link and not what it leads to. The
        // next case then starts with no kept folder at all.
        std::filesystem::remove_all(m_environment.keeping.folder);
    }
}

// Earlier builds kept the update in the cache folder, which the web process can write: the first
// start moves a kept update from there to the state folder under the same rules and leaves no old
// folder behind; later starts take nothing from there.
TEST_F(KeptUpdate, TheFirstStartMovesAnUpdateKeptInTheOldFolder) {
    const Bytes package = publish("1.0.2");
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
    m_reports.take_lines();
    m_reports.take_events();
    m_reports.take_announced();
    const std::filesystem::path old_folder = m_cache.path() / "old-cache" / "update";
    std::filesystem::create_directories(old_folder.parent_path());
    // Renaming leaves the old folder with a complete kept update and the new one missing, the
    // state of a first start. The parent had to be created beforehand, because rename does not
    // make folders.
    std::filesystem::rename(m_environment.keeping.folder, old_folder);

    shell::CheckEnvironment next = next_start();
    next.keeping.old_folder = old_folder;
    ASSERT_TRUE(shell::restore_kept_update(next));
    EXPECT_EQ(next.ready->pending_version(), "1.0.2");
    EXPECT_EQ(read_file(kept(shell::KEPT_PACKAGE_FILE)), package);
    EXPECT_EQ(mode_of(m_environment.keeping.folder), 0700u);
    EXPECT_FALSE(std::filesystem::exists(old_folder));

    // Once the new folder is there, what appears in the old one is not moved: the web process can
    // write there.
    std::filesystem::create_directories(old_folder);
    // Mode 0700 keeps the old folder from being refused for being open to others, so the refusal
    // further down cannot be put down to its permissions.
    std::filesystem::permissions(old_folder, std::filesystem::perms::owner_all);
    const Bytes record = read_file(kept(shell::KEPT_RECORD_FILE));
    write_file(old_folder / shell::KEPT_PACKAGE_FILE, std::string(package.begin(), package.end()));
    write_file(old_folder / shell::KEPT_RECORD_FILE, std::string(record.begin(), record.end()));
    // Removes the kept update from the new folder. The old one now holds the only complete update,
    // correctly signed, so a restore that succeeded below could have taken it from nowhere else.
    // The record was read before this call because it is gone afterwards.
    shell::forget_kept_update(m_environment.keeping.folder);
    m_reports.take_lines();
    shell::CheckEnvironment later = next_start();
    later.keeping.old_folder = old_folder;
    EXPECT_FALSE(shell::restore_kept_update(later));
    // Leaving the old folder alone is the normal case on later starts, so it is not reported, and
    // the files there are neither moved nor deleted.
    EXPECT_TRUE(m_reports.take_lines().empty());
    EXPECT_FALSE(std::filesystem::exists(kept(shell::KEPT_PACKAGE_FILE)));
    EXPECT_EQ(read_file(old_folder / shell::KEPT_PACKAGE_FILE), package);

    // A first start whose old folder holds a pipe deletes it with the folder and goes on.
    std::filesystem::remove_all(old_folder);
    // Taking the new folder away makes the next start count as a first one again, so the old
    // folder is looked at once more.
    std::filesystem::remove_all(m_environment.keeping.folder);
    std::filesystem::create_directories(old_folder);
    std::filesystem::permissions(old_folder, std::filesystem::perms::owner_all);
    ASSERT_EQ(::mkfifo((old_folder / shell::KEPT_PACKAGE_FILE).c_str(), 0600), 0);
    shell::CheckEnvironment third = next_start();
    third.keeping.old_folder = old_folder;
    EXPECT_FALSE(shell::restore_kept_update(third));
    EXPECT_EQ(m_reports.take_lines(),
              std::vector<std::string>{"vara-update: the kept update in " + old_folder.string() +
                                       " is deleted: package.deb is not a regular file"});
    // The new folder is created even though nothing could be moved into it. Its presence is what
    // keeps later starts from looking into the old one.
    EXPECT_EQ(mode_of(m_environment.keeping.folder), 0700u);
    EXPECT_FALSE(std::filesystem::exists(old_folder));
}

TEST_F(KeptUpdate, ARefusedPackageIsNotDownloadedAgainUntilTheFeedChanges) {
    const struct {
        const char* name;
        std::function<void()> publish_refused;
        std::string error;
    } cases[] = {
        {"signed with another key", [this] { publish("1.0.2", "key2"); },
         "The signature was made with another key (key id " + KEY2_ID + ", expected " + KEY1_ID +
             ")."},
        {"another package signed with the right key",
         [this] { publish("1.0.2", "key1", "vara-other-edition"); },
         "the package is not the release the feed names: its Package is \"vara-other-edition\", "
         "expected "
         "\"vara-update-test\""},
        // The release command signs "<product> <version>": an older release offered as this one.
        {"signed as another version",
         [this] { publish("1.0.2", "key1", "vara-update-test", "Vara Test 1.0.1"); },
         "the signature is for Vara Test 1.0.1, the feed names 1.0.2"},
        {"signed as another product's",
         [this] { publish("1.0.2", "key1", "vara-update-test", "Velmora 1.0.2"); },
         "the signature is for Velmora 1.0.2, not for Vara Test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the case with no refusal remembered, so its first cycle has to fetch the package
        // and judge it anew.
        m_environment.refused = std::make_shared<std::optional<shell::RefusedRelease>>();
        c.publish_refused();
        // The version, and with it the url, is the same in all cases, so the counts below are
        // taken relative to this one: one more after the refusal, two more after the corrected
        // offer.
        const long before = requests_for("/pkg/1.0.2");

        const fw::Result<void> refused = shell::run_check_cycle(m_environment);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), c.error);
        EXPECT_FALSE(std::filesystem::exists(kept(shell::KEPT_PACKAGE_FILE)));
        // The same offer again: the feed is asked, the package is not fetched, and nothing is
        // written.
        ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
        EXPECT_EQ(requests_for("/pkg/1.0.2"), before + 1);
        EXPECT_FALSE(m_environment.ready->pending_version());

        // The feed changes (a new signature for the same version): fetched, verified and kept.
        const Bytes fixed = publish("1.0.2");
        ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
        EXPECT_EQ(requests_for("/pkg/1.0.2"), before + 2);
        EXPECT_EQ(read_file(kept(shell::KEPT_PACKAGE_FILE)), fixed);
        EXPECT_EQ(m_environment.ready->pending_version(), "1.0.2");
        // Clears the slot and the folder. Otherwise the next case's 1.0.2 would count as already
        // pending and its refused package would not be fetched at all.
        m_environment.ready = std::make_shared<shell::Ready>();
        shell::forget_kept_update(m_environment.keeping.folder);
    }
}

// A cache whose disk is full keeps no package, not even a part of one: the verified update waits in
// memory and installs on quit, the older kept one goes, and the next start finds nothing to
// install.
TEST_F(KeptUpdate, AFullCacheKeepsNothingAndTheUpdateWaitsInMemory) {
    // The small disk is mounted over this folder, so it has to exist first. The kept folder lies
    // below it and shares its limited space.
    std::filesystem::create_directories(m_cache.path());
    fw::Result<test_support::SmallDisk> disk = test_support::SmallDisk::mount(m_cache.path(), "1m");
    ASSERT_TRUE(disk.ok()) << disk.error();
    publish("1.0.2");
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
    // The first package fits on the disk. This makes sure that there is an older kept update whose
    // removal can be observed later.
    ASSERT_TRUE(std::filesystem::exists(kept(shell::KEPT_PACKAGE_FILE)));
    m_reports.take_lines();
    disk->fill();

    const Bytes newer = publish("1.0.3");
    ASSERT_TRUE(shell::run_check_cycle(m_environment).ok());
    const std::vector<std::string> lines = m_reports.take_lines();
    // Failing to keep the package is reported as a line of its own ahead of the usual one, and the
    // cycle still succeeds, since the verified update is in memory.
    ASSERT_EQ(lines.size(), 2u);
    // The package is written under a name ending in .tmp, so a write that breaks off does not
    // leave half a package under the real name.
    EXPECT_EQ(lines[0], "vara-update: cannot keep 1.0.3 for a later start: cannot write " +
                            kept(shell::KEPT_PACKAGE_FILE).string() +
                            ".tmp: No space left on device");
    EXPECT_EQ(lines[1], "vara-update: 1.0.3 downloaded, installs on quit");
    EXPECT_EQ(m_environment.ready->pending_version(), "1.0.3");
    EXPECT_EQ(m_environment.ready->with_slot(
                  [](std::optional<shell::PendingUpdate>& slot) { return slot->installer; }),
              newer);
    // The folder has to be empty: neither the unfinished .tmp file nor the package and record of
    // 1.0.2 remain. A start after this finds nothing, not the release that 1.0.3 had already
    // replaced.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(m_environment.keeping.folder))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "a part of a package stays behind";
    EXPECT_FALSE(shell::restore_kept_update(next_start()));
}

}  // namespace
