#include "services/outgoing_url.h"

#include <gtest/gtest.h>

namespace {

// Real-world addresses as engines and pages hand them over: they reach the other program with the
// bytes RFC 3986 refuses percent-encoded, and otherwise as they were.
TEST(OutgoingUrl, RebuildsWhatEnginesAndPagesHandOver) {
    const struct {
        const char* text;
        const char* rebuilt;
        const char* host;
        const char* port;
    } cases[] = {
        {"https://accounts.google.com/o/oauth2/v2/auth?client_id=1.apps&scope=openid%20email"
         "&redirect_uri=https://x.supabase.co/auth/v1/callback",
         "https://accounts.google.com/o/oauth2/v2/auth?client_id=1.apps&scope=openid%20email"
         "&redirect_uri=https://x.supabase.co/auth/v1/callback",
         "accounts.google.com", ""},
        {"https://accounts.google.com/auth?state={\"nonce\":\"a|b^c\"}&x=[1,2]&t=`tick`",
         "https://accounts.google.com/"
         "auth?state=%7B%22nonce%22:%22a%7Cb%5Ec%22%7D&x=%5B1,2%5D&t=%60tick%60",
         "accounts.google.com", ""},
        {"https://app.velmora.com/path/{id}/[x]|y^z<w>",
         "https://app.velmora.com/path/%7Bid%7D/%5Bx%5D%7Cy%5Ez%3Cw%3E", "app.velmora.com", ""},
        {"https://app.velmora.com/#/route?a={1}#second",
         "https://app.velmora.com/#/route?a=%7B1%7D%23second", "app.velmora.com", ""},
        {"https://app.velmora.com/?q=100%&r=%zz&s=%41",
         "https://app.velmora.com/?q=100%25&r=%25zz&s=%41", "app.velmora.com", ""},
        {"https://example.com/caf\xc3\xa9", "https://example.com/caf%C3%A9", "example.com", ""},
        {"HTTPS://Accounts.Google.COM:443", "https://accounts.google.com/", "accounts.google.com",
         "443"},
        {"https://example.com:0443/x", "https://example.com/x", "example.com", "443"},
        {"https://example.com:8443?x", "https://example.com:8443/?x", "example.com", "8443"},
        {"https://example.com:/x", "https://example.com/x", "example.com", ""},
        {"http://example.com:80/", "http://example.com/", "example.com", "80"},
        {"https://[::1]:8080/", "https://[::1]:8080/", "[::1]", "8080"},
        {"https://127.0.0.1/", "https://127.0.0.1/", "127.0.0.1", ""},
        {"https://xn--mnchen-3ya.de/", "https://xn--mnchen-3ya.de/", "xn--mnchen-3ya.de", ""},
        {"mailto:Someone@Example.com?subject=Hello%20there&body=a|b",
         "mailto:Someone@Example.com?subject=Hello%20there&body=a%7Cb", "", ""},
        {"velmora://auth/callback?code=1", "velmora://auth/callback?code=1", "auth", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const fw::Result<services::OutgoingUrl> url = services::outgoing_url(c.text);
        ASSERT_TRUE(url.ok()) << url.error();
        EXPECT_EQ(url->text, c.rebuilt);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
    }
}

// Texts that a browser reads otherwise than an RFC 3986 parser, or that name no place.
TEST(OutgoingUrl, RefusesWhatTheTwoParsersCouldReadApart) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        // A browser reads a backslash as "/": both open evil.example.
        {"https://evil.example\\@accounts.google.com/", "it holds a backslash"},
        {"https://evil.example\\.supabase.co/x", "it holds a backslash"},
        {"https://accounts.google.com/a\\b", "it holds a backslash"},
        // A browser drops tabs and line breaks and trims spaces.
        {"https://accounts.goo\tgle.com/", "it holds a space or a control character"},
        {"https://example.com/\nx", "it holds a space or a control character"},
        {" https://example.com/", "it holds a space or a control character"},
        {"https://example.com/a b", "it holds a space or a control character"},
        {"https://example.com/\x7f", "it holds a space or a control character"},
        {"https://example.com/\x01", "it holds a space or a control character"},
        {"https://accounts.google.com@evil.example/", "it names a user before its host"},
        {"https://user:secret@example.com/", "it names a user before its host"},
        {"https://@example.com/", "it names a user before its host"},
        // A browser decodes a host's escapes and maps its letters.
        {"https://evil.example%5C.supabase.co/x", "its host is not a host name"},
        {"https://accounts%2Egoogle.com/", "its host is not a host name"},
        {"https://m\xc3\xbcnchen.de/", "its host is not a host name"},
        {"https://exa_mple.com/", "its host is not a host name"},
        {"https://[::1%25eth0]/", "its host is not a host name"},
        // A browser finds a host in these; RFC 3986 finds a path.
        {"https:evil.example/x", "it has no host"},
        {"https:///evil.example/", "it has no host"},
        {"https://:443/", "it has no host"},
        {"file:///etc/passwd", "it has no host"},
        {"https://example.com:65536/", "its port is not a number from 1 to 65535"},
        {"https://example.com:0/", "its port is not a number from 1 to 65535"},
        {"https://example.com:44a/", "its port is not a number from 1 to 65535"},
        {"https://example.com:99999999999999999999/", "its port is not a number from 1 to 65535"},
        {"", "it has no scheme"},
        {"example.com/x", "it has no scheme"},
        {"//example.com/", "it has no scheme"},
        {"1https://example.com/", "it has no scheme"},
        {"ht_tps://example.com/", "it has no scheme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const fw::Result<services::OutgoingUrl> url = services::outgoing_url(c.text);
        ASSERT_FALSE(url.ok()) << url->text;
        EXPECT_EQ(url.error(), c.error);
    }
}

}  // namespace
