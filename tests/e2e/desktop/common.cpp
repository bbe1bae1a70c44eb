/*
 * Drives the desktop app from outside, as its user would: pages come from the sandbox's server,
 * keys and clicks go to the real windows, and results are read from the page's reports and from
 * files on disk. The helpers share m_sandbox, and what the app loads first must be served before
 * start(). Most waits poll up to a time limit, since windows, reports and files appear some time
 * after the action that causes them.
 */
#include "common.h"

#include <algorithm>

namespace desktop {

void DesktopTest::serve_fixture(const std::string& host, const std::string& path,
                                const std::string& name) {
    // An empty fixture fails here under its name, not later as a page that never reports.
    const std::string body = e2e::read_file(std::string(DESKTOP_FIXTURES) + "/" + name);
    ASSERT_FALSE(body.empty()) << name;
    E2E_ASSERT_OK(m_sandbox->serve(
        host, path,
        {.body = body, .status = 200, .content_type = "text/html; charset=utf-8", .headers = {}}));
}

// Throws if the window does not come: GoogleTest's fatal assertions need a void function, and this
// one returns a reference.
e2e::App& DesktopTest::start(const std::vector<std::string>& env) {
    EXPECT_TRUE(m_sandbox->mark_returning_user(IDENTIFIER).ok());
    return e2e::value_or_throw(m_sandbox->start_with_window(VELMORA_BINARY, "Velmora", {}, env))
        .app;
}

void DesktopTest::wait_for_report(const std::string& query, std::chrono::milliseconds timeout) {
    E2E_EXPECT_OK(m_sandbox->wait_for_report(query, timeout));
}

std::vector<std::string> DesktopTest::reported(const std::string& key) const {
    return m_sandbox->reported(key);
}

void DesktopTest::type(const std::string& text) {
    E2E_EXPECT_OK(
        e2e::check_command(m_sandbox->display().command({"xdotool", "type", "--delay", "30", text}),
                           m_sandbox->display().env()));
}

void DesktopTest::press_in(const std::string& title, const std::string& keys) {
    auto window = m_sandbox->wait_for_window_titled(title);
    // The screenshot's own result is dropped, so that the missing window stays the failure
    // reported.
    if (!window.ok()) {
        // What the display showed instead, for the kept sandbox.
        std::filesystem::create_directories(m_sandbox->artifact(""));
        (void)e2e::run_command(
            m_sandbox->display().command(
                {"import", "-window", "root", m_sandbox->artifact("screen.png").string()}),
            m_sandbox->display().env());
    }
    E2E_ASSERT_OK(window);
    E2E_ASSERT_OK(window->activate());
    E2E_ASSERT_OK(window->key(keys));
}

void DesktopTest::wait_until_no_window(const std::string& title) {
    EXPECT_TRUE(e2e::wait_until(
        [&] { return e2e::visible_windows_titled(m_sandbox->display(), title).empty(); }, 30s))
        << "a window titled \"" << title << "\" is still shown";
}

void DesktopTest::answer_until_reported(const std::string& keys, const std::string& key) {
    auto window = m_sandbox->wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(window);
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            (void)window->activate();
            (void)window->key(keys);
            // Each press gets 3 s to bring the report before the next, so 90 s allow about thirty.
            // Pressing again at once could answer the question that follows.
            return e2e::wait_until([&] { return !reported(key).empty(); }, 3s);
        },
        90s))
        << "the page never reported " << key;
}

void DesktopTest::click_page() {
    auto window = m_sandbox->wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(window);
    E2E_ASSERT_OK(window->activate());
    E2E_ASSERT_OK(window->click(400, 300));
}

::testing::AssertionResult file_holds(const std::filesystem::path& path, const std::string& content,
                                      std::chrono::milliseconds timeout) {
    std::error_code ec;
    if (e2e::wait_until(
            [&] { return std::filesystem::exists(path, ec) && e2e::read_file(path) == content; },
            timeout))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << path << " holds \"" << e2e::read_file(path) << "\", not \"" << content << "\"";
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename());
    // Directory order is unspecified. Sorting is by byte, so "report (1).txt" comes before
    // "report.txt": a space is less than a dot.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace desktop
