/*
 * Runs the update checker against a local HTTPS server and compares the outcome, the full error
 * texts and the requests that reached the server. A test first registers its routes on the
 * fixture's server, then adjusts the configuration or transport settings if it needs to, and calls
 * check(). That helper builds a new checker from the current settings, so a change made between
 * two calls applies to the next one. Its result has three forms that the tests keep apart: an
 * error, success without an update, and success with one. The server's record of requests then
 * shows which endpoints were asked, and in what order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "support/https_test_server.h"
#include "support/minisign_fixtures.h"
#include "updater/updater.h"

namespace {

using namespace updater;
using namespace test_support;
using namespace updater_test;

// A port on which nothing listens: connections are refused at once.
int closed_port() {
    // The listener is used only to obtain a port number. It goes out of scope on return, so
    // callers get the number after its owner is gone.
    SilentListener probe;
    auto url = probe.url("");
    return std::stoi(url.substr(url.rfind(':') + 1));
}

// Builds a release JSON with a single platform entry, the one for a Debian package on x86_64. The
// notes repeat the version, so a test can tell from them which manifest was read.
std::string manifest(const std::string& version, const std::string& url,
                     const std::string& signature) {
    fw::Json m = {{"version", version},
                  {"notes", "notes of " + version},
                  {"pub_date", "2026-03-01T12:00:00Z"},
                  {"platforms", {{"linux-x86_64-deb", {{"url", url}, {"signature", signature}}}}}};
    return m.dump();
}

// GoogleTest creates a new fixture object for each test, so each one starts with its own server,
// an empty request record and default settings. Nothing carries over from one test to another.
class UpdaterFeed : public ::testing::Test {
  protected:
    UpdaterFeed() {
        m_transport.ca_file = TestCa::shared().ca_file();
        // Short limits keep the tests of unresponsive servers quick. Both values reappear in the
        // error texts expected by GivesUpOnServersThatHangOrTrickle ("within 2 s", "for 1 s"), so
        // change them together.
        m_transport.connect_timeout_s = 2;
        m_transport.low_speed_time_s = 1;
        m_config.pubkey = fixture_base64("key1.pub");
    }

    // Replaces the configured endpoints and runs one check as an application of version `current`
    // on the Linux target. The default 1.0.1 is the version that the manifests' versions are
    // measured against.
    fw::Result<std::optional<Update>> check(std::vector<std::string> endpoints,
                                            const char* current = "1.0.1") {
        m_config.endpoints = std::move(endpoints);
        auto checker = CheckerBuilder(m_config, fw::SemVer::parse(current).value(), linux_target(),
                                      m_transport)
                           .build();
        // A failure to build the checker is returned in the same way as a failed check, so a test
        // sees one error text whichever step refused the input.
        if (!checker) return std::move(checker).take_error();
        return checker->check();
    }

    // A manifest that the checker accepts as it stands. No test here serves /pkg.deb: a check
    // reads the manifest and hands on the URL and signature without fetching the package.
    std::string good_manifest(const std::string& version = "1.2.0") {
        return manifest(version, m_server.url("/pkg.deb"), fixture_base64("prehashed.minisig"));
    }

    HttpsTestServer m_server;
    Transport m_transport;
    Config m_config;
};

// A 404, a refused connection and a 500 are each passed over. The first usable manifest then ends
// the search, even though the next endpoint offers the higher version 1.3.0: order decides, not
// version.
TEST_F(UpdaterFeed, AsksEndpointsInOrderUntilOneYieldsAManifest) {
    m_server.serve("/missing.json", 404, "{}");
    m_server.serve("/broken.json", 500, "oops", "text/plain");
    m_server.serve("/first.json", 200, good_manifest("1.2.0"));
    m_server.serve("/second.json", 200, good_manifest("1.3.0"));
    auto refused = "https://127.0.0.1:" + std::to_string(closed_port()) + "/x.json";

    auto found = check({m_server.url("/missing.json"), refused, m_server.url("/broken.json"),
                        m_server.url("/first.json"), m_server.url("/second.json")});
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found->has_value());
    // The first star unwraps the result and the second the optional, which is why both are
    // asserted beforehand.
    const Update& update = **found;
    EXPECT_EQ(update.version, "1.2.0");
    EXPECT_EQ(update.download_url, m_server.url("/pkg.deb"));
    EXPECT_EQ(update.signature, fixture_base64("prehashed.minisig"));
    EXPECT_EQ(update.notes, "notes of 1.2.0");
    EXPECT_EQ(update.pub_date, "2026-03-01T12:00:00Z");
    EXPECT_EQ(update.raw["version"], "1.2.0");
    // The refused endpoint is absent because its request never reached this server, and
    // /second.json because it was not asked.
    EXPECT_EQ(m_server.targets(),
              (std::vector<std::string>{"/missing.json", "/broken.json", "/first.json"}));
}

// Status 204 is an answer, "no update", and not a failure to be skipped. The check succeeds with
// an empty optional although the next endpoint has a newer release.
TEST_F(UpdaterFeed, NoContentEndsTheCheckAtOnce) {
    m_server.serve("/none", 204);
    m_server.serve("/later.json", 200, good_manifest());
    auto found = check({m_server.url("/none"), m_server.url("/later.json")});
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_FALSE(found->has_value());
    EXPECT_EQ(m_server.targets(), std::vector<std::string>{"/none"});
}

// A refused connection or an invalid manifest is remembered and replaces the one remembered
// before; a bad status is not. With an invalid manifest followed by a 404, the manifest's error is
// therefore still reported. If only bad statuses occurred, nothing is remembered and the general
// message appears.
TEST_F(UpdaterFeed, ReportsTheLastRememberedFailure) {
    m_server.serve("/missing.json", 404);
    m_server.serve("/invalid.json", 200, R"({"version": "1.2.0"})");
    m_server.serve("/good.json", 200, good_manifest());
    auto refused = "https://127.0.0.1:" + std::to_string(closed_port()) + "/x.json";
    const std::string invalid =
        "Invalid release JSON from " + m_server.url("/invalid.json") + ": \"url\" is missing";

    const struct {
        const char* name;
        std::vector<std::string> endpoints;
        std::string message;
    } cases[] = {
        {"only bad statuses",
         {m_server.url("/missing.json"), m_server.url("/missing.json")},
         "Could not fetch a valid release JSON from the remote"},
        {"invalid manifest, then a bad status",
         {m_server.url("/invalid.json"), m_server.url("/missing.json")},
         invalid},
        {"invalid manifest, then a refused connection",
         {m_server.url("/invalid.json"), refused},
         "Request to " + refused + " failed: Couldn't connect to server"},
        {"refused connection, then an invalid manifest",
         {refused, m_server.url("/invalid.json")},
         invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = check(c.endpoints);
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error(), c.message);
    }

    // A remembered failure counts only if no later endpoint succeeds; here it is dropped once
    // /good.json answers.
    auto recovered = check({m_server.url("/invalid.json"), m_server.url("/good.json")});
    ASSERT_TRUE(recovered.ok()) << recovered.error();
    ASSERT_TRUE(recovered->has_value());
    EXPECT_EQ((*recovered)->version, "1.2.0");
}

// Failures end up on stderr, and so in the session's journal: they name a URL without its user,
// query or fragment, which may carry a feed token or a signed download link.
TEST_F(UpdaterFeed, FailuresNameUrlsWithoutTheirSecrets) {
    m_server.serve("/invalid.json", 200, R"({"version": "1.2.0"})");
    // The redirect target has a secret in its own query, so the error text must shorten two URLs,
    // the endpoint and the target.
    m_server.server().Get("/signed.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://127.0.0.1:" + std::to_string(m_server.port()) +
                         "/real.json?X-Amz-Signature=s3cr3t");
    });
    const std::string closed = "127.0.0.1:" + std::to_string(closed_port());
    const std::string plain_target =
        "http://127.0.0.1:" + std::to_string(m_server.port()) + "/real.json";
    // The secrets sit in the user part and the query. The last endpoint is malformed because of
    // the space before "x", and its text must still be cut at the question mark although it is not
    // a valid URL.
    const struct {
        std::string endpoint;
        std::string message;
    } cases[] = {
        {"https://maker:s3cr3t@" + closed + "/x.json?token=s3cr3t",
         "Request to https://" + closed + "/x.json failed: Couldn't connect to server"},
        {m_server.url("/invalid.json?token=s3cr3t"),
         "Invalid release JSON from " + m_server.url("/invalid.json") + ": \"url\" is missing"},
        {m_server.url("/signed.json?token=s3cr3t"),
         "Request to " + m_server.url("/signed.json") + " failed: refused a redirect to " +
             plain_target + ", which does not use https"},
        {"https://f.example/feed.json?token=s3cr3t x",
         "The updater endpoint \"https://f.example/feed.json\" is not a valid URL."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        auto found = check({c.endpoint});
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error(), c.message);
    }
}

TEST_F(UpdaterFeed, OffersOnlyNewerVersionsAndChoosesThisPlatform) {
    m_server.serve("/same.json", 200, good_manifest("1.0.1"));
    m_server.serve("/older.json", 200, good_manifest("1.0.0"));
    // 9.0.0 is newer than 1.0.1, but the manifest has no entry for this platform. That is reported
    // as an error, unlike an old version, which is simply no update.
    m_server.serve(
        "/other-platform.json", 200,
        R"({"version": "9.0.0", "platforms": {"windows-x86_64-nsis": {"url": "https://x.example/s.exe",
                       "signature": "cw=="}}})");

    for (const char* path : {"/same.json", "/older.json"}) {
        auto found = check({m_server.url(path)});
        ASSERT_TRUE(found.ok()) << found.error();
        EXPECT_FALSE(found->has_value()) << path;
    }
    auto missing = check({m_server.url("/other-platform.json")});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "The release JSON has no entry for \"linux-x86_64-deb\" or \"linux-x86_64\" in "
              "\"platforms\".");

    // The same manifest that gave no update above is now offered, so 1.0.0 replaces 1.0.1 only
    // with this setting.
    m_config.allow_downgrades = true;
    auto older = check({m_server.url("/older.json")});
    ASSERT_TRUE(older.ok()) << older.error();
    ASSERT_TRUE(older->has_value());
    EXPECT_EQ((*older)->version, "1.0.0");
}

TEST_F(UpdaterFeed, SendsAcceptUserAgentAndConfiguredHeaders) {
    m_server.serve("/feed.json", 204);
    ASSERT_TRUE(check({m_server.url("/feed.json")}).ok());
    // Set after the first check, so that the first recorded request shows the defaults and the
    // second the configured headers.
    m_config.headers = {{"X-Channel", "beta"}, {"Accept", "application/vnd.vara+json"}};
    ASSERT_TRUE(check({m_server.url("/feed.json")}).ok());

    auto seen = m_server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("User-Agent"), user_agent());
    EXPECT_EQ(seen[0].header("X-Channel"), "");
    EXPECT_EQ(seen[1].header("Accept"), "application/vnd.vara+json");
    // A configured header takes the place of the default of the same name; sending both would
    // leave the server to choose between them.
    EXPECT_EQ(seen[1].headers.count("Accept"), 1u);
    EXPECT_EQ(seen[1].header("X-Channel"), "beta");
    EXPECT_EQ(seen[1].header("User-Agent"), user_agent());
}

TEST_F(UpdaterFeed, ReplacesPlaceholdersInTheRequestPath) {
    // Each path gets a 204, so the test depends only on the request target that the server
    // records.
    m_server.server().Get(
        R"(/.*)", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    auto base = m_server.url("");
    // Placeholders are recognised with plain braces and with percent-encoded ones, %7B and %7D.
    // The inserted value is encoded in turn: the plus sign in 1.0.1-rc.1+build.7 arrives as %2B.
    ASSERT_TRUE(check({base + "/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}.json",
                       base + "/%7B%7Btarget%7D%7D-%7B%7Bcurrent_version%7D%7D?arch={{arch}}"},
                      "1.0.1-rc.1+build.7")
                    .ok());
    // The first endpoint answered 204, so only it was asked; ask the second on its own.
    ASSERT_TRUE(
        check({base + "/%7B%7Btarget%7D%7D-%7B%7Bcurrent_version%7D%7D?arch={{arch}}"}, "1.0.1")
            .ok());
    EXPECT_EQ(m_server.targets(),
              (std::vector<std::string>{"/linux/x86_64/deb/1.0.1-rc.1%2Bbuild.7.json",
                                        "/linux-1.0.1?arch=x86_64"}));
}

TEST_F(UpdaterFeed, FollowsHttpsRedirectsOnly) {
    m_server.serve("/real.json", 200, good_manifest());
    m_server.server().Get("/moved.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(m_server.url("/real.json"));
    });
    m_server.server().Get("/plain.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://127.0.0.1:" + std::to_string(m_server.port()) + "/real.json");
    });
    // Redirects to itself over https, so the scheme check passes and only the limit on redirects
    // can end the request.
    m_server.server().Get("/loop.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(m_server.url("/loop.json"));
    });

    auto moved = check({m_server.url("/moved.json")});
    ASSERT_TRUE(moved.ok()) << moved.error();
    ASSERT_TRUE(moved->has_value());

    auto plain = check({m_server.url("/plain.json")});
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error(), "Request to " + m_server.url("/plain.json") +
                                 " failed: refused a redirect to http://127.0.0.1:" +
                                 std::to_string(m_server.port()) +
                                 "/real.json, which does not use https");

    auto loop = check({m_server.url("/loop.json")});
    ASSERT_FALSE(loop.ok());
    EXPECT_EQ(loop.error(),
              "Request to " + m_server.url("/loop.json") + " failed: more than 10 redirects");
    // The plain-http target was never asked.
    auto targets = m_server.targets();
    // The single request comes from /moved.json. A second one would mean that the plain redirect
    // had been followed.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/real.json"), 1);
}

TEST_F(UpdaterFeed, TrustsOnlyTheConfiguredCertificates) {
    m_server.serve("/feed.json", 200, good_manifest());
    // Without the test CA the server's certificate is unknown; with another CA it is signed by a
    // stranger.
    TestCa other;
    // The empty optional stands for no configured CA file. The second value names a CA that is
    // valid in itself but did not sign the server's certificate.
    for (auto ca : {std::optional<std::string>(), std::optional<std::string>(other.ca_file())}) {
        m_transport.ca_file = ca;
        auto found = check({m_server.url("/feed.json")});
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error(), "Request to " + m_server.url("/feed.json") +
                                     " failed: SSL peer certificate or SSH remote key was not OK");
    }
}

TEST_F(UpdaterFeed, BoundsTheManifestSize) {
    m_transport.max_manifest_bytes = 64;
    std::string big = good_manifest();
    ASSERT_GT(big.size(), 64u);
    m_server.serve("/big.json", 200, big);
    // A chunked response announces no length in advance, so the limit has to be applied while the
    // body arrives. The provider runs after the handler has returned and therefore keeps its own
    // copy of the body.
    m_server.server().Get("/big-chunked.json",
                          [&](const httplib::Request&, httplib::Response& res) {
                              res.set_chunked_content_provider(
                                  "application/json", [big](size_t, httplib::DataSink& sink) {
                                      sink.write(big.data(), big.size());
                                      sink.done();
                                      return true;
                                  });
                          });
    for (const char* path : {"/big.json", "/big-chunked.json"}) {
        auto found = check({m_server.url(path)});
        ASSERT_FALSE(found.ok()) << path;
        EXPECT_EQ(found.error(), "Request to " + m_server.url(path) +
                                     " failed: the response is larger than 64 bytes");
    }
    // The body of a bad status is never read, so its size does not matter.
    m_server.serve("/big-missing.json", 404, big);
    // An oversized body that was read would give the size error; the general message shows that
    // the status was judged first.
    auto missing = check({m_server.url("/big-missing.json")});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Could not fetch a valid release JSON from the remote");
}

TEST_F(UpdaterFeed, GivesUpOnServersThatHangOrTrickle) {
    // The connection succeeds but no response comes until the server shuts down. Waiting for that
    // moment, and not for a fixed time, lets the handler end with the test.
    m_server.server().Get("/silent.json", [&](const httplib::Request&, httplib::Response& res) {
        m_server.wait_until_stopping();
        res.status = 204;
    });
    // One byte every 50 ms is about 20 bytes per second, far below 1024. Data keeps arriving, so a
    // limit on silence alone would not end this request.
    m_server.server().Get("/trickle.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            // One byte every 50 ms, for as long as the client listens.
            if (m_server.stopping() || !sink.write(" ", 1)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return true;
        });
    });
    // This case fails before any HTTP is exchanged, so the connect timeout of 2 s applies and not
    // the low-speed limit.
    SilentListener no_tls;

    const std::string slow = " failed: less than 1024 bytes per second for 1 s";
    const std::pair<std::string, std::string> cases[] = {
        {m_server.url("/silent.json"), slow},
        {m_server.url("/trickle.json"), slow},
        {no_tls.url("/feed.json"), " failed: no TLS connection within 2 s"},
    };
    for (const auto& [url, failure] : cases) {
        SCOPED_TRACE(url);
        auto found = check({url});
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error(), "Request to " + url + failure);
    }
}

}  // namespace
