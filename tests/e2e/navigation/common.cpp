/*
 * Shared steps of the navigation tests, all working on the fixture's sandbox. A test first serves
 * its pages, then starts the edition, waits for the reports the pages send, and finally compares
 * reported values and requested URLs with what it expects.
 */
#include "common.h"

#include <algorithm>

namespace nav {

void NavigationTest::serve_fixture(const std::string& host, const std::string& path,
                                   const std::string& name) {
    const std::string body =
        e2e::read_file(std::string(NAV_FIXTURES) + "/app.velmora.com/nav/" + name);
    ASSERT_FALSE(body.empty()) << name;
    E2E_ASSERT_OK(m_sandbox->serve(
        host, path,
        {.body = body, .status = 200, .content_type = "text/html; charset=utf-8", .headers = {}}));
}

e2e::App& NavigationTest::start(const char* binary, const char* identifier,
                                const std::string& main_title) {
    // EXPECT, because googletest's fatal ASSERT macros need a function returning void. A failed
    // start throws instead, as there is no app to return.
    EXPECT_TRUE(m_sandbox->mark_returning_user(identifier).ok());
    return e2e::value_or_throw(m_sandbox->start_with_window(binary, main_title)).app;
}

std::vector<std::string> NavigationTest::reported(const std::string& key) const {
    return m_sandbox->reported(key);
}

void NavigationTest::wait_for_report(const std::string& query, std::chrono::milliseconds timeout) {
    E2E_EXPECT_OK(m_sandbox->wait_for_report(query, timeout));
}

// A Velmora window 930 pixels high, for example, gives 30. Failures are recorded and yield 0.
int NavigationTest::menu_bar_height() const {
    const auto ids = e2e::visible_windows_titled(m_sandbox->display(), "Velmora");
    EXPECT_EQ(ids.size(), 1u);
    if (ids.empty()) return 0;
    auto geometry = e2e::Window(m_sandbox->display(), ids.front()).geometry();
    EXPECT_TRUE(geometry.ok()) << geometry.error();
    return geometry.ok() ? geometry->height - 900 : 0;
}

std::vector<std::string> NavigationTest::request_urls() const {
    std::vector<std::string> urls;
    for (const e2e::Request& r : m_sandbox->requests()) urls.push_back(r.url());
    return urls;
}

}  // namespace nav
