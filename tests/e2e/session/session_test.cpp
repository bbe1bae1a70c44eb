// The browsing session end to end: cookies the stand-in servers set, seen again in the requests of
// later runs and of sign-in popups, and a second launch of the shell while one runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "harness/assertions.h"
#include "harness/sandbox.h"
#include "harness/sandbox_fixture.h"

namespace {

using namespace std::chrono_literals;
using SessionTest = e2e::SandboxTest;

const char* const VELMORA_IDENTIFIER = "com.velmora.desktop";
const std::string APP_URL = "https://app.velmora.com/";

e2e::Response page(const std::string& script, std::vector<std::string> headers = {}) {
    return {.body = "<!doctype html><title>Velmora</title><script>" + script + "</script>",
            .status = 200,
            .content_type = "text/html; charset=utf-8",
            .headers = std::move(headers)};
}

// The app's start page sets a cookie that lasts a day and one for the session, then reports.
e2e::Response setting_cookies() {
    return page("fetch('/__report?event=loaded')",
                {"Set-Cookie: kept=1; Max-Age=86400; Path=/; Secure",
                 "Set-Cookie: session=1; Path=/; Secure"});
}

// The requests for `url`, in arrival order.
std::vector<e2e::Request> requests_for(const e2e::Sandbox& sandbox, const std::string& url) {
    std::vector<e2e::Request> out;
    for (const e2e::Request& r : sandbox.requests())
        if (r.url() == url) out.push_back(r);
    return out;
}

std::string cookies_of(const e2e::Request& request) {
    const auto found = request.headers.find("cookie");
    return found == request.headers.end() ? "" : found->second;
}

fw::Result<void> wait_for_requests(const e2e::Sandbox& sandbox, const std::string& url,
                                   std::size_t count) {
    if (e2e::wait_until([&] { return requests_for(sandbox, url).size() >= count; }, 60s))
        return fw::ok();
    return fw::error(std::to_string(requests_for(sandbox, url).size()) + " requests of " + url +
                     ", not " + std::to_string(count));
}

// Starts the shell as a returning user and waits until its start page has loaded for the n-th time.
e2e::App& start_and_load(e2e::Sandbox& sandbox, std::size_t loads) {
    e2e::App& app = e2e::value_or_throw(sandbox.start_with_window(VELMORA_BINARY, "Velmora")).app;
    E2E_EXPECT_OK(
        wait_for_requests(sandbox, "https://app.velmora.com/__report?event=loaded", loads));
    return app;
}

TEST_F(SessionTest, CookiesWithAnExpirySurviveARestartAndSessionCookiesDoNot) {
    E2E_ASSERT_OK(m_sandbox->mark_returning_user(VELMORA_IDENTIFIER));
    E2E_ASSERT_OK(m_sandbox->serve("app.velmora.com", "/", setting_cookies()));
    E2E_ASSERT_OK(start_and_load(*m_sandbox, 1).close_to_normal_exit("Velmora"));
    // The report of the first run already carried both.
    EXPECT_EQ(
        cookies_of(requests_for(*m_sandbox, "https://app.velmora.com/__report?event=loaded").at(0)),
        "kept=1; session=1");

    E2E_ASSERT_OK(
        m_sandbox->serve("app.velmora.com", "/", page("fetch('/__report?event=loaded')")));
    E2E_ASSERT_OK(start_and_load(*m_sandbox, 2).close_to_normal_exit("Velmora"));
    const auto loads = requests_for(*m_sandbox, APP_URL);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(cookies_of(loads[0]), "");
    EXPECT_EQ(cookies_of(loads[1]), "kept=1");
    // The engine keeps them in the edition's data folder.
    EXPECT_TRUE(std::filesystem::exists(m_sandbox->data_home() / VELMORA_IDENTIFIER / "webkit" /
                                        "cookies.sqlite"));
}

TEST_F(SessionTest, ASignInPopupSendsTheCookiesOfTheMainWindowsSession) {
    E2E_ASSERT_OK(m_sandbox->mark_returning_user(VELMORA_IDENTIFIER));
    // The main window visits the sign-in host, which sets a cookie and sends it back to the app;
    // the app then opens a sign-in popup on that host.
    E2E_ASSERT_OK(
        m_sandbox->serve("app.velmora.com", "/",
                         page("if (!sessionStorage.getItem('visited')) {"
                              "  sessionStorage.setItem('visited', '1');"
                              "  location.href = 'https://accounts.google.com/session/set';"
                              "} else {"
                              "  window.open('https://accounts.google.com/session/popup', '_blank',"
                              "              'width=400,height=300');"
                              "}")));
    E2E_ASSERT_OK(m_sandbox->serve("accounts.google.com", "/session/set",
                                   page("location.href = 'https://app.velmora.com/'",
                                        {"Set-Cookie: account=7; Max-Age=3600; Path=/; Secure"})));
    E2E_ASSERT_OK(m_sandbox->serve("accounts.google.com", "/session/popup", page("")));
    auto started = m_sandbox->start(VELMORA_BINARY);
    E2E_ASSERT_OK(started);
    e2e::App& app = **started;

    E2E_ASSERT_OK(m_sandbox->wait_for_window_titled("Sign in"));
    E2E_ASSERT_OK(wait_for_requests(*m_sandbox, "https://accounts.google.com/session/popup", 1));
    EXPECT_EQ(
        cookies_of(requests_for(*m_sandbox, "https://accounts.google.com/session/popup").at(0)),
        "account=7");
    EXPECT_EQ(app.windows().size(), 2u);
}

TEST_F(SessionTest, ASecondLaunchBringsTheRunningShellForwardAndEnds) {
    E2E_ASSERT_OK(m_sandbox->mark_returning_user(VELMORA_IDENTIFIER));
    E2E_ASSERT_OK(m_sandbox->serve("app.velmora.com", "/", setting_cookies()));
    e2e::App& first = start_and_load(*m_sandbox, 1);
    auto window = first.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(window);
    // The user has put it aside.
    E2E_ASSERT_OK(e2e::check_command(
        m_sandbox->display().command({"xdotool", "windowminimize", std::to_string(window->id())}),
        m_sandbox->display().env()));
    ASSERT_TRUE(e2e::wait_until([&] { return !window->visible(); }, 30s));

    auto started = m_sandbox->start(VELMORA_BINARY);
    E2E_ASSERT_OK(started);
    e2e::App& second = **started;
    auto status = second.wait_for_exit();
    E2E_ASSERT_OK(status);
    EXPECT_EQ(*status, 0) << second.stderr_text();
    EXPECT_EQ(second.stderr_text(), "");

    // The first shell's window is back and has the focus; the second loaded nothing.
    ASSERT_TRUE(e2e::wait_until([&] { return window->visible(); }, 30s));
    std::string active;
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            auto out =
                e2e::run_command(m_sandbox->display().command({"xdotool", "getactivewindow"}),
                                 m_sandbox->display().env());
            active = out.ok() ? out->out : "";
            return active == std::to_string(window->id()) + "\n";
        },
        30s))
        << "active window: " << active << ", ours: " << window->id();
    EXPECT_EQ(e2e::visible_windows_titled(m_sandbox->display(), "Velmora").size(), 1u);
    EXPECT_EQ(requests_for(*m_sandbox, APP_URL).size(), 1u);

    // A shell that crashed leaves its lock and socket behind; the next launch starts all the same,
    // with the session the first one kept.
    ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
    E2E_ASSERT_OK(first.wait_for_exit());
    E2E_ASSERT_OK(
        m_sandbox->serve("app.velmora.com", "/", page("fetch('/__report?event=loaded')")));
    e2e::App& third = start_and_load(*m_sandbox, 2);
    const auto loads = requests_for(*m_sandbox, APP_URL);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(cookies_of(loads[1]), "kept=1");
    E2E_ASSERT_OK(third.close_to_normal_exit("Velmora"));
}

}  // namespace
