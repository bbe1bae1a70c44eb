// The page-facing HTTP fetch against a local https server: scope checked before any connection,
// limits of time and size, cancellation, redirects re-checked.

#include <gtest/gtest.h>

#include "services/fetch_service.h"
#include "services/http_service.h"
#include "support/https_test_server.h"
#include "support/page_calls.h"

namespace {

using fw::Json;
using test_support::allow;
using test_support::HttpsTestServer;
using test_support::SilentListener;
using test_support::TestCa;

// Each test owns its own server, resource table, HTTP service and page-call driver. The service
// and the driver are optional so that make_calls can build them again with other options inside a
// test. A request takes two calls: fetch checks the arguments and scopes and answers with a
// resource id, and fetch_send does the exchange under that id.
class FetchTest : public ::testing::Test {
  protected:
    void SetUp() override { make_calls(options()); }

    // The limits are small so that tests can reach them quickly. The CA file is that of the test
    // authority, which the https client needs to accept the local server's certificate.
    static services::FetchOptions options() {
        services::FetchOptions options;
        options.limits.ca_file = TestCa::shared().ca_file();
        options.limits.connect_timeout_s = 2;
        options.limits.total_timeout_s = 3;
        options.max_body_bytes = 1024;
        return options;
    }

    // The old service goes before the old driver, and both are gone before the new ones are built.
    // The driver's context and the fetch service share one HttpService. The resource table is kept
    // across a rebuild.
    void make_calls(services::FetchOptions options) {
        auto http = std::make_shared<services::HttpService>(std::move(options));
        m_service.reset();
        m_calls.reset();
        m_calls.emplace(fw::Context{}, std::vector<std::shared_ptr<fw::Service>>{http});
        m_service.emplace(m_table, http);
    }

    // The first scope never matches the test server and the second does, so an allowed fetch shows
    // that one matching scope in the list is enough. The port is part of the pattern because it is
    // known only at run time.
    std::vector<fw::Scope> server_scope() const {
        const std::string pattern = "https://127.0.0.1:" + std::to_string(m_server.port()) + "/*";
        return {allow({"https://elsewhere.example.com/*"}), allow({pattern.c_str()})};
    }

    // Success means an accepted request and its resource id, not an answer from the server.
    fw::Result<Json> fetch(Json config, const std::vector<fw::Scope>& scopes) {
        return m_calls->call(*m_service, "fetch", {{"clientConfig", std::move(config)}}, scopes);
    }
    // No scopes are named here, so the redirect test depends on those given to fetch still
    // applying during fetch_send.
    fw::Result<Json> call(const char* op, Json args) {
        return m_calls->call(*m_service, op, std::move(args));
    }

    // fetch, then fetch_send: the response or the error of either step.
    fw::Result<Json> fetch_and_send(Json config) {
        auto rid = fetch(std::move(config), server_scope());
        if (!rid) return rid;
        return call("fetch_send", {{"rid", *rid}});
    }

    // Declared first and so destroyed last: the server outlives the service and the driver that
    // connect to it.
    HttpsTestServer m_server;
    std::shared_ptr<services::ResourceTable> m_table = std::make_shared<services::ResourceTable>();
    std::optional<services::FetchService> m_service;
    std::optional<test_support::PageCalls> m_calls;
};

TEST_F(FetchTest, FetchesFromAnAllowedHostWithoutTheProfilesCookies) {
    // The handler echoes the method it saw in a header, which shows that the lower-case "post"
    // given below arrives as POST.
    m_server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Seen-Method", req.method);
        res.set_content("you sent: " + req.body, "text/plain");
    });
    auto response = fetch_and_send({{"url", m_server.url("/echo?x=1")},
                                    {"method", "post"},
                                    {"headers", {{"X-Request", "yes"}}},
                                    {"data", "hello"}});
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ((*response)["status"], 200);
    EXPECT_EQ((*response)["statusText"], "OK");
    EXPECT_EQ((*response)["url"], m_server.url("/echo?x=1"));
    EXPECT_TRUE(std::find((*response)["headers"].begin(), (*response)["headers"].end(),
                          Json::array({"X-Seen-Method", "POST"})) != (*response)["headers"].end())
        << (*response)["headers"].dump();

    // The response carries a resource id of its own, and the body is read through that one rather
    // than through the request's.
    auto body = call("fetch_read_body", {{"rid", (*response)["rid"]}});
    ASSERT_TRUE(body.ok()) << body.error();
    const std::string expected = "you sent: hello";
    // The body crosses to the page as a JSON array of byte values, here 15 of them, and not as a
    // string.
    EXPECT_EQ(*body, Json(std::vector<std::uint8_t>(expected.begin(), expected.end())));
    // A body is read once.
    EXPECT_EQ(call("fetch_read_body", {{"rid", (*response)["rid"]}}).error(),
              "no response body with resource id " + (*response)["rid"].dump());

    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& seen = requests[0];
    EXPECT_EQ(seen.header("X-Request"), "yes");
    EXPECT_EQ(seen.header("Cookie"), "");
}

