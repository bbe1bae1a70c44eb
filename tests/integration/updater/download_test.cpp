#include <gtest/gtest.h>

#include "support/https_test_server.h"
#include "support/minisign_fixtures.h"
#include "updater/updater.h"

namespace {

using namespace updater;
using namespace test_support;
using namespace updater_test;

class UpdaterDownload : public ::testing::Test {
  protected:
    UpdaterDownload() {
        m_transport.ca_file = TestCa::shared().ca_file();
        m_transport.connect_timeout_s = 2;
        m_transport.low_speed_time_s = 1;
        m_config.pubkey = fixture_base64("key1.pub");
        m_server.serve("/pkg.deb", 200, read_text("package.bin"),
                       "application/vnd.debian.binary-package");
    }

    Update update(const std::string& path,
                  const std::string& signature_fixture = "prehashed.minisig") {
        Update u;
        u.version = "1.2.0";
        u.download_url = m_server.url(path);
        u.signature = fixture_base64(signature_fixture);
        return u;
    }

    HttpsTestServer m_server;
    Transport m_transport;
    Config m_config;
};

TEST_F(UpdaterDownload, ReturnsVerifiedBytes) {
    // Minisign signs either a hash of the file (prehashed) or the file itself (legacy); both must
    // verify with the same key.
    for (const char* sig : {"prehashed.minisig", "legacy.minisig"}) {
        SCOPED_TRACE(sig);
        auto bytes = download(update("/pkg.deb", sig), m_config, m_transport);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        EXPECT_EQ(*bytes, read_bytes("package.bin"));
    }
    auto seen = m_server.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].header("Accept"), "application/octet-stream");
    EXPECT_EQ(seen[0].header("User-Agent"), user_agent());

    // The lower-case "accept" has to replace the default header, since header names ignore case.
    m_config.headers = {{"accept", "*/*"}, {"Authorization", "Bearer test"}};
    ASSERT_TRUE(download(update("/pkg.deb"), m_config, m_transport).ok());
    seen = m_server.requests();
    EXPECT_EQ(seen.back().header("Accept"), "*/*");
    EXPECT_EQ(seen.back().header("Authorization"), "Bearer test");
}

TEST_F(UpdaterDownload, FailsOnBadStatusBadSignatureAndPlainTransport) {
    m_server.serve("/gone.deb", 410, "gone", "text/plain");
    m_server.serve("/changed.deb", 200, read_text("package-changed.bin"),
                   "application/octet-stream");
    m_server.serve("/teapot.deb", 418, "", "text/plain");
    m_server.serve("/odd.deb", 599, "", "text/plain");
    const struct {
        const char* name;
        Update update;
        std::string message;
    } cases[] = {
        {"missing", update("/nothing-here.deb"),
         "Download request failed with status: 404 Not Found"},
        {"gone", update("/gone.deb"), "Download request failed with status: 410 Gone"},
        {"teapot", update("/teapot.deb"), "Download request failed with status: 418 I'm a teapot"},
        {"unknown status", update("/odd.deb"), "Download request failed with status: 599"},
        {"another key", update("/pkg.deb", "other-key.minisig"),
         "The signature was made with another key (key id 41889BE271E567A7, expected "
         "A473F61FA4D08D6E)."},
        {"changed package", update("/changed.deb"), "The signature does not match the data."},
        {"changed trusted comment", update("/pkg.deb", "changed-comment.minisig"),
         "The global signature over the trusted comment does not verify."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = download(c.update, m_config, m_transport);
        ASSERT_FALSE(bytes.ok());
        EXPECT_EQ(bytes.error(), c.message);
    }

    Update bad_base64 = update("/pkg.deb");
    bad_base64.signature = "%%%";
    auto refused = download(bad_base64, m_config, m_transport);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "The signature is not valid base64.");

    auto requests_before = m_server.requests().size();
    Update plain = update("/pkg.deb");
    plain.download_url = "http://127.0.0.1:" + std::to_string(m_server.port()) + "/pkg.deb";
    auto insecure = download(plain, m_config, m_transport);
    ASSERT_FALSE(insecure.ok());
    EXPECT_EQ(insecure.error(), "The download URL must use a secure protocol like `https`.");
    EXPECT_EQ(m_server.requests().size(), requests_before);
}

TEST_F(UpdaterDownload, BoundsThePackageSize) {
    const std::string package = read_text("package.bin");
    m_server.server().Get(
        "/chunked.deb", [package](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [package](size_t, httplib::DataSink& sink) {
                                                 sink.write(package.data(), package.size());
                                                 sink.done();
                                                 return true;
                                             });
        });
    // Exactly the package's size is allowed, with or without an announced length.
    m_transport.max_package_bytes = package.size();
    for (const char* path : {"/pkg.deb", "/chunked.deb"}) {
        auto bytes = download(update(path), m_config, m_transport);
        ASSERT_TRUE(bytes.ok()) << path << ": " << bytes.error();
    }
    m_transport.max_package_bytes = package.size() - 1;
    for (const char* path : {"/pkg.deb", "/chunked.deb"}) {
        auto bytes = download(update(path), m_config, m_transport);
        ASSERT_FALSE(bytes.ok()) << path;
        EXPECT_EQ(bytes.error(), "Request to " + m_server.url(path) +
                                     " failed: the response is larger than " +
                                     std::to_string(package.size() - 1) + " bytes");
    }
}

TEST_F(UpdaterDownload, EndsADownloadThatOutlastsItsTimeBound) {
    // Headers and a first part at once, then nothing until the test ends: only the bound on the
    // whole download can end it, the least speed being out of reach.
    m_server.server().Get("/stalls.deb", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [this](size_t offset, httplib::DataSink& sink) {
                                             if (offset == 0) return sink.write("!<arch>\n", 8);
                                             m_server.wait_until_stopping();
                                             return false;
                                         });
    });
    m_transport.low_speed_time_s = 600;
    m_transport.package_timeout_s = 1;
    auto bytes = download(update("/stalls.deb"), m_config, m_transport);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(), "Request to " + m_server.url("/stalls.deb") +
                                 " failed: no complete answer within 1 s");
}

}  // namespace
