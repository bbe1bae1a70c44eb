#include "framework/url.h"

#include <gtest/gtest.h>

namespace fw {
namespace {

struct ParseCase {
    const char* text;
    const char* scheme;
    const char* host;
    const char* port;
};

// Real-world addresses as WebKit hands them over, with the bytes strict parsing refuses.
TEST(Url, ParsesWhatTheEngineHandsOver) {
    const ParseCase cases[] = {
        {"https://app.velmora.com/", "https", "app.velmora.com", ""},
        {"https://accounts.google.com/o/oauth2/v2/auth?client_id=1.apps&scope=openid%20email"
         "&state={\"nonce\":\"a|b^c\"}&redirect_uri=https://x.supabase.co/auth/v1/callback",
         "https", "accounts.google.com", ""},
        {"https://appleid.apple.com/auth/authorize?response_mode=form_post&state=[1,2]&x=`tick`",
         "https", "appleid.apple.com", ""},
        {"https://accounts.youtube.com/accounts/SetSID?ssdc=1&sidt=a|b|c&continue=x^y", "https",
         "accounts.youtube.com", ""},
        {"https://app.velmora.com/path/{id}/[x]|y^z`w", "https", "app.velmora.com", ""},
        {"https://app.velmora.com/#/route?a={1}#second", "https", "app.velmora.com", ""},
        {"https://app.velmora.com/?q=100%&r=%zz", "https", "app.velmora.com", ""},
        {"HTTPS://APP.Velmora.COM:8443/Path", "https", "app.velmora.com", "8443"},
        {"https://user:pa%20ss@app.velmora.com:443/", "https", "app.velmora.com", "443"},
        {"https://evil.com@app.velmora.com/", "https", "app.velmora.com", ""},
        {"https://app.velmora.com@evil.com/", "https", "evil.com", ""},
        {"https://xn--mnchen-3ya.de/", "https", "xn--mnchen-3ya.de", ""},
        {"https://m\xc3\xbcnchen.de/", "https", "m\xc3\xbcnchen.de", ""},
        {"https://[::1]:8080/", "https", "[::1]", "8080"},
        {"https://127.0.0.1/", "https", "127.0.0.1", ""},
        {"about:blank", "about", "", ""},
        {"about:blank?x#y", "about", "", ""},
        {"data:text/html,<p class=\"a\">hi there</p>", "data", "", ""},
        {"blob:https://app.velmora.com/0f8e-11", "blob", "", ""},
        {"mailto:Someone@Example.com?subject=Hello%20there", "mailto", "", ""},
        {"tel:+1-555-0100", "tel", "", ""},
        {"file:///home/user/a.html", "file", "", ""},
        {"vara://localhost/index.html", "vara", "localhost", ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<fw::Url> url = fw::Url::parse(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->text(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->has_host(), *c.host != '\0');
        EXPECT_EQ(url->port(), c.port);
    }
}

TEST(Url, RefusesTextsThatAreNotAbsoluteUrls) {
    for (const char* text :
         {"", "app.velmora.com", "/relative/path?x=1", "//app.velmora.com/",
          "1https://app.velmora.com/", " https://app.velmora.com/", "ht tps://app.velmora.com/",
          ":no-scheme", "https//app.velmora.com/"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(fw::Url::parse(text).has_value());
    }
}

TEST(Url, ReadsTheQueryAsFormPairs) {
    struct Case {
        const char* text;
        std::vector<fw::QueryPair> pairs;
    };
    const Case cases[] = {
        {"https://velmora.com/quiz", {}},
        {"https://velmora.com/quiz?", {}},
        {"https://velmora.com/quiz?a=1&&b=&c", {{"a", "1"}, {"b", ""}, {"c", ""}}},
        {"https://velmora.com/quiz?x=a+b%20c&y=%2B#frag=1", {{"x", "a b c"}, {"y", "+"}}},
        {"https://velmora.com/quiz?s=a|b^c{d}&t=[1]`", {{"s", "a|b^c{d}"}, {"t", "[1]`"}}},
        {"https://velmora.com/quiz?p=100%&q=%e2%9c%93", {{"p", "100%"}, {"q", "\xe2\x9c\x93"}}},
        {"https://velmora.com/quiz?=v&k==", {{"", "v"}, {"k", "="}}},
        {"https://velmora.com/quiz?#f=1", {}},
        {"https://velmora.com/quiz?a=%4a%4A+%2&b=%#c=1", {{"a", "JJ %2"}, {"b", "%"}}},
        {"mailt+:a@b(((.c]?#ubjeYt=x%19y", {}},
        {"mailto:a@b.c?subject=Hi%20there&body=a+b", {{"subject", "Hi there"}, {"body", "a b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fw::Url::parse(c.text)->query_pairs(), c.pairs);
    }
}

TEST(Url, ReplacesTheQueryAndKeepsEverythingElse) {
    struct Case {
        const char* text;
        std::vector<fw::QueryPair> pairs;
        const char* expected;
    };
    const Case cases[] = {
        {"https://velmora.com/quiz?utm_source=desktop&utm_campaign=velm-desktop",
         {{"utm_source", "desktop"}, {"utm_campaign", "velm-desktop"}, {"utm_medium", "linux"}},
         "https://velmora.com/quiz?utm_source=desktop&utm_campaign=velm-desktop&utm_medium=linux"},
        {"https://velmora.com/quiz",
         {{"utm_medium", "linux"}},
         "https://velmora.com/quiz?utm_medium=linux"},
        {"https://u:p@velmora.com:8443/a/b?old=1#/route?x={y}",
         {{"a b", "c&d=e"}},
         "https://u:p@velmora.com:8443/a/b?a+b=c%26d%3De#/route?x={y}"},
        {"https://velmora.com/?old=1#f", {}, "https://velmora.com/#f"},
        {"https://velmora.com/#f?not-a-query",
         {{"k", "\xe2\x9c\x93~*"}},
         "https://velmora.com/?k=%E2%9C%93%7E*#f?not-a-query"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fw::Url rewritten = fw::Url::parse(c.text)->with_query_pairs(c.pairs);
        EXPECT_EQ(rewritten.text(), c.expected);
        EXPECT_EQ(rewritten.query_pairs(), c.pairs);
    }
}

}  // namespace
}  // namespace fw
