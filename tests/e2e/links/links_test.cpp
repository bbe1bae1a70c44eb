// Links of the edition's scheme, handed over to a running shell or opening a new one, and sign-in
// in the user's browser: the stand-in app calls vara_sign_in_with_browser from every kind of page
// and the recorder (the default browser) shows what reached it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "harness/assertions.h"
#include "harness/sandbox.h"
#include "harness/sandbox_fixture.h"

namespace {

using namespace std::chrono_literals;
using LinkTest = e2e::SandboxTest;
using BrowserSignInTest = e2e::SandboxTest;

const char* const VELMORA_IDENTIFIER = "com.velmora.desktop";
const std::string LINK = "velmora://auth/callback?code=abc";
const std::string CALLBACK = "https://app.velmora.com/auth/callback?code=abc";

// The script is pasted in as it is, inside the body, so document.body already exists when it runs.
e2e::Response page(const std::string& script) {
    return {
        .body = "<!doctype html><title>Velmora</title><body><script>" + script + "</script></body>",
        .status = 200,
        .content_type = "text/html; charset=utf-8",
        .headers = {}};
}

std::size_t requests_of(const e2e::Sandbox& sandbox, const std::string& url) {
    const std::vector<e2e::Request> requests = sandbox.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [&](const e2e::Request& r) { return r.url() == url; });
}

TEST_F(LinkTest, ASecondLaunchHandsItsLinkToTheRunningShell) {
    E2E_ASSERT_OK(m_sandbox->mark_returning_user(VELMORA_IDENTIFIER));
    auto first = m_sandbox->start_with_window(VELMORA_BINARY, "Velmora");
    E2E_ASSERT_OK(first);
    // The home page has to be requested before the second launch, so that the later CALLBACK
    // request is a navigation of a running shell and not part of its start.
    E2E_ASSERT_OK(m_sandbox->wait_for_url("https://app.velmora.com/"));

    auto second = m_sandbox->start(VELMORA_BINARY, {LINK}, {"DESKTOP_STARTUP_ID=e2e-launch"});
    E2E_ASSERT_OK(second);
    auto status = (*second)->wait_for_exit();
    E2E_ASSERT_OK(status);
    EXPECT_EQ(*status, 0) << (*second)->stderr_text();
    EXPECT_EQ((*second)->stderr_text(), "");

    E2E_ASSERT_OK(m_sandbox->wait_for_url(CALLBACK));
    // The first check counts the running app's windows; the second searches the display by title,
    // so a window left by the second process would show up too.
    EXPECT_EQ(first->app.windows().size(), 1u);
    EXPECT_EQ(e2e::visible_windows_titled(m_sandbox->display(), "Velmora").size(), 1u);
    EXPECT_TRUE(first->app.running());
}

TEST_F(LinkTest, WithoutARunningShellTheLinkStartsOneOnItsPage) {
    E2E_ASSERT_OK(m_sandbox->mark_returning_user(VELMORA_IDENTIFIER));
    E2E_ASSERT_OK(m_sandbox->start_with_window(VELMORA_BINARY, "Velmora", {LINK}));
    E2E_ASSERT_OK(m_sandbox->wait_for_url(CALLBACK));
    // The link replaces the start page instead of following it. CALLBACK has been requested by
    // now, so an earlier load of the home page would already be in the log.
    EXPECT_FALSE(m_sandbox->requested("https://app.velmora.com/"));
}

TEST_F(LinkTest, ARefusedLinkSaysWhyInOneLineAndOpensNothing) {
    E2E_ASSERT_OK(m_sandbox->mark_returning_user(VELMORA_IDENTIFIER));
    // Watching starts before the first launch, so that a window shown only briefly is counted too;
    // a look at the display after the exit would miss it.
    E2E_ASSERT_OK(m_sandbox->watch_window_maps());
    struct Case {
        std::string link;
        std::string line;
    };
    for (const Case& c : std::vector<Case>{
             {"https://example.com/", "velmora: refused the link: not a velmora: link\n"},
             {"velmora://auth/callback?code=a\nb",
              "velmora: refused the link: the link holds control characters\n"},
             {"velmora://" + std::string(8200, 'a'),
              "velmora: refused the link: the link is longer than 8192 bytes\n"},
         }) {
        auto started = m_sandbox->start(VELMORA_BINARY, {c.link});
        E2E_ASSERT_OK(started);
        auto status = (*started)->wait_for_exit();
        E2E_ASSERT_OK(status);
        EXPECT_EQ(*status, 2);
        EXPECT_EQ((*started)->stderr_text(), c.line);
    }
    EXPECT_EQ(m_sandbox->mapped_windows(), 0);
    EXPECT_TRUE(m_sandbox->requests().empty());
    EXPECT_TRUE(m_sandbox->recorded().empty());
}

