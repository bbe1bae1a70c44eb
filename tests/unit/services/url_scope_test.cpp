/*
 * Checks which URLs a pattern covers and how the allow and deny entries of several scopes combine.
 * Single patterns are tried first, then lists of scopes, and last the value an allowed check gives
 * back. That value is the rewritten URL on which the decision was made, not the text passed in, so
 * a caller can use exactly what was checked.
 */
#include "services/url_scope.h"

#include <gtest/gtest.h>

#include "support/page_calls.h"

namespace {

using services::url_allowed;
using services::url_matches;
using test_support::allow;

struct MatchCase {
    const char* pattern;
    const char* url;
    bool matches;
};

TEST(UrlScope, MatchesPatternsByWholeSchemeHostPortAndPath) {
    const MatchCase cases[] = {
        {"https://*", "https://example.com/a", true},
        {"https://*", "HTTPS://Example.com", true},
        {"https://*", "http://example.com/", false},
        {"https://*", "https:///no-host", false},
        {"https://*", "mailto:a@example.com", false},
        {"https://*", "tel:+4912345", false},
        {"mailto:*", "mailto:help@velmora.com?subject=Hi%20there", true},
        {"mailto:*", "MAILTO:help@velmora.com", true},
        {"mailto:*", "tel:+4912345", false},
        {"mailto:*", "https://velmora.com/", false},
        {"https://api.example.com/*", "https://api.example.com/v1/x?q=1#f", true},
        {"https://api.example.com/*", "https://API.Example.COM/", true},
        {"https://api.example.com/*", "https://api.example.com", true},
        {"https://api.example.com/*", "https://api.example.com:443/", true},
        {"https://api.example.com/*", "https://api.example.com:8443/", false},
        {"https://api.example.com/*", "http://api.example.com/", false},
        {"https://api.example.com/*", "https://api.example.com.evil.net/", false},
        {"https://api.example.com/*", "https://evilapi.example.com/", false},
        {"https://api.example.com/*", "https://x.api.example.com/", false},
        {"https://api.example.com/*", "https://api.example.com@evil.net/", false},
        {"https://api.example.com/*", "https://evil.net/?https://api.example.com/", false},
        {"https://api.example.com/*", "https://api.example.com\\@evil.net/", false},
        {"https://api.example.com/*", "https://api.example.com/a|b?s=a^b{c}", true},
        {"https://api.example.com/*", " https://api.example.com/", false},
        {"https://api.example.com/*", "not a url", false},
        {"https://api.example.com/*", "", false},
        {"https://127.0.0.1:8443/*", "https://127.0.0.1:8443/x", true},
        {"https://127.0.0.1:8443/*", "https://127.0.0.1/x", false},
        {"https://api.example.com/v1/*", "https://api.example.com/v1/users", true},
        {"https://api.example.com/v1/*", "https://api.example.com/v1/../admin", false},
        {"https://api.example.com/v1/*", "https://api.example.com/v1/%2e%2e/admin", false},
        {"https://api.example.com/v1/*", "https://api.example.com/v2/", false},
        {"https://api.example.com/v1", "https://api.example.com/v1", true},
        {"https://api.example.com/v1", "https://api.example.com/v1/x", false},
        {"not a pattern", "https://api.example.com/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url_matches(c.pattern, c.url), c.matches) << c.pattern << " against " << c.url;
}

TEST(UrlScope, AllowsTheUnionOfScopesUnlessAnyDenies) {
    // Two separate scopes, so that the c.example.com check below passes only if the second one is
    // looked at as well.
    const std::vector<fw::Scope> fetch_scopes = {
        allow({"https://a.example.com/*", "https://b.example.com/*"}),
        allow({"https://c.example.com/*"})};
    EXPECT_TRUE(url_allowed(fetch_scopes, "https://a.example.com/x"));
    EXPECT_TRUE(url_allowed(fetch_scopes, "https://c.example.com/x"));
    EXPECT_FALSE(url_allowed(fetch_scopes, "https://app.example.com/x"));
    // Without scopes nothing is allowed; access has to be granted.
    EXPECT_FALSE(url_allowed({}, "https://a.example.com/x"));

    fw::Scope denying = allow({"https://*"});
    // The denied path lies inside what this scope allows, so /public passes and /private/ does
    // not.
    denying.deny.push_back({{"url", "https://a.example.com/private/*"}});
    EXPECT_TRUE(url_allowed({denying}, "https://a.example.com/public"));
    // The second scope allows all of a.example.com and denies nothing, yet the refusal stands: a
    // deny entry in one scope overrules the allow entries of the others.
    EXPECT_FALSE(url_allowed({denying, fetch_scopes[0]}, "https://a.example.com/private/x"));

    // A deny entry that cannot be read denies everything rather than nothing.
    fw::Scope broken = allow({"https://*"});
    // The entry has the key "href" where "url" is expected. It names another host than the one
    // asked for, so the refusal below comes from its shape and not from a match.
    broken.deny.push_back({{"href", "https://x.example.com/*"}});
    EXPECT_FALSE(url_allowed({broken}, "https://a.example.com/"));
    // Allow entries of another shape allow nothing.
    fw::Scope odd;
    // A bare string and a "url" that is a number. Neither is converted into a pattern, even though
    // the string would read as one.
    odd.allow = {fw::Json("https://*"), fw::Json{{"url", 7}}};
    EXPECT_FALSE(url_allowed({odd}, "https://a.example.com/"));
}

TEST(UrlScope, AnswersTheNormalFormThatWasChecked) {
    const std::vector<fw::Scope> scopes = {allow({"https://a.example.com/*"})};
    // Scheme and host are put in lower case, /x/./y/../z shrinks to /x/z, and "|" becomes %7C.
    // With value_or, a refusal shows up as a mismatch with the empty string and not as a read of
    // an empty optional.
    EXPECT_EQ(url_allowed(scopes, "HTTPS://A.Example.com/x/./y/../z?q=a|b").value_or(""),
              "https://a.example.com/x/z?q=a%7Cb");
    EXPECT_EQ(services::url_not_allowed("https://x.example.com/").text,
              "url not allowed on the configured scope: https://x.example.com/");
}

}  // namespace