TEST_F(FetchTest, RefusesUrlsOutsideTheScopesBeforeConnecting) {
    const std::string port = std::to_string(m_server.port());
    // In the fourth URL everything before the @ is user information, so the host is localhost
    // although the text begins like the allowed address. The second URL has no port and therefore
    // means 443.
    const std::string refused[] = {
        "https://localhost:" + port + "/secret",  // same server, another host name
        "https://127.0.0.1/secret",               // another port
        "http://127.0.0.1:" + port + "/secret",   // another scheme
        "https://127.0.0.1:" + port + "@localhost:" + port + "/secret",
        "not a url",
    };
    for (const std::string& url : refused)
        EXPECT_EQ(fetch({{"url", url}}, server_scope()).error(),
                  "url not allowed on the configured scope: " + url);
    // An empty scope list allows nothing, not even the server's own address.
    EXPECT_EQ(fetch({{"url", m_server.url("/")}}, {}).error(),
              "url not allowed on the configured scope: " + m_server.url("/"));
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(FetchTest, RefusesBadArgumentsBeforeConnecting) {
    const std::string url = m_server.url("/");
    // The first half of each pair is the whole argument object, so the first case can leave out
    // clientConfig. Methods are put in upper case before they are checked, which is why "GET /x"
    // is reported as "GET /X". The CR LF in the X-A value would otherwise start a second header
    // line, and 300 does not fit in a byte.
    const std::pair<Json, std::string> cases[] = {
        {Json::object(), "invalid argument \"clientConfig\": expected an object"},
        {{{"clientConfig", {{"url", 1}}}}, "invalid argument \"url\": expected a string"},
        {{{"clientConfig", {{"url", url}, {"method", "GET /x"}}}}, "invalid method \"GET /X\""},
        {{{"clientConfig", {{"url", url}, {"method", "connect"}}}},
         "the method CONNECT is not allowed"},
        {{{"clientConfig", {{"url", url}, {"headers", {{"Host", "localhost"}}}}}},
         "the header \"Host\" cannot be set"},
        {{{"clientConfig", {{"url", url}, {"headers", {{"X-A", "1\r\nX-B: 2"}}}}}},
         "invalid value for header \"X-A\""},
        {{{"clientConfig", {{"url", url}, {"headers", {{"X A", "1"}}}}}},
         "invalid header name \"X A\""},
        {{{"clientConfig", {{"url", url}, {"headers", "X-A: 1"}}}},
         "invalid argument \"headers\": expected [name, value] pairs of strings"},
        {{{"clientConfig", {{"url", url}, {"data", {1, 300}}}}},
         "invalid argument \"data\": expected an array of bytes"},
    };
    // Called without the fetch helper, which would wrap the arguments in clientConfig a second
    // time.
    for (const auto& [args, text] : cases)
        EXPECT_EQ(m_calls->call(*m_service, "fetch", args, server_scope()).error(), text)
            << args.dump();
    // A well-formed id that names nothing and a value that is no id at all give different errors.
    EXPECT_EQ(call("fetch_send", {{"rid", 12345}}).error(),
              "no fetch request with resource id 12345");
    EXPECT_EQ(call("fetch_cancel_body", {{"rid", "x"}}).error(),
              "invalid argument \"rid\": expected a whole number from 0 to 4294967295");
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(FetchTest, EndsSlowAndOversizedExchangesWithTheLimitReached) {
    // The handler blocks, so the exchange runs into the total limit of 3 s set in options().
    m_server.server().Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
        m_server.wait_until_stopping();
        res.set_content("late", "text/plain");
    });
    // The two sizes lie on either side of the 1024-byte limit: 2000 is refused and 1000 passes.
    m_server.serve("/big", 200, std::string(2000, 'x'), "text/plain");
    m_server.serve("/small", 200, std::string(1000, 'x'), "text/plain");

    EXPECT_EQ(fetch_and_send({{"url", m_server.url("/hang")}}).error(),
              "no complete answer within 3 s");
    EXPECT_EQ(fetch_and_send({{"url", m_server.url("/big")}}).error(),
              "the response is larger than 1024 bytes");
    EXPECT_TRUE(fetch_and_send({{"url", m_server.url("/small")}}).ok());

    SilentListener silent;
    const std::string pattern = silent.url("/*");
    // The listener has its own port, which server_scope() does not cover. connectTimeout is in
    // milliseconds, so 1000 becomes the "1 s" of the error and replaces the fixture's 2 s.
    auto rid =
        fetch({{"url", silent.url("/")}, {"connectTimeout", 1000}}, {allow({pattern.c_str()})});
    ASSERT_TRUE(rid.ok()) << rid.error();
    EXPECT_EQ(call("fetch_send", {{"rid", *rid}}).error(), "no TLS connection within 1 s");
}

