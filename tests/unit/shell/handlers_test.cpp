// The handlers the framework calls, on the windowless runtime: what they do to windows and what
// they hand to the opener.
#include <gtest/gtest.h>

#include "lib/navigation.h"
#include "lib/popups.h"
#include "services/opener.h"
#include "support/fake_runtime.h"

namespace shell {
namespace {

using test_support::FakeRuntime;
using test_support::FakeWindow;

// Stands in for the desktop: records what it was asked to open and fails when told to.
class RecordingOpener : public services::Opener {
  public:
    // The list belongs to the fixture, so a test can still check it when no opener exists.
    explicit RecordingOpener(std::vector<std::string>& opened) : m_opened(opened) {}
    fw::Result<void> launch(const std::string& url) override {
        // Recorded before the failure check, so a launch that fails still shows up in the list.
        m_opened.push_back(url);
        if (fail) return fw::error("no handler");
        return fw::ok();
    }
    bool fail = false;

  private:
    std::vector<std::string>& m_opened;
};

const fw::Url APP_URL = *fw::Url::parse("https://app.velmora.com/");

class HandlerTest : public ::testing::Test {
  protected:
    void SetUp() override { start(WithOpener::Yes); }

    enum class WithOpener { Yes, No };
    // Can be called again within a test to replace the application from SetUp. m_runtime, m_owner
    // and m_app then all refer to the new one, but m_opened is not cleared.
    void start(WithOpener with_opener) {
        fw::Builder builder(test_support::fake_runtime(m_runtime));
        if (with_opener == WithOpener::Yes) {
            m_opener = std::make_shared<RecordingOpener>(m_opened);
        } else {
            m_opener.reset();
        }
        auto app = builder.build(fw::Context{});
        ASSERT_TRUE(app.ok()) << app.error();
        m_owner.emplace(std::move(app).value());
        m_app = m_owner->handle();
        // Its label is left at the default, "main", the name under which the handlers look for the
        // window they navigate.
        fw::WindowConfig main;
        main.url = fw::WindowUrl::external("https://app.velmora.com/");
        ASSERT_TRUE(fw::WindowBuilder::from_config(*m_app, main).build().ok());
    }

    // at() throws for an unknown label, so a missing window fails the test instead of being added
    // as an empty entry.
    FakeWindow& window(const std::string& label) { return m_runtime->windows.at(label); }
    // Keeps the order of creation and leaves out "main", so the result can be compared with a list
    // of expected labels.
    std::vector<std::string> popups() const {
        std::vector<std::string> labels;
        for (const std::string& label : m_runtime->created)
            if (label.starts_with("signin-")) labels.push_back(label);
        return labels;
    }

