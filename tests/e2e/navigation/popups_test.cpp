// New-window requests of the main page and sign-in popups, end to end. Fixture pages call
// window.open, navigate and close by script on load; the test looks at the windows on the display,
// the requests the server received and the URLs the recorder (the default browser) got.
#include <algorithm>

#include "common.h"

namespace nav {
namespace {

using namespace std::chrono_literals;
using PopupTest = NavigationTest;
using NewWindowTest = NavigationTest;
using PermissionTest = NavigationTest;

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::size_t sign_in_windows(const e2e::Sandbox& sandbox) {
    return e2e::visible_windows_titled(sandbox.display(), "Sign in").size();
}

bool wait_for_sign_in_windows(const e2e::Sandbox& sandbox, std::size_t count) {
    return e2e::wait_until([&] { return sign_in_windows(sandbox) == count; }, 30s);
}

TEST_F(NewWindowTest, RequestsGoToTheBrowserTheMainWindowOrNowhere) {
    serve_fixture("app.velmora.com", "/", "windows.html");
    for (const char* host : {"whop.com", "proj.supabase.co", "velmora.com"})
        serve_fixture(host, "/nav/windows.html", "windows.html");
    e2e::App& app = start(VELMORA_BINARY, VELMORA_IDENTIFIER, "Velmora");

    wait_for_report("case=done", 60s);

    // Own URLs load in the main window, query and fragment kept; every request is denied, so the
    // page never gets a window object back.
    EXPECT_EQ(reported("landed"),
              (std::vector<std::string>{"app.velmora.com", "whop.com", "proj.supabase.co",
                                        "velmora.com", "app.velmora.com"}));
    EXPECT_EQ(reported("hash"), (std::vector<std::string>{"", "", "", "", "%23frag"}));
    EXPECT_TRUE(m_sandbox->requested("https://app.velmora.com/nav/windows.html?step=4&q=a%20b"));
    const std::vector<std::string> returned = reported("returned");
    EXPECT_EQ(returned, std::vector<std::string>(returned.size(), "null"));
    EXPECT_EQ(returned.size(), 12u);

    EXPECT_EQ(m_sandbox->recorded(),
              (std::vector<std::string>{"https://example.com/nav/opened?c=foreign",
                                        "mailto:help@velmora.com"}));
    const std::vector<std::string> urls = request_urls();
    EXPECT_FALSE(contains(urls, "https://example.com/nav/opened?c=foreign"));
    EXPECT_FALSE(contains(urls, "http://app.velmora.com/nav/opened?c=http"));
    EXPECT_EQ(app.windows().size(), 1u);
    EXPECT_EQ(sign_in_windows(*m_sandbox), 0u);
}

TEST_F(PopupTest, SignInPopupLoadsOnlySignInPagesAndHandsTheAppPageToTheMainWindow) {
    serve_fixture("app.velmora.com", "/", "popup_main.html");
    for (const char* host : {"accounts.google.com", "proj.supabase.co", "www.gstatic.com",
                             "appleid.apple.com", "accounts.youtube.com"})
        serve_fixture(host, "/nav/popup.html", "popup.html");
    serve_fixture("app.velmora.com", "/nav/signed-in.html", "signed-in.html");
    // The sign-in page waits until the test has looked at the popup.
    E2E_ASSERT_OK(m_sandbox->hold("accounts.google.com", "/nav/popup.html"));
    e2e::App& app = start(VELMORA_BINARY, VELMORA_IDENTIFIER, "Velmora");

    auto popup = m_sandbox->wait_for_window_titled("Sign in");
    E2E_ASSERT_OK(popup);
    // The popup has its fixed size whatever the page asked for, at the position the page asked for.
    auto geometry = popup->wait_for_geometry([](const e2e::Geometry& g) { return g.width == 520; });
    E2E_ASSERT_OK(geometry);
    EXPECT_EQ(geometry->width, 520);
    EXPECT_EQ(geometry->height, 680 + menu_bar_height());
    EXPECT_GE(geometry->x, 100);
    EXPECT_LE(geometry->x, 110);
    EXPECT_GE(geometry->y, 100);
    EXPECT_LE(geometry->y, 140);
    EXPECT_EQ(app.windows().size(), 2u);
    m_sandbox->release("accounts.google.com", "/nav/popup.html");

    // The flow ends on the app host: the popup closes and the main window loads exactly that URL.
    wait_for_report(
        "signed_in=https%3A%2F%2Fapp.velmora.com%2Fnav%2Fsigned-in.html%3Fcode%3Da%257Cb%26state%"
        "3D%7B%2522n%2522%3A1%7D%23access_token%3Dt1%26x%3Dy",
        60s);
    EXPECT_TRUE(wait_for_sign_in_windows(*m_sandbox, 0));
    EXPECT_EQ(reported("returned"), (std::vector<std::string>{"window", "null"}));
    EXPECT_EQ(
        reported("popup_landed"),
        (std::vector<std::string>{"accounts.google.com", "proj.supabase.co", "www.gstatic.com",
                                  "appleid.apple.com", "accounts.youtube.com"}));
    EXPECT_EQ(reported("opener"), std::vector<std::string>(5, "yes"));

    // What the popup was refused was neither loaded nor handed to the browser.
    const std::vector<std::string> urls = request_urls();
    for (const char* refused :
         {"https://velmora.com/nav/from-popup", "https://whop.com/nav/from-popup",
          "https://example.com/nav/from-popup", "http://app.velmora.com/nav/from-popup"})
        EXPECT_FALSE(contains(urls, refused)) << refused;
    EXPECT_TRUE(m_sandbox->recorded().empty());
    EXPECT_EQ(app.windows().size(), 1u);
}

TEST_F(PopupTest, PopupsCloseByTheirButtonOrTheirPageAndLeaveTheMainWindowAlone) {
    serve_fixture("app.velmora.com", "/", "closers_main.html");
    serve_fixture("accounts.google.com", "/nav/closer.html", "closer.html");
    serve_fixture("accounts.google.com", "/nav/frame-close.html", "frame-close.html");
    e2e::App& app = start(VELMORA_BINARY, VELMORA_IDENTIFIER, "Velmora");

    // An empty popup (exactly about:blank) and two sign-in pages, each a window of its own.
    wait_for_report("main=opened&returned=window,window,window");
    ASSERT_TRUE(wait_for_sign_in_windows(*m_sandbox, 3));
    const int bar = menu_bar_height();
    for (unsigned long id : e2e::visible_windows_titled(m_sandbox->display(), "Sign in")) {
        auto geometry =
            e2e::Window(m_sandbox->display(), id).wait_for_geometry([&](const e2e::Geometry& g) {
                return g.width == 520 && g.height == 680 + bar;
            });
        E2E_EXPECT_OK(geometry);
    }
    wait_for_report("closer=close&frame=called-close");
    wait_for_report("closer=sentinel&frame=called-close");

    // A frame's window.close() left both sign-in popups open; their own window.close() and a
    // navigation to the close sentinel close them.
    const std::vector<std::string> before = request_urls();
    E2E_ASSERT_OK(
        m_sandbox->serve("accounts.google.com", "/nav/go-close",
                         {.body = "go", .status = 200, .content_type = {}, .headers = {}}));
    wait_for_report("closer=close&closing=now");
    ASSERT_TRUE(wait_for_sign_in_windows(*m_sandbox, 2));
    E2E_ASSERT_OK(
        m_sandbox->serve("accounts.google.com", "/nav/go-sentinel",
                         {.body = "go", .status = 200, .content_type = {}, .headers = {}}));
    wait_for_report("closer=sentinel&closing=now");
    ASSERT_TRUE(wait_for_sign_in_windows(*m_sandbox, 1));

    // The empty popup is left; it is closed with its title-bar button.
    const std::vector<unsigned long> left =
        e2e::visible_windows_titled(m_sandbox->display(), "Sign in");
    ASSERT_EQ(left.size(), 1u);
    E2E_ASSERT_OK(e2e::Window(m_sandbox->display(), left[0]).close());
    ASSERT_TRUE(wait_for_sign_in_windows(*m_sandbox, 0));

    // The main window was not navigated by any of it.
    for (const std::string& url : request_urls()) {
        if (!contains(before, url)) {
            EXPECT_NE(url.rfind("https://app.velmora.com", 0), 0u) << url;
        }
    }
    EXPECT_EQ(app.windows().size(), 1u);
    EXPECT_TRUE(m_sandbox->recorded().empty());

    // Closing the main window ends the run normally.
    auto main = app.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(main);
    E2E_ASSERT_OK(app.close_to_normal_exit(*main));
}

// The testbed edition has fake capture devices, so a granted request really yields a stream.
TEST_F(PermissionTest, CameraIsGrantedOnTheAppHostOnly) {
    serve_fixture("app.testbed.test", "/", "permissions.html");
    for (const char* host : {"whop.com", "accounts.google.com"})
        serve_fixture(host, "/nav/permissions.html", "permissions.html");
    e2e::App& app = start(TESTBED_BINARY, TESTBED_IDENTIFIER, "Testbed");

    wait_for_report("where=popup&further=null", 60s);
    EXPECT_EQ(reported("camera"),
              (std::vector<std::string>{"granted", "NotAllowedError", "NotAllowedError"}));
    EXPECT_EQ(reported("opened"), std::vector<std::string>{"window"});
    EXPECT_EQ(sign_in_windows(*m_sandbox), 1u);
    EXPECT_EQ(app.windows().size(), 2u);
    EXPECT_FALSE(
        m_sandbox->requested("https://accounts.google.com/nav/permissions.html?where=further"));
    EXPECT_TRUE(m_sandbox->recorded().empty());
}

}  // namespace
}  // namespace nav
