#include "lib/link_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "lib/navigation.h"
#include "lib/popups.h"
#include "node_script.h"

namespace shell {
namespace {

using nlohmann::json;

const fw::Url APP = *fw::Url::parse("https://app.velmora.com/");

TEST(ScriptList, QuotesEachEntryAndJoinsWithoutSpaces) {
    // The surrounding brackets belong to the template, so an empty list renders as nothing and
    // leaves a valid empty array.
    EXPECT_EQ(render_script_list({}), "");
    EXPECT_EQ(render_script_list({"a.com"}), "\"a.com\"");
    // An empty entry is kept as a pair of quotes and not skipped.
    EXPECT_EQ(render_script_list({"a.com", "", "b.c"}), "\"a.com\",\"\",\"b.c\"");
    // The input holds one quote and one backslash, and each gains a backslash in front.
    EXPECT_EQ(render_script_list({"q\"uo\\te"}), "\"q\\\"uo\\\\te\"");
    EXPECT_EQ(render_script_list({std::string("\n\r\t\x01\x1f\x7f", 6)}),
              "\"\\n\\r\\t\\u0001\\u001F\\u007F\"");
    // Bytes above 0x7F pass through as they are, so UTF-8 text stays UTF-8.
    EXPECT_EQ(render_script_list({"m\xc3\xbcnchen.de"}), "\"m\xc3\xbcnchen.de\"");
}

TEST(LinkScript, RendersTheOwnAndInsideLists) {
    EXPECT_EQ(link_script_own_hosts(APP),
              (std::vector<std::string>{"app.velmora.com", "velmora.com", "www.velmora.com",
                                        "whop.com", "checkout.stripe.com", "hooks.stripe.com"}));
    // The own hosts come first in the same order, followed by the three sign-in hosts.
    EXPECT_EQ(
        link_script_inside_hosts(APP),
        (std::vector<std::string>{"app.velmora.com", "velmora.com", "www.velmora.com", "whop.com",
                                  "checkout.stripe.com", "hooks.stripe.com", "accounts.google.com",
                                  "accounts.youtube.com", "appleid.apple.com"}));
    // An application on another domain gets its own host and the payment hosts, but not the
    // velmora.com names.
    EXPECT_EQ(link_script_own_hosts(*fw::Url::parse("https://portal.example.com/")),
              (std::vector<std::string>{"portal.example.com", "whop.com", "checkout.stripe.com",
                                        "hooks.stripe.com"}));

    const std::string script = render_link_script(APP);
    // The exact text is compared, so a change in order, quoting or spacing fails here.
    EXPECT_NE(script.find(
                  "var own = [\"app.velmora.com\",\"velmora.com\",\"www.velmora.com\",\"whop.com\","
                  "\"checkout.stripe.com\",\"hooks.stripe.com\"];"),
              std::string::npos);
    EXPECT_NE(
        script.find(
            "var inside = [\"app.velmora.com\",\"velmora.com\",\"www.velmora.com\",\"whop.com\","
            "\"checkout.stripe.com\",\"hooks.stripe.com\",\"accounts.google.com\","
            "\"accounts.youtube.com\",\"appleid.apple.com\"];"),
        std::string::npos);
    // A slot left in the text would mean that a list was never filled in.
    EXPECT_EQ(script.find(LINK_SCRIPT_OWN_SLOT), std::string::npos);
    EXPECT_EQ(script.find(LINK_SCRIPT_INSIDE_SLOT), std::string::npos);
}

// Runs a page script in node with a stand-in window (script_driver.js) and reports what it did.
json run_script(const std::string& script, const std::string& page, json options) {
    options["script"] = script;
    options["page"] = page;
    return test_support::run_node(SCRIPT_DRIVER, options);
}

TEST(LinkScript, ActsOnlyInTheTopDocumentOfOwnPages) {
    struct Case {
        const char* page;
        bool frame;
        bool acts;
    };
    // A subdomain counts as own where a dot comes before the listed name, so shop.whop.com acts
    // and evilwhop.com does not; a listed name at the front, as in whop.com.evil.com, does not
    // count either. Port 8443 turns the application's host into a foreign page. The Google page
    // may load inside the window, but it is not an own page, so the script stays idle there. The
    // first address appears again as a frame, where it must do nothing.
    const Case cases[] = {
        {"https://app.velmora.com/dashboard", false, true},
        {"https://velmora.com/quiz", false, true},
        {"https://www.velmora.com/", false, true},
        {"https://whop.com/checkout", false, true},
        {"https://shop.whop.com/", false, true},
        {"https://checkout.stripe.com/c/pay", false, true},
        {"https://app.velmora.com/dashboard", true, false},
        {"https://app.velmora.com:8443/", false, false},
        {"https://example.com/", false, false},
        {"https://accounts.google.com/", false, false},
        {"https://proj.supabase.co/", false, false},
        {"https://whop.com.evil.com/", false, false},
        {"https://evilwhop.com/", false, false},
    };
    const std::string script = render_link_script(APP);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const json result = run_script(script, c.page, {{"frame", c.frame}});
        EXPECT_EQ(result["globals"], json::array());
        if (c.acts) {
            // A capturing listener runs before handlers on the link itself, so a page that stops
            // the event there cannot keep the click from the script.
            EXPECT_EQ(result["listeners"], json::parse(R"([{"type":"click","capture":true}])"));
        } else {
            EXPECT_EQ(result["listeners"], json::array());
        }
    }
}

TEST(LinkScript, DivertsPlainClicksOnMailAndForeignHttpsLinks) {
    struct Case {
        json click;
        const char* opened;  // nothing: the click goes on untouched
    };
    const Case cases[] = {
        {{{"href", "https://example.com/page?a=1|2#f"}}, "https://example.com/page?a=1|2#f"},
        {{{"href", "HTTPS://Example.COM"}}, "https://example.com/"},
        {{{"href", "mailto:help@velmora.com?subject=Hi"}}, "mailto:help@velmora.com?subject=Hi"},
        {{{"href", "https://supabase.co/"}}, "https://supabase.co/"},
        {{{"href", "https://evilsupabase.co/"}}, "https://evilsupabase.co/"},
        {{{"href", "https://supabase.co.evil.com/"}}, "https://supabase.co.evil.com/"},
        {{{"href", "https://whop.com.evil.com/"}}, "https://whop.com.evil.com/"},
        {{{"href", "https://app.velmora.com:8443/"}}, "https://app.velmora.com:8443/"},
        {{{"href", "https://stripe.com/"}}, "https://stripe.com/"},
        {{{"href", "https://example.com/svg"}, {"svg", true}}, "https://example.com/svg"},
        // Links that stay in the main window.
        {{{"href", "/settings"}}, nullptr},
        {{{"href", "https://app.velmora.com/x"}}, nullptr},
        {{{"href", "https://app.velmora.com:443/x"}}, nullptr},
        {{{"href", "https://velmora.com/"}}, nullptr},
        {{{"href", "https://www.velmora.com/"}}, nullptr},
        {{{"href", "https://whop.com/"}}, nullptr},
        {{{"href", "https://a.whop.com/"}}, nullptr},
        {{{"href", "https://checkout.stripe.com/"}}, nullptr},
        {{{"href", "https://hooks.stripe.com/"}}, nullptr},
        {{{"href", "https://accounts.google.com/signin"}}, nullptr},
        {{{"href", "https://appleid.apple.com/"}}, nullptr},
        {{{"href", "https://proj.supabase.co/auth"}}, nullptr},
        // Other schemes are the navigation handler's.
        {{{"href", "http://example.com/"}}, nullptr},
        {{{"href", "tel:+15550100"}}, nullptr},
        {{{"href", "javascript:void(0)"}}, nullptr},
        // Modifiers and other buttons are the engine's.
        {{{"href", "https://example.com/"}, {"ctrl", true}}, nullptr},
        {{{"href", "https://example.com/"}, {"shift", true}}, nullptr},
        {{{"href", "https://example.com/"}, {"alt", true}}, nullptr},
        {{{"href", "https://example.com/"}, {"meta", true}}, nullptr},
        {{{"href", "mailto:a@b.c"}, {"button", 1}}, nullptr},
        {{{"href", "https://example.com/"}, {"button", 2}}, nullptr},
        // No link, or a link that does not resolve.
        {json::object(), nullptr},
        {{{"no_closest", true}}, nullptr},
        {{{"href", "https://[broken"}}, nullptr},
    };
    // All clicks go through a single node run, against one page and one installed listener.
    // Results are matched to cases by position.
    json clicks = json::array();
    for (const Case& c : cases) clicks.push_back(c.click);
    const json result =
        run_script(render_link_script(APP), "https://app.velmora.com/home", {{"clicks", clicks}});
    // Fatal, because the loop below indexes the results by case number.
    ASSERT_EQ(result["clicks"].size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].click.dump());
        const json& click = result["clicks"][i];
        const bool diverted = cases[i].opened != nullptr;
        // Both must change together. A click that was only prevented would still reach the page's
        // handlers, and one that was only stopped would still follow the link.
        EXPECT_EQ(click["prevented"], diverted);
        EXPECT_EQ(click["stopped"], diverted);
        if (diverted) {
            // The outer array lists the calls and the inner one their arguments, so this also
            // proves that the address was opened just once.
            EXPECT_EQ(click["opened"], json::array({json::array({cases[i].opened, "_blank"})}));
        } else {
            EXPECT_EQ(click["opened"], json::array());
        }
    }
}

TEST(PopupScript, TurnsCloseIntoTheSentinelInOpenedTopDocumentsOnly) {
    struct Case {
        bool frame;
        bool opener;
        bool replaced;
    };
    // Just the first row, a top document that has an opener, gets the replacement. Lacking either
    // condition leaves the page's own close in place.
    const Case cases[] = {
        {false, true, true}, {true, true, false}, {false, false, false}, {true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "frame " << c.frame << ", opener " << c.opener);
        const json result =
            run_script(std::string(POPUP_SCRIPT), "https://accounts.google.com/x",
                       {{"frame", c.frame}, {"opener", c.opener}, {"call_close", true}});
        EXPECT_EQ(result["globals"], json::array());
        if (c.replaced) {
            // The native close is not called. The script sets the page's address to the sentinel
            // instead, which reaches the application as a navigation.
            EXPECT_EQ(result["close"], (json{{"native", 0}, {"href", CLOSE_SENTINEL_URL}}));
        } else {
            // The page's own close ran once and the address was not touched.
            EXPECT_EQ(result["close"], (json{{"native", 1}, {"href", nullptr}}));
        }
    }
}

}  // namespace
}  // namespace shell
