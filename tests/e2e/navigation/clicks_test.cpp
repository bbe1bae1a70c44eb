// Link clicks in the main window, end to end. The fixture nav/clicks.html clicks links by
// dispatching synthetic MouseEvents and walks through the application's hosts, a payment page, a
// Supabase page, a sign-in page, the app host on another port and a foreign site; the middle click
// is a real one, through xdotool. The tests read what reached the server and the default browser
// (the sandbox's recorder).
#include <algorithm>

#include "common.h"

namespace nav {
namespace {

using ClickTest = NavigationTest;

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(ClickTest, PlainClicksOnForeignAndMailLinksGoToTheDefaultHandlersAndOwnLinksStay) {
    serve_fixture("app.velmora.com", "/", "clicks.html");
    for (const char* host :
         {"velmora.com", "www.velmora.com", "whop.com", "sub.whop.com", "checkout.stripe.com",
          "proj.supabase.co", "accounts.google.com", "example.com"})
        serve_fixture(host, "/nav/clicks.html", "clicks.html");
    e2e::App& app = start(VELMORA_BINARY, VELMORA_IDENTIFIER, "Velmora");

    wait_for_report("case=done", std::chrono::seconds(120));

    // Every step of the chain was reached in the main window, in order, on the expected host.
    const std::vector<std::string> landed = reported("landed");
    const std::vector<std::string> expected_hosts = {
        "app.velmora.com",     "app.velmora.com",        "app.velmora.com", "app.velmora.com",
        "velmora.com",         "www.velmora.com",        "whop.com",        "sub.whop.com",
        "checkout.stripe.com", "proj.supabase.co",       "app.velmora.com", "accounts.google.com",
        "app.velmora.com",     "app.velmora.com%3A8443", "example.com",     "example.com",
        "example.com"};
    EXPECT_EQ(landed, expected_hosts);

    // Exactly these reached the default browser or mail client, once each and in this order: plain
    // clicks on foreign https and mailto links (whatever their target) on the application's own
    // pages, and a mailto link on a foreign page through the navigation handler.
    const std::vector<std::string> expected_recorded = {
        "https://example.com/nav/foreign?c=plain",
        "mailto:help@velmora.com?subject=Hi%20there",
        "https://example.com/nav/foreign?c=blank",
        "https://evilsupabase.co/x",
        "https://whop.com.evil.com/y",
        "https://example.com/nav/foreign?c=from-whop",
        "mailto:foreign@example.com",
    };
    EXPECT_EQ(m_sandbox->recorded(), expected_recorded);

    const std::vector<std::string> urls = request_urls();
    // Diverted links were not loaded in the window; http links were cancelled before any request.
    for (const char* never :
         {"https://example.com/nav/foreign?c=plain", "https://example.com/nav/foreign?c=blank",
          "http://example.com/nav/http-plain", "http://app.velmora.com/nav/http-blank"})
        EXPECT_FALSE(contains(urls, never)) << never;
    // On a foreign page, reached by a link or by script, links behave as in a browser.
    EXPECT_TRUE(contains(urls, "https://example.com/nav/clicks.html?step=16"));
    // Links in a frame are not intercepted: the frame itself loads the foreign page.
    EXPECT_TRUE(contains(urls, "https://example.com/nav/in-frame"));
    // Ctrl-, Shift- and target="_blank" clicks to the app's own pages, and a click to the app host
    // on another port, load in the main window.
    for (const char* own : {"https://app.velmora.com/nav/clicks.html?step=1&via=ctrl",
                            "https://app.velmora.com/nav/clicks.html?step=2&via=shift",
                            "https://app.velmora.com/nav/clicks.html?step=3&via=blank",
                            "https://app.velmora.com:8443/nav/clicks.html?step=13"})
        EXPECT_TRUE(contains(urls, own)) << own;
    // No click opened a window of its own.
    EXPECT_EQ(app.windows().size(), 1u);
    EXPECT_TRUE(app.running());
}

// A real middle click through xdotool on a link that fills the window: the link-interception script
// leaves it alone and the engine follows the link in the main window, as a browser tab would.
TEST_F(ClickTest, MiddleClickIsLeftToTheEngine) {
    serve_fixture("app.velmora.com", "/", "middle.html");
    e2e::App& app = start(VELMORA_BINARY, VELMORA_IDENTIFIER, "Velmora");
    wait_for_report("middle_page=ready");
    auto window = app.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(window);
    auto geometry = window->geometry();
    E2E_ASSERT_OK(geometry);
    const std::string x = std::to_string(geometry->x + geometry->width / 2);
    const std::string y = std::to_string(geometry->y + geometry->height / 2);

    E2E_ASSERT_OK(m_sandbox->exec({"xdotool", "mousemove", "--sync", x, y, "click", "2"}));
    wait_for_report("mouseup=1");
    E2E_ASSERT_OK(m_sandbox->wait_for_url("https://example.com/nav/middle-target"));
    EXPECT_TRUE(m_sandbox->recorded().empty());
    EXPECT_EQ(app.windows().size(), 1u);
}

}  // namespace
}  // namespace nav
