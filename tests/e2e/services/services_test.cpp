// The page services in the real shell: the local page of an edition without URL reads application
// information and paths, holds and frees an image, opens https and mail links (and only those), and
// fetches from a fetch-scope host but not from its own app host.
#include <gtest/gtest.h>

#include "framework/json.h"
#include "harness/assertions.h"
#include "harness/sandbox.h"

namespace {

using namespace std::chrono_literals;
using fw::Json;

TEST(PageServices, TheLocalPageUsesEveryServiceWithinItsScopes) {
    auto created = e2e::Sandbox::create();
    ASSERT_TRUE(created.ok()) << created.error();
    e2e::Sandbox& sandbox = **created;
    E2E_ASSERT_OK(
        sandbox.serve("proj.supabase.co", "/services/data", {"fetched", 200, "text/plain", {}}));
    E2E_ASSERT_OK(sandbox.mark_returning_user("com.vara.services-local"));
    E2E_ASSERT_OK(sandbox.start(LOCAL_BINARY));

    auto report = sandbox.wait_for_report("kind=services", 120s);
    if (!report.ok()) sandbox.keep();
    E2E_ASSERT_OK(report);
    const Json results = Json::parse(report->body, nullptr, false);
    ASSERT_TRUE(results.contains("image_rid") && results["image_rid"].is_number_unsigned())
        << results.dump(2);
    const Json expected = {
        {"version", {{"ok", "1.0.1"}}},
        {"join", {{"ok", "a/c"}}},
        {"image_rid", results["image_rid"]},
        {"image_size", {{"ok", {{"width", 2}, {"height", 1}}}}},
        {"close", {{"ok", nullptr}}},
        {"closed_size", {{"error", "no image with resource id " + results["image_rid"].dump()}}},
        {"open https://example.com/opened?a=1", {{"ok", nullptr}}},
        {"open mailto:help@testbed.test?subject=Hi", {{"ok", nullptr}}},
        {"open http://example.com/plain",
         {{"error", "url not allowed on the configured scope: http://example.com/plain"}}},
        {"open tel:+4912345", {{"error", "url not allowed on the configured scope: tel:+4912345"}}},
        {"own_host",
         {{"error", "url not allowed on the configured scope: https://app.testbed.test/own"}}},
        {"fetch_status", 200},
        {"fetch_body", "fetched"},
    };
    EXPECT_EQ(results, expected) << results.dump(2);

    // Opened by the desktop's default handler, in order; nothing for the refused ones.
    E2E_EXPECT_OK(sandbox.wait_for_recorded("mailto:help@testbed.test?subject=Hi"));
    EXPECT_EQ(sandbox.recorded(),
              (std::vector<std::string>{"https://example.com/opened?a=1",
                                        "mailto:help@testbed.test?subject=Hi"}));

    // The stand-in saw the allowed fetch, with the page's header and no cookie, and nothing for the
    // refused one.
    bool fetched = false;
    for (const e2e::Request& r : sandbox.requests()) {
        EXPECT_FALSE(r.host == "app.testbed.test" && r.target == "/own")
            << "the refused fetch was sent";
        if (r.host == "proj.supabase.co" && r.target == "/services/data") {
            fetched = true;
            EXPECT_EQ(r.headers.count("x-page") ? r.headers.at("x-page") : "", "local");
            EXPECT_EQ(r.headers.count("cookie"), 0u);
        }
    }
    EXPECT_TRUE(fetched);
}

}  // namespace
