// The bar over a page that is not the app's, end to end: a script of the app sends the main window
// to another site, the bar names it, and its two buttons do what they say. Sign-in pages are the
// app's own and get no bar. The bar is read and clicked as a screen reader and a user would,
// through the sandbox's accessibility bus.
#include "common.h"
#include "harness/accessibility.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

const std::string BAR_TEXT = "example.com is not part of Velmora";

class ForeignPageTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        auto bus = e2e::AccessibilityBus::start(*m_sandbox);
        E2E_ASSERT_OK(bus);
        m_bus.emplace(std::move(*bus));
    }

    // Clicks the bar's button `text` where the screen shows it.
    void click_button(e2e::App& app, const e2e::Window& window, const std::string& text) {
        auto tree = m_bus->wait_for(app.pid(), "push button", text);
        E2E_ASSERT_OK(tree);
        const auto buttons = e2e::find_accessible(*tree, "push button", text);
        ASSERT_EQ(buttons.size(), 1u) << text;
        auto place = window.geometry();
        E2E_ASSERT_OK(place);
        const e2e::Geometry& button = buttons.front().extents;
        E2E_ASSERT_OK(window.activate());
        E2E_ASSERT_OK(window.click(button.x - place->x + button.width / 2,
                                   button.y - place->y + button.height / 2));
    }

    fw::Result<void> wait_until_no_bar(pid_t pid) {
        auto tree = m_bus->wait_for(pid, "no bar", [](const std::vector<e2e::Accessible>& tree) {
            for (const e2e::Accessible& a : e2e::find_accessible(tree, "label", BAR_TEXT))
                if (a.showing) return false;
            return true;
        });
        if (!tree) return fw::error(tree.error());
        return fw::ok();
    }

    std::optional<e2e::AccessibilityBus> m_bus;
};

TEST_F(ForeignPageTest, AScriptNavigationToAnotherSiteShowsTheBarAndItsButtonsLeadBack) {
    serve_fixture("app.velmora.com", "/", "leaving.html");
    serve_fixture("example.com", "/desktop/elsewhere", "elsewhere.html");
    e2e::App& app = start(m_bus->env());
    auto window = app.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(window);

    // The first visit goes off to example.com: the bar names it.
    wait_for_report("foreign=1");
    E2E_ASSERT_OK(m_bus->wait_for(app.pid(), "label", BAR_TEXT));
    fs::create_directories(SCREENSHOTS);
    E2E_EXPECT_OK(window->screenshot(fs::path(SCREENSHOTS) / "foreign-page-bar.png"));

    // "Back to Velmora" loads the app URL; nothing goes to the browser.
    click_button(app, *window, "Back to Velmora");
    wait_for_report("visit=2");
    EXPECT_TRUE(m_sandbox->recorded().empty());

    // The second visit goes off again; "Open in Browser" hands the page to the browser and brings
    // the window back to the app's page it came from.
    wait_for_report("foreign=2");
    E2E_ASSERT_OK(m_bus->wait_for(app.pid(), "label", BAR_TEXT));
    click_button(app, *window, "Open in Browser");
    E2E_EXPECT_OK(m_sandbox->wait_for_recorded("https://example.com/desktop/elsewhere?2"));
    EXPECT_TRUE(e2e::wait_until([&] { return reported("shown").size() == 3; }, 60s));
    const std::vector<std::string> shown = reported("shown");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[2] == "2-cached" || shown[2] == "3") << shown[2];
    E2E_EXPECT_OK(wait_until_no_bar(app.pid()));
    EXPECT_EQ(m_sandbox->recorded(),
              std::vector<std::string>{"https://example.com/desktop/elsewhere?2"});
    E2E_ASSERT_OK(app.close_to_normal_exit(*window));
}

TEST_F(ForeignPageTest, ASignInPageReachedByScriptShowsNoBar) {
    serve_fixture("app.velmora.com", "/", "to-sign-in.html");
    serve_fixture("accounts.google.com", "/desktop/sign-in", "sign-in.html");
    e2e::App& app = start(m_bus->env());
    auto window = app.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(window);
    wait_for_report("signin=loaded");
    // The page is shown, and no bar over it.
    auto tree = m_bus->wait_for(app.pid(), "document web", "Sign in");
    E2E_ASSERT_OK(tree);
    for (const e2e::Accessible& a : *tree)
        EXPECT_EQ((a.name + a.text).find("is not part of"), std::string::npos)
            << a.role << ": " << a.text;
    E2E_ASSERT_OK(app.close_to_normal_exit(*window));
}

}  // namespace
}  // namespace desktop
