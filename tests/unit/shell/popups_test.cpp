/*
 * Covers the popups used for signing in: how their windows are labelled, where they may navigate,
 * and how a page inside one asks to be closed. Labels come from one counter for the whole process,
 * so the tests measure from its current value and not from zero. The injected script and the
 * navigation rule work as a pair: the script goes to a sentinel URL, and the rule answers that
 * host with Close. Changing either side alone would leave popups open.
 */
#include "lib/popups.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace shell {
namespace {

TEST(PopupLabels, AreNumberedWithoutGapsOrReuse) {
    EXPECT_EQ(popup_label(0), "signin-0");
    EXPECT_EQ(popup_label(10), "signin-10");
    // The largest 64-bit value must print as an unsigned number; as a signed one it would come out
    // as -1.
    EXPECT_EQ(popup_label(18446744073709551615ULL), "signin-18446744073709551615");

    // Other tests may have drawn labels already, so the start is read and not assumed. Two draws
    // must give start and start + 1 and leave the counter at start + 2.
    const std::uint64_t start = popup_counter.load();
    EXPECT_EQ(next_popup_label(), popup_label(start));
    EXPECT_EQ(next_popup_label(), popup_label(start + 1));
    EXPECT_EQ(popup_counter.load(), start + 2);
}

TEST(PopupLabels, AreDistinctAcrossThreads) {
    constexpr int THREADS = 8, EACH = 500;
    // Sized before the threads start and not resized later, so each thread can append to its own
    // slot without a lock.
    std::vector<std::vector<std::string>> taken(THREADS);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it.
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&taken, t] {
            for (int i = 0; i < EACH; ++i) taken[t].push_back(next_popup_label());
        });
    // Joining comes before reading: only then are all the vectors complete.
    for (std::thread& thread : threads) thread.join();

    std::set<std::string> all;
    for (const auto& labels : taken) all.insert(labels.begin(), labels.end());
    // A label drawn twice would collapse in the set and leave fewer than 8 * 500 = 4000.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(THREADS * EACH));
}

TEST(PopupNavigation, LoadsOnlySignInPagesAndClosesOnTheSentinelOrTheAppHost) {
    using enum PopupNavigation;
    struct Case {
        const char* url;
        PopupNavigation expected;
    };
    // Stricter than the main window: the website, payment pages and foreign hosts are all
    // cancelled. The sentinel is known by its host alone, so scheme, case, port and path do not
    // matter, but a longer host that merely begins with it is cancelled. The app host counts only
    // over https, on whatever port, and ends the popup by loading in the main window.
    const Case cases[] = {
        {"about:blank", Load},
        {"about:blank#x", Cancel},
        {"about:srcdoc", Cancel},
        {"https://accounts.google.com/o/oauth2/v2/auth?state={\"n\":\"a|b\"}&x=^`[]", Load},
        {"https://ACCOUNTS.google.com:443/", Load},
        {"https://accounts.youtube.com/accounts/SetSID", Load},
        {"https://appleid.apple.com/auth/authorize", Load},
        {"https://proj.supabase.co/auth/v1/callback?code=1", Load},
        {"https://supabase.co/", Cancel},
        {"https://evilsupabase.co/", Cancel},
        {"https://www.google.com/recaptcha/api.js", Load},
        {"https://ssl.gstatic.com/accounts/ui/logo.png", Load},
        {"https://www.gstatic.com/x.js", Load},
        {"https://google.com/", Cancel},
        {"https://velmora.com/", Cancel},
        {"https://www.velmora.com/", Cancel},
        {"https://whop.com/checkout", Cancel},
        {"https://checkout.stripe.com/", Cancel},
        {"https://example.com/", Cancel},
        {"http://accounts.google.com/", Cancel},
        {"http://app.velmora.com/after-sign-in", Cancel},
        {"mailto:a@b.c", Cancel},
        {"data:text/html,x", Cancel},
        {"https://vara-close-popup.invalid/", Close},
        {"http://vara-close-popup.invalid/any/path?q=1", Close},
        {"wss://VARA-CLOSE-POPUP.invalid:9/", Close},
        {"https://vara-close-popup.invalid.evil.com/", Cancel},
        {"https://app.velmora.com/", CloseAndLoadInMain},
        {"https://app.velmora.com:8443/auth/callback?code=a|b#access_token=x", CloseAndLoadInMain},
    };
    const std::optional<fw::Url> app = fw::Url::parse("https://app.velmora.com/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::optional<fw::Url> url = fw::Url::parse(c.url);
        // An empty optional also answers Cancel, so a mistyped row expecting Cancel would pass
        // without this.
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(decide_popup_navigation(url, app), c.expected);
    }
    EXPECT_EQ(decide_popup_navigation(std::nullopt, app), Cancel);
    // Without an app URL nothing counts as the app host; the sentinel still closes.
    EXPECT_EQ(decide_popup_navigation(fw::Url::parse("https://app.velmora.com/"), std::nullopt),
              Cancel);
    EXPECT_EQ(
        decide_popup_navigation(fw::Url::parse("https://vara-close-popup.invalid/"), std::nullopt),
        Close);
}

// Ties the script's text to the constants the handler uses. The search includes the spacing and
// the quotes, so reformatting that statement in the script fails here.
TEST(PopupScript, NavigatesToTheSentinelThatTheHandlerCloses) {
    const std::string sentinel = std::string(CLOSE_SENTINEL_URL);
    EXPECT_NE(POPUP_SCRIPT.find("location.href = \"" + sentinel + "\""), std::string_view::npos);
    EXPECT_EQ(fw::Url::parse(sentinel)->host(), CLOSE_SENTINEL_HOST);
    // The .invalid domain is reserved and never resolves, so the sentinel can't reach a real site.
    EXPECT_TRUE(CLOSE_SENTINEL_HOST.ends_with(".invalid"));
}

}  // namespace
}  // namespace shell
