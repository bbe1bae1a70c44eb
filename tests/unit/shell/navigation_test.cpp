/*
 * Pins down how the shell sorts URLs: which count as its own, which may load in the main window,
 * which open a popup or go to the browser, and which pages get permissions. Most tests walk a
 * table whose rows give a URL and the expected answer, with url() turning the text into a parsed
 * URL. APP stands for hosted mode and LOCAL, an empty optional, for a shell without an app URL.
 * The tests share only these constants, so they may run in whatever order. Rows with look-alike
 * hosts, upper case, ports and user information mark the edges of each rule and should survive
 * changes to the tables.
 */
#include "lib/navigation.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

// A text that does not parse marks the test as failed but still yields a URL, so the remaining
// rows run. value_or evaluates its argument even when it is not needed, so the placeholder has to
// parse as well.
fw::Url url(const char* text) {
    std::optional<fw::Url> parsed = fw::Url::parse(text);
    if (!parsed) ADD_FAILURE() << "does not parse: " << text;
    return parsed.value_or(*fw::Url::parse("about:invalid-test-url"));
}

const std::optional<fw::Url> APP = url("https://app.velmora.com/");
const std::optional<fw::Url> LOCAL = std::nullopt;

// Replaces the leading "app" label by nothing and by "www", in that order; the comparison depends
// on the order.
TEST(SiblingHosts, ComeFromAnAppHostThatStartsWithApp) {
    using Hosts = std::vector<std::string>;
    EXPECT_EQ(sibling_hosts(APP), (Hosts{"velmora.com", "www.velmora.com"}));
    // Case, port and path of the app URL leave no trace in the result.
    EXPECT_EQ(sibling_hosts(url("https://APP.Velmora.com:8443/x")),
              (Hosts{"velmora.com", "www.velmora.com"}));
    // Only the first label is dropped, however many follow: app.shop.example.co.uk gives
    // shop.example.co.uk, not example.co.uk.
    EXPECT_EQ(sibling_hosts(url("https://app.shop.example.co.uk/")),
              (Hosts{"shop.example.co.uk", "www.shop.example.co.uk"}));
    // Dropping the label must leave a real domain, so a remainder of "localhost" or of nothing
    // gives no siblings. "apps" and "myapp" show that the whole first label must be "app", not
    // just its beginning or end.
    for (const char* none : {"https://app.localhost/", "https://app./", "https://velmora.com/",
                             "https://www.velmora.com/", "https://apps.velmora.com/",
                             "https://myapp.velmora.com/", "about:blank", "vara://localhost/"}) {
        SCOPED_TRACE(none);
        EXPECT_TRUE(sibling_hosts(url(none)).empty());
    }
    EXPECT_TRUE(sibling_hosts(LOCAL).empty());
}

// Takes a bare host, not a URL, and compares it as written, so the upper-case name is refused. One
// domain counts with all its subdomains, matched by a suffix that includes the dot: "api.whop.com"
// passes and "evilwhop.com" does not. The two Stripe hosts are matched exactly, so other hosts of
// that domain are refused.
TEST(PaymentHosts, AreTheListAndWhopSubdomains) {
    for (const char* host : {"whop.com", "checkout.stripe.com", "hooks.stripe.com", "api.whop.com",
                             ".whop.com", "a.b.whop.com"})
        EXPECT_TRUE(is_payment_host(host)) << host;
    for (const char* host :
         {"", "stripe.com", "www.stripe.com", "evilwhop.com", "whop.com.evil.com", "whop.co",
          "WHOP.COM", "checkout.stripe.com.evil.com", "dashboard.stripe.com"})
        EXPECT_FALSE(is_payment_host(host)) << host;
}

