// The main window when the app cannot be reached and when its page crashes: the application's own
// page instead of the engine's text, retries by itself, reload after a crash, F5 on the own page.
#include <signal.h>

#include <filesystem>

#include "common.h"

namespace page {
namespace {

using RecoveryTest = PageTest;

void kill_web_process(const e2e::App& app) {
    auto web = wait_for_web_process(app.pid());
    ASSERT_TRUE(web.ok()) << web.error();
    ASSERT_EQ(::kill(*web, SIGKILL), 0);
}

TEST_F(RecoveryTest, UnreachableAppShowsItsOwnPageAndLoadsWhenTheNetworkIsBack) {
    // Without an IPv4 address besides 127.0.0.1 the engine resolves no name at all: offline as far
    // as the app can tell.
    exec({"ip", "addr", "del", "127.0.0.2/8", "dev", "lo"});
    e2e::App& app = start();
    E2E_ASSERT_OK(app.wait_for_stderr("vara: cannot load https://app.velmora.com/"));
    E2E_ASSERT_OK(wait_for_colour(*m_window, BUTTON_BLUE));
    E2E_EXPECT_OK(m_window->screenshot(m_sandbox->artifact("unreachable.png")));
    EXPECT_EQ(reports("event=painted"), 0);

    // A default route appearing is a network change the system reports: the page tries at once
    // (and fails again, names still do not resolve).
    exec({"ip", "route", "add", "default", "dev", "lo"});
    E2E_ASSERT_OK(
        app.wait_for_stderr("vara: trying https://app.velmora.com/ again (the network changed)"));
    // With names resolving again a later attempt gets through.
    exec({"ip", "addr", "add", "127.0.0.2/8", "dev", "lo"});
    wait_for_reports("event=painted", 1, 90s);
    EXPECT_TRUE(app.running());
}

// stderr ends up in the session's journal: a failed sign-in callback names its page, not its code.
TEST_F(RecoveryTest, LinesAboutAFailedPageLeaveOutItsQuery) {
    exec({"ip", "addr", "del", "127.0.0.2/8", "dev", "lo"});
    e2e::App& app = start({"velmora://auth/callback?code=s3cr3t-code#access_token=s3cr3t-token"});
    E2E_ASSERT_OK(app.wait_for_stderr("vara: cannot load https://app.velmora.com/auth/callback: "));
    exec({"ip", "route", "add", "default", "dev", "lo"});
    E2E_ASSERT_OK(app.wait_for_stderr(
        "vara: trying https://app.velmora.com/auth/callback again (the network changed)"));
    EXPECT_EQ(app.stderr_text().find("s3cr3t"), std::string::npos) << app.stderr_text();
}

TEST_F(RecoveryTest, UntrustedCertificateShowsTheOwnPageThatTriesAgainNeverPastIt) {
    // The sandbox's CA is no longer trusted: every server certificate fails.
    const auto bundle =
        std::filesystem::path("/etc/netns") / m_sandbox->netns() / "ssl/certs/ca-certificates.crt";
    E2E_ASSERT_OK(e2e::write_file(bundle, ""));
    e2e::App& app = start();
    E2E_ASSERT_OK(app.wait_for_stderr(
        "vara: cannot load https://app.velmora.com/: the server's certificate is not trusted"));
    auto button = wait_for_colour(*m_window, BUTTON_BLUE);
    E2E_ASSERT_OK(button);
    // It keeps trying by itself and never loads the page past the certificate.
    E2E_ASSERT_OK(app.wait_for_stderr("vara: trying https://app.velmora.com/ again (scheduled)"));
    EXPECT_EQ(reports("event=painted"), 0);

    // "Try again" makes an attempt of its own: one failure more than the attempts the window
    // started by itself (each logged as "trying").
    const auto count = [&](const std::string& needle) {
        const std::string text = app.stderr_text();
        int n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    };
    const std::string failure = "vara: cannot load https://app.velmora.com/";
    const std::string attempt = "vara: trying https://app.velmora.com/ again";
    ASSERT_TRUE(e2e::wait_until([&] { return count(failure) == count(attempt) + 1; }, 60s));
    E2E_ASSERT_OK(m_window->click(button->first, button->second));
    ASSERT_TRUE(e2e::wait_until([&] { return count(failure) >= count(attempt) + 2; }, 60s))
        << app.stderr_text();
    EXPECT_FALSE(m_sandbox->requested("https://app.velmora.com/"));
}

TEST_F(RecoveryTest, CrashedPageReloadsOnceThenOffersReloadAndPopupsClose) {
    const std::string body = e2e::read_file(std::string(PAGE_FIXTURES) + "/crash.html");
    ASSERT_FALSE(body.empty());
    E2E_ASSERT_OK(m_sandbox->serve(
        "app.velmora.com", "/",
        {.body = body, .status = 200, .content_type = "text/html; charset=utf-8", .headers = {}}));
    e2e::App& app = start();
    wait_for_reports("event=painted", 1);
    auto popup = m_sandbox->wait_for_window_titled("Sign in");
    E2E_ASSERT_OK(popup);

    // The popup shares the main page's process: it closes, the main page comes back by itself.
    kill_web_process(app);
    E2E_ASSERT_OK(
        app.wait_for_stderr("vara: the page https://app.velmora.com/ crashed; reloading it"));
    E2E_EXPECT_OK(popup->wait_until_gone());
    wait_for_reports("event=painted", 2);

    // A second crash within a minute: the application's page with a Reload button, no reload loop.
    kill_web_process(app);
    E2E_ASSERT_OK(app.wait_for_stderr("vara: the page https://app.velmora.com/ crashed again"));
    E2E_ASSERT_OK(wait_for_colour(*m_window, BUTTON_BLUE));
    EXPECT_EQ(reports("event=painted"), 2);

    // F5 on that page loads the app again.
    E2E_ASSERT_OK(m_window->activate());
    E2E_ASSERT_OK(m_window->key("F5"));
    wait_for_reports("event=painted", 3);
    EXPECT_EQ(app.windows().size(), 1u);
}

}  // namespace
}  // namespace page
