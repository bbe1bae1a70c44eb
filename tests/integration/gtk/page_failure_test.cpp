/*
 * Covers what happens when a page cannot be shown: which load errors bring up the failure page,
 * how long to wait between retries, how a crash is answered, and what the page's HTML contains.
 * The decisions are pure functions of their arguments, with the clock passed in as a time point,
 * so no test waits. The icon goes through Branding, which turns a pixbuf into the data URL that
 * the page puts in its image tag.
 */
#include "gtk/page/page_failure.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "gtk/page/page_recovery.h"

namespace fw::gtk {
namespace {

TEST(GtkFailurePage, ShownForConnectionFailuresOnly) {
    struct Case {
        GQuark domain;
        int code;
        bool expected;
    };
    // The domain and the code decide together: numeric codes are unique only within their GQuark
    // domain, so a code alone would mix up unrelated errors.
    const Case cases[] = {
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, true},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, true},
        {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, true},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, true},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, true},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, true},
        // The user or the page stopped the load, the policy refused it, or it became a download.
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, false},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, false},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, false},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, false},
        {WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shows_failure_page(c.domain, c.code), c.expected)
            << g_quark_to_string(c.domain) << " " << c.code;
}

TEST(GtkFailurePage, RetriesDoubleFromTwoSecondsUpToAMinute) {
    // The delay is 2 seconds doubled for each failure after the first: 5 failures give 32, and 6
    // would give 64 but are capped at 60. Zero failures count like one. The row with 1000 makes
    // sure the doubling does not overflow before the cap applies.
    const std::pair<unsigned, int> cases[] = {{0, 2},  {1, 2},  {2, 4},  {3, 8},    {4, 16},
                                              {5, 32}, {6, 60}, {7, 60}, {1000, 60}};
    for (const auto& [failures, seconds] : cases)
        EXPECT_EQ(retry_delay(failures).count(), seconds) << failures;
}

TEST(GtkFailurePage, ASecondCrashWithinAMinuteShowsThePage) {
    using namespace std::chrono_literals;
    const auto now = std::chrono::steady_clock::now();
    // Without an earlier crash there is nothing to compare with, so the page is simply reloaded.
    EXPECT_EQ(answer_crash(std::nullopt, now), CrashAnswer::Reload);
    EXPECT_EQ(answer_crash(now - 59s, now), CrashAnswer::ShowPage);
    // Two crashes at the same instant are zero seconds apart and count as within the minute.
    EXPECT_EQ(answer_crash(now, now), CrashAnswer::ShowPage);
    // The limit is exclusive: 59 seconds shows the page, exactly 60 reloads again.
    EXPECT_EQ(answer_crash(now - 60s, now), CrashAnswer::Reload);
    EXPECT_EQ(answer_crash(now - 1h, now), CrashAnswer::Reload);
}

TEST(GtkFailurePage, NamesTheProductAndOffersTheRightButton) {
    const std::string unreachable =
        render_failure_page({"Velmora", "data:image/png;base64,AAAA", FailureKind::Unreachable});
    EXPECT_NE(unreachable.find("<h1>Velmora</h1>"), std::string::npos);
    EXPECT_NE(unreachable.find("<img src=\"data:image/png;base64,AAAA\""), std::string::npos);
    EXPECT_NE(unreachable.find(">Try again</button>"), std::string::npos);
    EXPECT_NE(unreachable.find("onclick=\"location.reload()\""), std::string::npos);

    const std::string crashed = render_failure_page({"Velmora", "", FailureKind::Crashed});
    EXPECT_NE(crashed.find(">Reload</button>"), std::string::npos);
    // An empty icon URL leaves the image tag out altogether, so the page has no broken image.
    EXPECT_EQ(crashed.find("<img"), std::string::npos);

    // A TLS failure offers another attempt, never a way past the certificate.
    const std::string insecure = render_failure_page({"Velmora", "", FailureKind::Insecure});
    EXPECT_NE(insecure.find(">Try again</button>"), std::string::npos);
    EXPECT_EQ(insecure.find("<a "), std::string::npos);

    // Both the name and the icon URL contain markup characters. In the heading they must come out
    // as entities, and in the src attribute the quotes must be escaped, or the value would end
    // early and the rest would become an attribute of its own.
    const std::string hostile =
        render_failure_page({"A&B <script>", "x\" onerror=\"alert(1)", FailureKind::Unreachable});
    EXPECT_EQ(hostile.find("<script>"), std::string::npos);
    EXPECT_NE(hostile.find("<h1>A&amp;B &lt;script&gt;</h1>"), std::string::npos);
    EXPECT_NE(hostile.find("src=\"x&quot; onerror=&quot;alert(1)\""), std::string::npos);
}

TEST(GtkFailurePage, BrandingEncodesTheIconOnceForAllItsCopies) {
    // A size of 3 by 2 has different sides, so a mix-up of width and height would show. The pixbuf
    // has an alpha channel with 8 bits per sample.
    const auto icon =
        GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2));
    // The fill colour is read as 0xRRGGBBAA: red 0x33, green 0x66, blue 0x99, fully opaque.
    gdk_pixbuf_fill(icon.get(), 0x336699ff);
    const Branding branding("Velmora", icon.get());
    const Branding copy = branding;
    EXPECT_EQ(copy.product_name(), "Velmora");
    const std::string& url = copy.icon_url();
    // Comparing addresses, not text, shows that the copy and the original share one string, so the
    // PNG was not encoded a second time.
    EXPECT_EQ(&branding.icon_url(), &url);

    const std::string prefix = "data:image/png;base64,";
    ASSERT_TRUE(url.starts_with(prefix)) << url;
    gsize size = 0;
    // The decoded buffer is newly allocated; g_autofree releases it when the test ends, also when
    // an ASSERT leaves early.
    g_autofree guchar* png = g_base64_decode(url.c_str() + prefix.size(), &size);
    auto loader =
        GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader.get(), png, size, nullptr));
    // The loader must be closed before the pixbuf is used: closing tells it that no more data
    // comes and reports a truncated image.
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader.get(), nullptr));
    // The loader owns this pixbuf, so it is not unreferenced here and is valid only while the
    // loader lives.
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(decoded), 3);
    EXPECT_EQ(gdk_pixbuf_get_height(decoded), 2);
    // The first four bytes are the top left pixel in the order red, green, blue, alpha.
    const guchar* pixel = gdk_pixbuf_read_pixels(decoded);
    EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}),
              (std::vector<int>{0x33, 0x66, 0x99, 0xff}));

    // Without a pixbuf the URL is empty, which is the value that makes the failure page omit its
    // image.
    EXPECT_EQ(Branding("Velmora", nullptr).icon_url(), "");
}

}  // namespace
}  // namespace fw::gtk
