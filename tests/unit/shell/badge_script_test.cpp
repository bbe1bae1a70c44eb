// The badge script in node against a stand-in page (badge_script_driver.js): where it gives the
// page navigator.setAppBadge and clearAppBadge, and what each call sends the shell.
#include <gtest/gtest.h>

#include "lib/badge.h"
#include "node_script.h"

namespace {

using nlohmann::json;

// Rendered once and used by each run below; the tests vary the page and the calls, not the script.
const std::string SCRIPT = shell::render_badge_script(*fw::Url::parse("https://app.velmora.com/"));

// Packs one page visit into a scenario for the node driver and returns its report: "methods" holds
// the types of the two functions, and "calls" holds what each call sent and how it ended.
json run(const std::string& page, bool frame, const json& calls,
         const json& extra = json::object()) {
    // The extra keys go in first, so the fixed ones below win if a name occurs in both.
    json scenario = extra;
    scenario["script"] = SCRIPT;
    scenario["page"] = page;
    scenario["frame"] = frame;
    scenario["calls"] = calls;
    return test_support::run_node(BADGE_SCRIPT_DRIVER, scenario);
}

// The host is put in as a quoted string, without the path /start, and no placeholder may be left
// behind. The early return in the script depends on this comparison.
TEST(BadgeScript, NamesTheAppHostAsAJsonString) {
    const std::string script =
        shell::render_badge_script(*fw::Url::parse("https://app.velmora.com/start"));
    EXPECT_NE(script.find("location.hostname !== \"app.velmora.com\") return;"), std::string::npos);
    EXPECT_EQ(script.find("__VARA_APP_HOST__"), std::string::npos);
}

// The page must be https, in the top document, and have exactly the app's host. The port does not
// matter, because the script compares the host name alone: the page on 8443 gets the methods too.
TEST(BadgeScript, GivesTheMethodsOnlyToTheTopDocumentOnTheAppHost) {
    for (const auto& [page, frame, given] : std::vector<std::tuple<std::string, bool, bool>>{
             {"https://app.velmora.com/inbox", false, true},
             {"https://app.velmora.com:8443/", false, true},
             {"https://app.velmora.com/inbox", true, false},
             {"http://app.velmora.com/", false, false},
             {"https://velmora.com/", false, false},
             {"https://app.velmora.com.evil.com/", false, false},
             {"https://example.com/", false, false},
         }) {
        // These are typeof results, so "undefined" means that the page finds no such method at
        // all.
        const json methods = given ? json{"function", "function"} : json{"undefined", "undefined"};
        EXPECT_EQ(run(page, frame, json::array())["methods"], methods)
            << page << (frame ? " in a frame" : "");
    }
}

// Numbers are cut to whole ones before the range is checked: 3.9 becomes 3 and -0.5 becomes 0, but
// -1 is refused. The limit is 2^53 - 1, and one more is a TypeError. A missing or undefined
// argument sends no count, which differs from null, sent as 0.
TEST(BadgeScript, SendsWholeCountsAndRefusesWhatTheStandardRefuses) {
    struct Case {
        const char* method;
        // Kept as source text because undefined, NaN and Infinity cannot be written in JSON.
        const char* args;  // a JavaScript array
        json sent;         // the arguments of vara_set_badge; null: nothing sent
        std::string outcome;
    };
    // Clearing is sent as a count of 0 and ignores its arguments, so clearAppBadge(5) sends 0 as
    // well.
    for (const Case& c : std::vector<Case>{
             {"setAppBadge", "[3]", {{"count", 3}}, "resolved"},
             {"setAppBadge", "[3.9]", {{"count", 3}}, "resolved"},
             {"setAppBadge", "['7']", {{"count", 7}}, "resolved"},
             {"setAppBadge", "[0]", {{"count", 0}}, "resolved"},
             {"setAppBadge", "[-0.5]", {{"count", 0}}, "resolved"},
             {"setAppBadge", "[9007199254740991]", {{"count", 9007199254740991}}, "resolved"},
             {"setAppBadge", "[]", json::object(), "resolved"},
             {"setAppBadge", "[undefined]", json::object(), "resolved"},
             {"setAppBadge", "[null]", {{"count", 0}}, "resolved"},
             {"clearAppBadge", "[]", {{"count", 0}}, "resolved"},
             {"clearAppBadge", "[5]", {{"count", 0}}, "resolved"},
             {"setAppBadge", "[-1]", nullptr, "TypeError"},
             {"setAppBadge", "[NaN]", nullptr, "TypeError"},
             {"setAppBadge", "[Infinity]", nullptr, "TypeError"},
             {"setAppBadge", "['three']", nullptr, "TypeError"},
             {"setAppBadge", "[9007199254740992]", nullptr, "TypeError"},
         }) {
        // Names the row when a check fails, since the checks themselves print only JSON.
        SCOPED_TRACE(std::string(c.method) + c.args);
        const json result = run("https://app.velmora.com/", false,
                                json::array({{{"method", c.method}, {"args", c.args}}}));
        // For a refused value the list of sent messages must be empty: the TypeError comes before
        // the shell is asked.
        const json expected_sent =
            c.sent.is_null() ? json::array() : json::array({{"vara_set_badge", c.sent}});
        EXPECT_EQ(result["calls"][0]["sent"], expected_sent);
        EXPECT_EQ(result["calls"][0]["outcome"], c.outcome);
    }
}

// The count is valid, so the rejection comes from the shell's answer, passed in as "refusal". The
// page gets a NotAllowedError with the shell's text as its message.
TEST(BadgeScript, AShellRefusalRejectsAsNotAllowed) {
    const json result =
        run("https://app.velmora.com/", false,
            json::array({{{"method", "setAppBadge"}, {"args", "[2]"}}}),
            {{"refusal", "vara_set_badge: the calling page is not on the app's host"}});
    EXPECT_EQ(result["calls"][0]["outcome"],
              "NotAllowedError: vara_set_badge: the calling page is not on the app's host");
}

}  // namespace
