/*
 * Starts the shell for page tests, then polls the reports its page sends, the window's pixels or
 * its web processes until a condition holds or time runs out. PageTest's methods record gtest
 * failures themselves, while the free functions return an error for the caller to check.
 */
#include "common.h"

namespace page {

e2e::App& PageTest::start(const std::vector<std::string>& arguments) {
    EXPECT_TRUE(m_sandbox->mark_returning_user(IDENTIFIER).ok());
    e2e::Started started =
        e2e::value_or_throw(m_sandbox->start_with_window(VELMORA_BINARY, "Velmora", arguments));
    m_app = &started.app;
    // A second start overwrites this in place, so an earlier reference to *m_window then names the
    // new window.
    m_window = started.window;
    return *m_app;
}

int PageTest::reports(const std::string& query) const {
    int count = 0;
    for (const e2e::Request& r : m_sandbox->requests()) {
        if (r.path() != "/__report") continue;
        // The added ampersands make only whole parameters match: "w=1" is found in "&w=1&" but not
        // in "&w=12&". Without a '?', npos + 1 wraps to 0 and the whole target is searched.
        const std::string q = "&" + r.target.substr(r.target.find('?') + 1) + "&";
        if (q.find("&" + query + "&") != std::string::npos) ++count;
    }
    return count;
}

void PageTest::wait_for_reports(const std::string& query, int count,
                                std::chrono::milliseconds timeout) {
    const bool arrived = e2e::wait_until([&] { return reports(query) >= count; }, timeout);
    EXPECT_TRUE(arrived) << "only " << reports(query) << " of " << count << " reports " << query;
}

void PageTest::exec(const std::vector<std::string>& argv) {
    auto out = m_sandbox->exec(argv);
    // A failed ASSERT leaves only exec; the calling test runs on.
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_EQ(out->status, 0) << out->err;
}

fw::Result<std::pair<int, int>> wait_for_colour(const e2e::Window& window, e2e::Rgb colour,
                                                std::chrono::milliseconds timeout) {
    std::pair<int, int> centre;
    const bool seen = e2e::wait_until(
        [&] {
            auto image = window.capture();
            if (!image) return false;
            long sx = 0, sy = 0, n = 0;
            for (int y = 0; y < image->height; ++y)
                for (int x = 0; x < image->width; ++x)
                    if (image->at(x, y) == colour) sx += x, sy += y, ++n;
            // Also keeps n from being zero in the divisions below.
            if (n < 200) return false;
            centre = {int(sx / n), int(sy / n)};
            return true;
        },
        timeout);
    if (!seen) return fw::error("the colour never showed in the window");
    return centre;
}

fw::Result<pid_t> wait_for_web_process(pid_t parent, std::chrono::milliseconds timeout) {
    std::vector<pid_t> found;
    const bool seen =
        e2e::wait_until([&] { return !(found = e2e::web_processes_of(parent)).empty(); }, timeout);
    if (!seen) return fw::error("no web process of " + std::to_string(parent));
    return found.front();
}

}  // namespace page