TEST_F(FetchTest, CancelsARequestInFlight) {
    m_server.server().Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
        m_server.wait_until_stopping();
        res.set_content("late", "text/plain");
    });
    // With the usual 3 s limit the request could time out before it is canceled, and the test
    // would see the wrong error.
    make_calls([] {
        auto o = options();
        o.limits.total_timeout_s = 60;
        return o;
    }());
    auto rid = fetch({{"url", m_server.url("/hang")}}, server_scope());
    ASSERT_TRUE(rid.ok()) << rid.error();
    // start does not wait for the answer. Running the loop until the server has recorded the
    // request makes sure that the cancel meets an exchange in progress and not one still to be
    // sent.
    auto sent = m_calls->start(*m_service, "fetch_send", {{"rid", *rid}});
    ASSERT_TRUE(m_calls->runtime().run_until([&] { return !m_server.requests().empty(); }));
    EXPECT_FALSE(sent->has_value());

    ASSERT_TRUE(call("fetch_cancel", {{"rid", *rid}}).ok());
    // The pending fetch_send is answered with an error rather than left open, and the id is
    // released, so a second cancel no longer finds it.
    EXPECT_EQ(m_calls->wait(sent).error(), "the request was canceled");
    EXPECT_EQ(call("fetch_cancel", {{"rid", *rid}}).error(),
              "no fetch request with resource id " + rid->dump());
}

TEST_F(FetchTest, FollowsRedirectsOnlyWithinTheScopes) {
    m_server.server().Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(m_server.url("/here"));
    });
    // The target is the same server under a name outside the scopes. Had the redirect been
    // followed, the server would have recorded another "/here".
    m_server.server().Get("/away", [this](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("https://localhost:" + std::to_string(m_server.port()) + "/here");
    });
    m_server.serve("/here", 200, "arrived", "text/plain");

    auto followed = fetch_and_send({{"url", m_server.url("/moved")}});
    ASSERT_TRUE(followed.ok()) << followed.error();
    EXPECT_EQ((*followed)["status"], 200);
    EXPECT_EQ((*followed)["url"], m_server.url("/here"));

    // With no redirects allowed, the 302 itself is the response and not an error.
    auto kept = fetch_and_send({{"url", m_server.url("/moved")}, {"maxRedirections", 0}});
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ((*kept)["status"], 302);

    EXPECT_EQ(fetch_and_send({{"url", m_server.url("/away")}}).error(),
              "url not allowed on the configured scope: https://localhost:" +
                  std::to_string(m_server.port()) + "/here");
    // The first fetch accounts for "/moved" and "/here", the second for "/moved" alone, and the
    // third stops after "/away".
    EXPECT_EQ(m_server.targets(), (std::vector<std::string>{"/moved", "/here", "/moved", "/away"}));
}

}  // namespace