    FakeRuntime* m_runtime = nullptr;
    std::shared_ptr<RecordingOpener> m_opener;
    std::vector<std::string> m_opened;
    // Owns the application that m_app is a handle to. Both are optional because they are filled in
    // by start() and not by the constructor.
    std::optional<fw::App> m_owner;
    std::optional<fw::AppHandle> m_app;
};

TEST_F(HandlerTest, MainNavigationDecidesWithoutOpeningAnything) {
    using fw::NavigationDecision;
    struct Case {
        std::optional<fw::Url> app_url;
        std::string url;
        NavigationDecision decision;
    };
    // An empty app_url stands for local mode. The same kind of address fares differently in the
    // two modes: a foreign https page loads in the hosted window but is cancelled and opened
    // externally in local mode. Plain http on the application's own host is cancelled without
    // being handed out, as is text that does not parse.
    for (const Case& c : std::vector<Case>{
             {APP_URL, "https://example.com/a|b", NavigationDecision::Load},
             {APP_URL, "mailto:help@velmora.com?subject=Hi%20there",
              NavigationDecision::CancelAndOpenExternally},
             {APP_URL, "http://app.velmora.com/", NavigationDecision::Cancel},
             {APP_URL, "not a url", NavigationDecision::Cancel},
             {std::nullopt, "vara://localhost/index.html", NavigationDecision::Load},
             {std::nullopt, "https://example.com/x", NavigationDecision::CancelAndOpenExternally},
         })
        EXPECT_EQ(main_navigation_handler(*m_app, c.app_url)(c.url), c.decision) << c.url;
    // The backend hands what is to be opened externally to the window's external links.
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(HandlerTest, MainExternalLinksHandEveryUrlToTheOpener) {
    const fw::ExternalLinks hosted = main_external_links(m_opener, APP_URL);
    const fw::ExternalLinks local = main_external_links(m_opener, std::nullopt);
    // Fatal, because the callbacks are called directly below and an empty one must not be reached.
    ASSERT_TRUE(hosted.is_external && hosted.open && local.open);
    // Local mode has no test for foreign links, but it can still open what the navigation handler
    // sends out.
    EXPECT_FALSE(local.is_external);

    hosted.open("mailto:help@velmora.com?subject=Hi%20there");
    local.open("https://example.com/x");
    // The opener hands on a rebuilt URL, and none that a browser would read otherwise.
    hosted.open("https://example.com/a|b?c={d}");
    // A browser reads the backslash as a slash, which makes app.velmora.com the host. A parser
    // that does not would take example.com as the host and the part before the @ as user
    // information.
    hosted.open("https://app.velmora.com\\@example.com/");
    // Here example.com really is the host, and the familiar name in front is just user
    // information.
    hosted.open("https://app.velmora.com@example.com/");
    // Comparing the whole list shows that the last two addresses were refused, since neither
    // appears. In the third entry the bar and the braces have become %7C, %7B and %7D.
    EXPECT_EQ(m_opened, (std::vector<std::string>{"mailto:help@velmora.com?subject=Hi%20there",
                                                  "https://example.com/x",
                                                  "https://example.com/a%7Cb?c=%7Bd%7D"}));

    // A failing opener changes nothing.
    m_opener->fail = true;
    local.open("https://example.com/y");
    // The address is listed because the opener records before it fails; the error itself does not
    // come back through open.
    EXPECT_EQ(m_opened.back(), "https://example.com/y");
}

TEST_F(HandlerTest, WithoutAnOpenerServiceExternalUrlsAreDroppedQuietly) {
    // From here on m_opener is a null pointer, and that is what both handlers below receive.
    start(WithOpener::No);
    main_external_links(m_opener, APP_URL).open("mailto:a@b.c");
    EXPECT_FALSE(
        main_new_window_handler(*m_app, m_opener, APP_URL)("https://example.com/", {}).is_create());
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(HandlerTest, MainPermissionDependsOnTheCommittedPage) {
    const fw::PermissionHandler handler = main_permission_handler(*m_app, APP_URL);
    EXPECT_EQ(handler("https://app.velmora.com/call", fw::PermissionKind::Camera),
              fw::PermissionAnswer::Allow);
    // Default leaves the answer to someone else, unlike Deny. Being on the application's page does
    // not grant a kind such as geolocation.
    EXPECT_EQ(handler("https://app.velmora.com/call", fw::PermissionKind::Geolocation),
              fw::PermissionAnswer::Default);
    // whop.com is among the link script's own hosts, but that gives it no access to the camera.
    EXPECT_EQ(handler("https://whop.com/checkout", fw::PermissionKind::Camera),
              fw::PermissionAnswer::Deny);
    // Nothing committed yet, or an address that does not parse: denied.
    EXPECT_EQ(handler("", fw::PermissionKind::Microphone), fw::PermissionAnswer::Deny);
    // Has a scheme but no host, so no page can be matched.
    EXPECT_EQ(handler("https://", fw::PermissionKind::Microphone), fw::PermissionAnswer::Deny);
}

TEST_F(HandlerTest, NewWindowRequestsLoadOwnUrlsInTheMainWindowAndOpenForeignOnes) {
    const fw::NewWindowHandler handler = main_new_window_handler(*m_app, m_opener, APP_URL);
    // Holds characters that a rebuilt URL would encode, to show that the main window receives the
    // address exactly as requested.
    const std::string own = "https://app.velmora.com/settings?x={1}|2#tab";
    // All five requests are denied, but with different effects: the own address navigates the main
    // window, the foreign https and mailto addresses go to the opener, and the last two are
    // dropped. A bare about:blank would build a popup, so the fragment alone makes the difference
    // in the last one.
    EXPECT_FALSE(handler(own, {}).is_create());
    EXPECT_FALSE(handler("https://example.com/p?q=1", {}).is_create());
    EXPECT_FALSE(handler("mailto:help@velmora.com", {}).is_create());
    EXPECT_FALSE(handler("http://app.velmora.com/", {}).is_create());
    EXPECT_FALSE(handler("about:blank#x", {}).is_create());

    EXPECT_EQ(window("main").navigations, std::vector<std::string>{own});
    EXPECT_EQ(m_opened,
              (std::vector<std::string>{"https://example.com/p?q=1", "mailto:help@velmora.com"}));
    EXPECT_TRUE(popups().empty());

    // Without a main window an own URL goes nowhere, and the request is still denied.
    m_runtime->destroy("main");
    EXPECT_FALSE(handler("https://velmora.com/", {}).is_create());
    EXPECT_TRUE(popups().empty());
}

TEST_F(HandlerTest, SignInRequestsBuildAPopupWithItsFixedAttributes) {
    const fw::NewWindowHandler handler = main_new_window_handler(*m_app, m_opener, APP_URL);
    // The counter is shared by the whole process and other tests also advance it, so labels are
    // worked out from its present value and not from a fixed number.
    const std::uint64_t first = popup_counter.load();

    const fw::NewWindowResponse response =
        handler("https://accounts.google.com/o/oauth2/auth?s={a|b}", {});
    ASSERT_TRUE(response.is_create());
    const std::string label = popup_label(first);
    EXPECT_EQ(response.label(), label);

    const fw::WindowDescription& description = window(label).description;
    // The requested Google address is not copied into the config; the popup is described as a
    // blank page.
    EXPECT_EQ(description.config.url, fw::WindowUrl::external("about:blank"));
    EXPECT_EQ(description.config.title, "Sign in");
    EXPECT_EQ(description.config.width, 520);
    EXPECT_EQ(description.config.height, 680);
    // The features of the request are kept with the description but do not set the size, so 520 by
    // 680 stands.
    EXPECT_FALSE(description.size_from_features);
    EXPECT_TRUE(description.features.has_value());
    EXPECT_FALSE(description.config.x.has_value());
    ASSERT_EQ(description.scripts.size(), 1u);
    EXPECT_EQ(description.scripts[0].source, POPUP_SCRIPT);
    EXPECT_EQ(description.scripts[0].frames, fw::ScriptFrames::TopOnly);
    EXPECT_TRUE(description.on_navigation && description.on_new_window &&
                description.on_permission);
    // A popup cannot open further windows, and it is refused the camera even on the application's
    // own page, where the main window would allow it.
    EXPECT_FALSE(description.on_new_window("https://example.com/", {}).is_create());
    EXPECT_EQ(description.on_permission("https://app.velmora.com/", fw::PermissionKind::Camera),
              fw::PermissionAnswer::Deny);

    // The next popup takes the next number, also after one failed to build.
    ASSERT_TRUE(handler("about:blank", {}).is_create());
    // Makes one creation fail, the one for Apple. That attempt still uses up first + 2, so the
    // YouTube popup becomes first + 3 and the labels below have a gap.
    m_runtime->fail_next_create = "no web view";
    EXPECT_FALSE(handler("https://appleid.apple.com/auth", {}).is_create());
    ASSERT_TRUE(handler("https://accounts.youtube.com/", {}).is_create());
    EXPECT_EQ(popups(),
              (std::vector<std::string>{label, popup_label(first + 1), popup_label(first + 3)}));
    EXPECT_TRUE(window("main").navigations.empty());
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(HandlerTest, PopupClosesOnTheSentinelAndHandsAnAppPageToTheMainWindow) {
    ASSERT_TRUE(main_new_window_handler(*m_app, m_opener, APP_URL)("about:blank", {}).is_create());
    const std::string label = popups().back();
    // A copy of the handler, called directly in place of the web view.
    const fw::NavigationHandler navigate = window(label).description.on_navigation;

    using fw::NavigationDecision;
    EXPECT_EQ(navigate("about:blank"), NavigationDecision::Load);
    EXPECT_EQ(navigate("https://accounts.google.com/signin"), NavigationDecision::Load);
    // A refused address leaves the popup open; the close_requested check below covers this one and
    // the plain http address after it.
    EXPECT_EQ(navigate("https://example.com/"), NavigationDecision::Cancel);
    EXPECT_EQ(navigate("http://app.velmora.com/after"), NavigationDecision::Cancel);
    EXPECT_FALSE(window(label).close_requested);

    // The extra path shows that the sentinel is recognised without matching one exact address.
    EXPECT_EQ(navigate("http://vara-close-popup.invalid/x"), NavigationDecision::Cancel);
    EXPECT_TRUE(window(label).close_requested);
    EXPECT_TRUE(window("main").navigations.empty());

    // Carries the default port, characters that are not encoded and a fragment. All of it must
    // reach the main window unchanged, so that the page there sees the same code and token.
    const std::string signed_in = "https://app.velmora.com:443/cb?code=a|b&s={1}#access_token=t";
    // The sentinel step has already set this flag. Without the reset the check below would pass
    // even if nothing asked for a close.
    window(label).close_requested = false;
    EXPECT_EQ(navigate(signed_in), NavigationDecision::Cancel);
    EXPECT_TRUE(window(label).close_requested);
    EXPECT_EQ(window("main").navigations, std::vector<std::string>{signed_in});
    EXPECT_TRUE(m_opened.empty());
}

// close_popup_task returns a callable, and the trailing parentheses run it at once. Its two steps,
// closing the popup and navigating "main", must not depend on each other, so each is tried with
// the other's window missing.
TEST_F(HandlerTest, ClosePopupTaskToleratesMissingWindows) {
    // The popup is gone: the main window is still navigated.
    close_popup_task(*m_app, "signin-999", "https://app.velmora.com/a")();
    EXPECT_EQ(window("main").navigations, std::vector<std::string>{"https://app.velmora.com/a"});

    // The main window is gone: the popup is still closed.
    ASSERT_TRUE(main_new_window_handler(*m_app, m_opener, APP_URL)("about:blank", {}).is_create());
    const std::string label = popups().back();
    m_runtime->destroy("main");
    close_popup_task(*m_app, label, "https://app.velmora.com/b")();
    EXPECT_TRUE(window(label).close_requested);
}

}  // namespace
}  // namespace shell