TEST(AppHostUrl, IsHttpsOnExactlyTheAppHost) {
    struct Case {
        const char* url;
        bool expected;
    };
    // Scheme and host decide; port, path, query, fragment and user information do not. Text before
    // an "@" is user information, so the app's name there does not make the host the app's. A blob
    // URL has its own scheme, even with an app address inside.
    const Case cases[] = {
        {"https://app.velmora.com/", true},
        {"https://app.velmora.com:8443/deep/path?q=1#f", true},
        {"https://APP.VELMORA.COM/Upper", true},
        {"HTTPS://app.velmora.com/", true},
        {"https://user:pw@app.velmora.com/", true},
        {"http://app.velmora.com/", false},
        {"wss://app.velmora.com/", false},
        {"https://velmora.com/", false},
        {"https://app.velmora.com.evil.com/", false},
        {"https://evil.com/app.velmora.com", false},
        {"https://app.velmora.com@evil.com/", false},
        {"https://xapp.velmora.com/", false},
        {"blob:https://app.velmora.com/1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_app_host_url(url(c.url), APP), c.expected);
    }
    EXPECT_FALSE(is_app_host_url(url("https://app.velmora.com/"), LOCAL));
    // An app URL can parse and still have no host, and then nothing matches it.
    EXPECT_FALSE(is_app_host_url(url("https://app.velmora.com/"), url("https:/no-host")));
}

// One URL with both expected answers: hosted is the one given APP, local the one given LOCAL.
struct OwnCase {
    const char* url;
    bool hosted;
    bool local;
};

TEST(OwnUrl, FollowsTheSchemeAndHostTable) {
    // In hosted mode the own pages are https pages on known hosts plus about, data and blob; in
    // local mode the network hosts drop out and the bundled vara and asset schemes come in. A blob
    // counts as own in both, even when the address inside it is foreign. Supabase needs a
    // non-empty label before its domain, so the bare domain and the one with only a leading dot
    // are refused.
    const OwnCase cases[] = {
        // The application's hosts.
        {"https://app.velmora.com/dashboard", true, false},
        {"https://App.Velmora.com:444/", true, false},
        {"https://velmora.com/quiz", true, false},
        {"https://www.velmora.com/", true, false},
        {"https://shop.velmora.com/", false, false},
        // Sign-in, Supabase and payment pages.
        {"https://accounts.google.com/o/oauth2/auth?state=a|b^{c}", true, false},
        {"https://accounts.youtube.com/accounts/SetSID", true, false},
        {"https://appleid.apple.com/auth/authorize", true, false},
        {"https://abcd1234.supabase.co/auth/v1/authorize", true, false},
        {"https://ABCD.Supabase.CO/", true, false},
        {"https://supabase.co/", false, false},
        {"https://.supabase.co/", false, false},
        {"https://evilsupabase.co/", false, false},
        {"https://supabase.co.evil.com/", false, false},
        {"https://x.supabase.com/", false, false},
        {"https://whop.com/checkout/plan_1", true, false},
        {"https://api.whop.com/", true, false},
        {"https://whop.com.evil.com/", false, false},
        {"https://evilwhop.com/", false, false},
        {"https://checkout.stripe.com/c/pay/cs_1#fid", true, false},
        {"https://hooks.stripe.com/3d_secure", true, false},
        {"https://stripe.com/", false, false},
        {"https://www.google.com/", false, false},
        {"https://accounts.google.com.evil.com/", false, false},
        // User information never counts as the host.
        {"https://app.velmora.com@evil.com/", false, false},
        {"https://evil.com@app.velmora.com/", true, false},
        // Foreign and non-https.
        {"https://example.com/", false, false},
        {"http://app.velmora.com/", false, false},
        {"http://velmora.com/", false, false},
        {"mailto:help@velmora.com", false, false},
        {"tel:+15550100", false, false},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"https:no-host", false, false},
        // Pages without a network host.
        {"about:blank", true, true},
        {"about:srcdoc", true, true},
        {"data:text/html,<p>x</p>", true, true},
        {"blob:https://example.com/0f8e", true, true},
        {"vara://localhost/index.html", false, true},
        {"VARA://localhost/", false, true},
        {"asset://localhost/x.png", false, true},
    };
    for (const OwnCase& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_own_url(url(c.url), APP), c.hosted);
        EXPECT_EQ(is_own_url(url(c.url), LOCAL), c.local);
    }
}

// Without a host in the app URL, even the fixed sign-in hosts stop being own pages.
TEST(OwnUrl, NeedsAnAppUrlWithAHost) {
    EXPECT_FALSE(is_own_url(url("https://accounts.google.com/"), url("https:/nohost")));
    // Without sibling hosts the website is foreign, the rest of the table still holds.
    const std::optional<fw::Url> bare = url("https://velmora.com/");
    // The app host itself stays own although it does not begin with "app"; only the siblings
    // derived from that label are lost, which is why the www host is refused next.
    EXPECT_TRUE(is_own_url(url("https://velmora.com/x"), bare));
    EXPECT_FALSE(is_own_url(url("https://www.velmora.com/"), bare));
    EXPECT_TRUE(is_own_url(url("https://whop.com/"), bare));
}

