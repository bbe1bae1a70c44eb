// The application menu end to end: its keys in the main window and in a sign-in popup, on the real
// binaries in the sandbox. The stand-in pages are served per test; the request log shows what the
// main window loaded.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness/assertions.h"
#include "harness/sandbox.h"
#include "harness/sandbox_fixture.h"

namespace {

using namespace std::chrono_literals;
using MenuTest = e2e::SandboxTest;

const char* const VELMORA_IDENTIFIER = "com.velmora.desktop";
const std::string APP_URL = "https://app.velmora.com/";
const std::string FIRST_RUN_URL =
    "https://velmora.com/quiz?utm_source=desktop&utm_campaign=velm-desktop&utm_medium=linux";

e2e::Response page(const std::string& script) {
    return {.body = "<!doctype html><title>Velmora</title><script>" + script + "</script>",
            .status = 200,
            .content_type = "text/html; charset=utf-8",
            .headers = {}};
}

long count_requests(const e2e::Sandbox& sandbox, const std::string& url) {
    const auto requests = sandbox.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [&](const e2e::Request& r) { return r.url() == url; });
}

fw::Result<void> wait_for_requests(const e2e::Sandbox& sandbox, const std::string& url,
                                   long count) {
    if (e2e::wait_until([&] { return count_requests(sandbox, url) >= count; }, 60s))
        return fw::ok();
    return fw::error(std::to_string(count_requests(sandbox, url)) + " requests of " + url +
                     ", not " + std::to_string(count));
}

TEST_F(MenuTest, HomeBringsTheAppBackFromTheFirstRunPageAndFromAForeignPage) {
    // The app sends the window to a foreign site on its first visit only.
    E2E_ASSERT_OK(m_sandbox->serve("app.velmora.com", "/",
                                   page("if (!sessionStorage.getItem('left')) {"
                                        "  sessionStorage.setItem('left', '1');"
                                        "  location.href = 'https://example.com/menu/elsewhere';"
                                        "}")));
    auto started = m_sandbox->start_with_window(VELMORA_BINARY, "Velmora");
    E2E_ASSERT_OK(started);
    auto& [app, window] = *started;
    E2E_ASSERT_OK(m_sandbox->wait_for_url(FIRST_RUN_URL));
    E2E_ASSERT_OK(window.activate());

    E2E_ASSERT_OK(window.key("ctrl+shift+h"));
    E2E_ASSERT_OK(m_sandbox->wait_for_url("https://example.com/menu/elsewhere"));
    E2E_ASSERT_OK(window.key("ctrl+shift+h"));
    E2E_ASSERT_OK(wait_for_requests(*m_sandbox, APP_URL, 2));

    E2E_ASSERT_OK(app.close_to_normal_exit(window));
    // The first-run page was never loaded again, and nothing went to the default browser.
    EXPECT_EQ(count_requests(*m_sandbox, FIRST_RUN_URL), 1);
    EXPECT_TRUE(m_sandbox->recorded().empty());
}

TEST_F(MenuTest, ReloadAndHomeActOnTheMainWindowAlsoFromASignInPopupAndNotAfterItClosed) {
    E2E_ASSERT_OK(
        m_sandbox->serve("app.velmora.com", "/",
                         page("if (!sessionStorage.getItem('opened')) {"
                              "  sessionStorage.setItem('opened', '1');"
                              "  window.open('https://accounts.google.com/menu/sign-in', '_blank',"
                              "              'width=400,height=300');"
                              "}")));
    // The sign-in page never arrives: the popup stays open for the test.
    E2E_ASSERT_OK(m_sandbox->hold("accounts.google.com", "/menu/sign-in"));
    E2E_ASSERT_OK(m_sandbox->mark_returning_user(VELMORA_IDENTIFIER));
    auto started = m_sandbox->start_with_window(VELMORA_BINARY, "Velmora");
    E2E_ASSERT_OK(started);
    auto& [app, window] = *started;
    auto popup = m_sandbox->wait_for_window_titled("Sign in");
    E2E_ASSERT_OK(popup);
    E2E_ASSERT_OK(wait_for_requests(*m_sandbox, APP_URL, 1));

    E2E_ASSERT_OK(window.activate());
    E2E_ASSERT_OK(window.key("ctrl+r"));
    E2E_ASSERT_OK(wait_for_requests(*m_sandbox, APP_URL, 2));

    E2E_ASSERT_OK(popup->activate());
    E2E_ASSERT_OK(popup->key("ctrl+r"));
    E2E_ASSERT_OK(wait_for_requests(*m_sandbox, APP_URL, 3));
    E2E_ASSERT_OK(popup->key("ctrl+shift+h"));
    E2E_ASSERT_OK(wait_for_requests(*m_sandbox, APP_URL, 4));
    EXPECT_EQ(count_requests(*m_sandbox, "https://accounts.google.com/menu/sign-in"), 1);

    // With the main window closed, the popup's Home and Reload do nothing. F11 comes after them, so
    // once the popup is full screen they have been handled.
    E2E_ASSERT_OK(window.close());
    E2E_ASSERT_OK(window.wait_until_gone());
    E2E_ASSERT_OK(popup->activate());
    E2E_ASSERT_OK(popup->key("ctrl+shift+h"));
    E2E_ASSERT_OK(popup->key("ctrl+r"));
    E2E_ASSERT_OK(popup->key("F11"));
    E2E_ASSERT_OK(
        popup->wait_for_geometry([](const e2e::Geometry& g) { return g.width == 1920; }, 30s));
    EXPECT_TRUE(app.running());
    EXPECT_EQ(count_requests(*m_sandbox, APP_URL), 4);
    EXPECT_EQ(app.windows().size(), 1u);

    m_sandbox->release("accounts.google.com", "/menu/sign-in");
    E2E_ASSERT_OK(app.close_to_normal_exit(*popup));
}

TEST_F(MenuTest, AnEditionWithoutAUrlHasOnlyFullScreenInItsViewMenu) {
    auto started = m_sandbox->start_with_window(NO_URL_BINARY, "No URL");
    E2E_ASSERT_OK(started);
    auto& [app, window] = *started;
    auto normal = window.geometry();
    E2E_ASSERT_OK(normal);
    E2E_ASSERT_OK(window.activate());
    E2E_ASSERT_OK(window.key("ctrl+shift+h"));
    E2E_ASSERT_OK(window.key("ctrl+r"));

    // F10 opens the bar's first menu; two steps right is "View", whose first and second items, the
    // second found by wrapping round, are both Toggle Full Screen: it is its only item.
    for (const char* key : {"F10", "Right", "Right", "Down", "Down", "Return"})
        E2E_ASSERT_OK(window.key(key));
    auto full = window.wait_for_geometry(
        [](const e2e::Geometry& g) { return g.width == 1920 && g.height == 1200; });
    E2E_ASSERT_OK(full);
    // F11 toggles back.
    E2E_ASSERT_OK(window.key("F11"));
    auto back =
        window.wait_for_geometry([&](const e2e::Geometry& g) { return g.width == normal->width; });
    E2E_ASSERT_OK(back);
    EXPECT_EQ(back->height, normal->height);

    E2E_ASSERT_OK(app.close_to_normal_exit(window));
    // Neither key led anywhere: the whole run asked no server for anything.
    EXPECT_TRUE(m_sandbox->requests().empty()) << m_sandbox->requests().front().line();
}

}  // namespace
