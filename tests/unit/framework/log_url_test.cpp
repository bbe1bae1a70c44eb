#include "framework/log_url.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlForLog, KeepsSchemeHostAndPathOnly) {
    const struct {
        const char* url;
        const char* logged;
    } cases[] = {
        {"https://app.velmora.com/auth/callback?code=4/0AX4XfWh&state=s#access_token=t",
         "https://app.velmora.com/auth/callback"},
        {"https://user:secret@app.velmora.com:8443/p/q?x=1", "https://app.velmora.com:8443/p/q"},
        {"https://a%40b:p%3Aw@example.com", "https://example.com"},
        {"https://example.com?token=1", "https://example.com"},
        {"https://example.com#secret@host", "https://example.com"},
        {"https://user:pw@example.com\\path?x", "https://example.com\\path"},
        {"https://bucket.s3.amazonaws.com/a.deb?X-Amz-Signature=abc&X-Amz-Credential=k",
         "https://bucket.s3.amazonaws.com/a.deb"},
        {"https://[::1]:8080/x?y", "https://[::1]:8080/x"},
        {"about:blank", "about:blank"},
        {"mailto:someone@example.com?subject=s", "mailto:someone@example.com"},
        {"vara://localhost/index.html?x", "vara://localhost/index.html"},
        {"not a url?secret", "not a url"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fw::url_for_log(c.url), c.logged) << c.url;
}

}  // namespace