TEST(MainNavigation, FollowsTheModeTable) {
    using enum MainNavigation;
    struct Case {
        const char* url;
        MainNavigation hosted;
        MainNavigation local;
    };
    // In hosted mode the main window may load https from foreign hosts too, since a sign-in or
    // payment may lead through them; in local mode the same pages go to the browser. Plain http is
    // cancelled in both, the app's own host included, and is not handed on. The bundled schemes
    // load only in local mode.
    const Case cases[] = {
        {"https://app.velmora.com/", Load, CancelAndOpenExternally},
        {"https://example.com/anything?x=1|2", Load, CancelAndOpenExternally},
        {"https://accounts.google.com/", Load, CancelAndOpenExternally},
        {"mailto:help@velmora.com?subject=Hi%20there", CancelAndOpenExternally,
         CancelAndOpenExternally},
        {"MAILTO:help@velmora.com", CancelAndOpenExternally, CancelAndOpenExternally},
        {"about:blank", Load, Load},
        {"blob:https://app.velmora.com/1", Load, Load},
        {"data:text/html,hi", Load, Load},
        {"vara://localhost/index.html", Cancel, Load},
        {"asset://localhost/a.png", Cancel, Load},
        {"http://app.velmora.com/", Cancel, Cancel},
        {"http://example.com/", Cancel, Cancel},
        {"tel:+15550100", Cancel, Cancel},
        {"file:///etc/passwd", Cancel, Cancel},
        {"javascript:void(0)", Cancel, Cancel},
        {"ftp://example.com/", Cancel, Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(decide_main_navigation(url(c.url), APP), c.hosted);
        EXPECT_EQ(decide_main_navigation(url(c.url), LOCAL), c.local);
    }
    // Passes the empty optional straight on, because url() would record a failure for text that
    // does not parse.
    EXPECT_EQ(decide_main_navigation(fw::Url::parse("not a url"), APP), Cancel);
    EXPECT_EQ(decide_main_navigation(fw::Url::parse("not a url"), LOCAL), Cancel);
}

// The whole scheme is compared without regard to case: "httpss" begins with https and is still
// refused.
TEST(ExternalScheme, IsHttpsOrMailto) {
    for (const char* yes : {"https://example.com/", "HTTPS://x.y/", "mailto:a@b.c", "Mailto:a@b.c"})
        EXPECT_TRUE(is_external_scheme(url(yes))) << yes;
    for (const char* no : {"http://example.com/", "tel:1", "about:blank", "data:,x",
                           "vara://localhost/", "file:///x", "httpss://x/"})
        EXPECT_FALSE(is_external_scheme(url(no))) << no;
}

// There are three outcomes. On the app host the granted kinds are allowed and the rest fall to the
// engine's default; on other pages both groups are denied outright, so the engine is not left to
// ask there.
TEST(MainPermission, GrantsCaptureAndClipboardOnTheAppHostOnly) {
    using fw::PermissionKind;
    using enum fw::PermissionAnswer;
    const PermissionKind granted[] = {PermissionKind::Microphone, PermissionKind::Camera,
                                      PermissionKind::ClipboardRead};
    // Kinds the shell does not decide itself. A new kind belongs in this list or in the one above,
    // or neither loop covers it.
    const PermissionKind left_to_engine[] = {
        PermissionKind::Geolocation,       PermissionKind::Notifications,
        PermissionKind::Sensors,           PermissionKind::MidiSysex,
        PermissionKind::LocalFonts,        PermissionKind::WindowManagement,
        PermissionKind::MultipleDownloads, PermissionKind::FileReadWrite,
        PermissionKind::Autoplay,          PermissionKind::Other};
    const fw::Url app = *APP;

    for (const char* page : {"https://app.velmora.com/call", "https://app.velmora.com:8443/"}) {
        SCOPED_TRACE(page);
        for (PermissionKind kind : granted)
            EXPECT_EQ(decide_main_permission(url(page), app, kind), Allow);
        for (PermissionKind kind : left_to_engine)
            EXPECT_EQ(decide_main_permission(url(page), app, kind), Default);
    }
    // Payment pages and the sibling website count as own pages for navigation but get no
    // permission, so being an own URL is not enough here. The same host over plain http is denied
    // too.
    for (const char* page :
         {"https://whop.com/checkout", "https://velmora.com/", "http://app.velmora.com/",
          "https://example.com/", "about:blank", "https://app.velmora.com.evil.com/"}) {
        SCOPED_TRACE(page);
        for (PermissionKind kind : granted)
            EXPECT_EQ(decide_main_permission(url(page), app, kind), Deny);
        for (PermissionKind kind : left_to_engine)
            EXPECT_EQ(decide_main_permission(url(page), app, kind), Deny);
    }
    // A request without a known page is treated like one from a foreign page.
    EXPECT_EQ(decide_main_permission(std::nullopt, app, PermissionKind::Camera), Deny);
}

TEST(MainNewWindow, FirstMatchingRowWins) {
    using enum MainNewWindow;
    struct Case {
        const char* url;
        MainNewWindow expected;
    };
    // The order of the rules shows where a URL fits several: the sign-in hosts are own pages too,
    // yet open a popup instead of loading in the main window. about:blank must match to the
    // letter, so a query, a fragment or upper case denies it. data and blob pages are own pages
    // for navigation, but as new windows they are denied.
    const Case cases[] = {
        {"about:blank", OpenSignInPopup},
        {"about:blank?x=1", Deny},
        {"about:blank#top", Deny},
        {"about:srcdoc", Deny},
        {"ABOUT:blank", Deny},
        {"https://accounts.google.com/o/oauth2/v2/auth?client_id=1&state={\"a\":[1]}|x",
         OpenSignInPopup},
        {"https://Accounts.Google.com:443/signin", OpenSignInPopup},
        {"https://appleid.apple.com/auth/authorize?x=`y`", OpenSignInPopup},
        {"https://accounts.youtube.com/", OpenSignInPopup},
        {"http://accounts.google.com/", Deny},
        {"https://app.velmora.com/settings?tab=billing#plan", LoadInMain},
        {"https://app.velmora.com:8443/", LoadInMain},
        {"https://velmora.com/", LoadInMain},
        {"https://www.velmora.com/", LoadInMain},
        {"https://whop.com/checkout", LoadInMain},
        {"https://sub.whop.com/", LoadInMain},
        {"https://checkout.stripe.com/c/pay", LoadInMain},
        {"https://proj.supabase.co/auth/v1/callback", LoadInMain},
        {"https://supabase.co/", OpenExternally},
        {"https://evilsupabase.co/", OpenExternally},
        {"https://supabase.co.evil.com/", OpenExternally},
        {"https://whop.com.evil.com/", OpenExternally},
        {"https://example.com/page?a=b", OpenExternally},
        {"https://app.velmora.com@example.com/", OpenExternally},
        {"mailto:help@velmora.com", OpenExternally},
        {"http://app.velmora.com/", Deny},
        {"http://example.com/", Deny},
        {"data:text/html,x", Deny},
        {"blob:https://app.velmora.com/1", Deny},
        {"tel:+15550100", Deny},
        {"vara://localhost/index.html", Deny},
        {"javascript:alert(1)", Deny},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(decide_main_new_window(url(c.url), *APP), c.expected);
    }
    // No URL means no window.
    EXPECT_EQ(decide_main_new_window(std::nullopt, *APP), Deny);
}

// Narrower than the new-window table: of what goes out of the shell there, only https counts. A
// mailto link leaves the shell as well but answers false, and so do pages the shell keeps for
// itself or opens in a popup.
TEST(ForeignLink, IsAnHttpsLinkTheShellSendsToTheBrowser) {
    struct Case {
        const char* url;
        bool expected;
    };
    const Case cases[] = {
        {"https://example.com/page?a=b", true},
        {"https://supabase.co.evil.com/", true},
        {"https://app.velmora.com@example.com/", true},
        {"https://app.velmora.com/settings", false},
        {"https://www.velmora.com/", false},
        {"https://sub.whop.com/", false},
        {"https://proj.supabase.co/", false},
        {"https://accounts.google.com/signin", false},  // a sign-in popup, not the browser
        {"mailto:help@velmora.com", false},             // the mail client, not the browser
        {"http://example.com/", false},
        {"about:blank", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_foreign_link(fw::Url::parse(c.url), *APP), c.expected) << c.url;
    EXPECT_FALSE(is_foreign_link(std::nullopt, *APP));
}

}  // namespace
}  // namespace shell