// Each page reports what its call came to: "null" when the shell took it, else "refused" when the
// shell's own text came back.
const std::string CALL = R"JS(
function call(name, url) {
  return window.__VARA__.invoke("vara_sign_in_with_browser", { url: url }).then(
    function (value) { return fetch("/__report?case=" + name + "&result=" + JSON.stringify(value)); },
    function (e) {
      var shell = String(e).indexOf("vara_sign_in_with_browser: ") === 0;
      return fetch("/__report?case=" + name + "&result=" + (shell ? "refused" : "other"));
    });
}
)JS";
// The escapes matter: the recorded URL is compared with this whole string, so decoding
// redirect_uri on the way would fail the test. The string is also pasted between double quotes in
// the page's script, so it must hold no double quote.
const std::string GOOGLE =
    "https://accounts.google.com/o/oauth2/v2/"
    "auth?client_id=1&redirect_uri=velmora%3A%2F%2Fauth%2Fcallback";

// Each step starts only after the previous report's fetch has resolved, which fixes the order of
// the reports: top, foreign, supabase-http, frame, popup, popup-opener, opener, away. Waiting for
// "away" therefore waits for all of them.
TEST_F(BrowserSignInTest, OnlyTheAppsOwnPageHandsSignInPagesToTheBrowser) {
    E2E_ASSERT_OK(m_sandbox->mark_returning_user(VELMORA_IDENTIFIER));
    // The app's page: a sign-in page and a foreign one, then a frame, then a sign-in popup that
    // writes back to its opener, then a page of the website.
    E2E_ASSERT_OK(m_sandbox->serve("app.velmora.com", "/", page(CALL + R"JS(
      window.addEventListener("message", function (e) {
        fetch("/__report?case=opener&result=" + e.data + "&origin=" + encodeURIComponent(e.origin)).then(function () {
          location.href = "https://velmora.com/links/away";
        });
      });
      call("top", ")JS" + GOOGLE + R"JS(")
        .then(function () { return call("foreign", "https://example.com/login"); })
        .then(function () { return call("supabase-http", "http://proj.supabase.co/auth/v1/authorize"); })
        .then(function () {
          var frame = document.createElement("iframe");
          frame.src = "/links/frame";
          document.body.appendChild(frame);
        });
      window.frameDone = function () { window.open("https://accounts.google.com/links/popup"); };
    )JS")));
    // The frame shares its parent's origin, so it can call parent.frameDone, and its refusal comes
    // from being a frame, not from its host.
    E2E_ASSERT_OK(m_sandbox->serve("app.velmora.com", "/links/frame", page(CALL + R"JS(
      call("frame", "https://accounts.google.com/frame").then(function () { parent.frameDone(); });
    )JS")));
    // A page on a sign-in host is refused as well. Its message names a target origin, so the
    // browser delivers it only while the opener is on the app host.
    E2E_ASSERT_OK(m_sandbox->serve("accounts.google.com", "/links/popup", page(CALL + R"JS(
      call("popup", "https://accounts.google.com/popup").then(function () {
        return fetch("/__report?case=popup-opener&result=" + (window.opener ? "set" : "none"));
      }).then(function () {
        if (window.opener) window.opener.postMessage("from-popup", "https://app.velmora.com");
      });
    )JS")));
    E2E_ASSERT_OK(m_sandbox->serve("velmora.com", "/links/away", page(CALL + R"JS(
      call("away", "https://accounts.google.com/away");
    )JS")));

    auto started = m_sandbox->start(VELMORA_BINARY);
    E2E_ASSERT_OK(started);
    E2E_ASSERT_OK(m_sandbox->wait_for_report("case=away", 90s));

    EXPECT_EQ(m_sandbox->reported("case"),
              (std::vector<std::string>{"top", "foreign", "supabase-http", "frame", "popup",
                                        "popup-opener", "opener", "away"}));
    // Results match the cases above by index. Only "top" gets "null"; "set" and "from-popup" are
    // not answers of the shell but show that the popup kept a working opener.
    EXPECT_EQ(m_sandbox->reported("result"),
              (std::vector<std::string>{"null", "refused", "refused", "refused", "refused", "set",
                                        "from-popup", "refused"}));
    // Only the opener report carries an origin, hence the single value, which is compared still
    // percent-encoded.
    EXPECT_EQ(m_sandbox->reported("origin"),
              std::vector<std::string>{"https%3A%2F%2Faccounts.google.com"});
    // Only the app's own call reached the default browser.
    EXPECT_EQ(m_sandbox->recorded(), std::vector<std::string>{GOOGLE});

    // The sign-in host gets the engine's own user agent: the shell never sets one of its own.
    const auto popup = m_sandbox->wait_for_url("https://accounts.google.com/links/popup");
    E2E_ASSERT_OK(popup);
    const auto agent = popup->headers.find("user-agent");
    ASSERT_NE(agent, popup->headers.end());
    EXPECT_TRUE(agent->second.starts_with("Mozilla/5.0 (")) << agent->second;
    EXPECT_NE(agent->second.find("AppleWebKit/"), std::string::npos) << agent->second;
    std::string lower = agent->second;
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const char* ours : {"velmora", "tollan", "vara"})
        EXPECT_EQ(lower.find(ours), std::string::npos) << agent->second;
    // The recorder check above covers the browser; this one shows that the refused URL was not
    // loaded in the shell either.
    EXPECT_EQ(requests_of(*m_sandbox, "https://example.com/login"), 0u);
}

}  // namespace
