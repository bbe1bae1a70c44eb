// The keys every window offers on its page, pressed as a user does: back and forward (keys and
// mouse side buttons), zoom remembered per host across runs, find, print with the system dialog;
// script dialogs titled with the product name, and the context menu's "Open in Browser".
#include <filesystem>
#include <functional>

#include "common.h"

namespace page {
namespace {

using ContextMenuTest = PageTest;

// The width the page reported last with `query` among its parameters.
int last_width(const e2e::Sandbox& sandbox, const std::string& query) {
    // Stays -1 while no report matches, so a caller polling for a real width keeps waiting.
    int width = -1;
    for (const e2e::Request& r : sandbox.requests()) {
        // The added ampersands make `query` match whole parameters only: "page=step2" is not found
        // in "&page=step22&". A query of two parameters needs them adjacent and in the same order
        // as in the request.
        const std::string q = "&" + r.target.substr(r.target.find('?') + 1) + "&";
        if (r.path() != "/__report" || q.find("&" + query + "&") == std::string::npos) continue;
        const auto at = q.find("&w=");
        // There is no early exit, so a later report overwrites an earlier one; stoi stops at the
        // ampersand after the digits.
        if (at != std::string::npos) width = std::stoi(q.substr(at + 3));
    }
    return width;
}

class KeysTest : public PageTest {
  protected:
    void SetUp() override {
        PageTest::SetUp();
        const std::string body = e2e::read_file(std::string(PAGE_FIXTURES) + "/keys.html");
        ASSERT_FALSE(body.empty());
        E2E_ASSERT_OK(m_sandbox->serve("app.velmora.com", "/",
                                       {.body = body,
                                        .status = 200,
                                        .content_type = "text/html; charset=utf-8",
                                        .headers = {}}));
    }
    e2e::Window& ready() {
        start();
        wait_for_reports("event=shown&page=step2", 1);
        E2E_EXPECT_OK(m_window->activate());
        return *m_window;
    }
};

TEST_F(KeysTest, BackForwardFindAndPrint) {
    e2e::Window& window = ready();

    // Each step shows the other page once more.
    const auto step = [&](const std::function<fw::Result<void>()>& act, const std::string& page) {
        const int before = reports("event=shown&page=" + page);
        E2E_ASSERT_OK(act());
        wait_for_reports("event=shown&page=" + page, before + 1);
    };
    step([&] { return window.key("alt+Left"); }, "first");
    step([&] { return window.click(200, 200, 9); }, "step2");
    step([&] { return window.click(200, 200, 8); }, "first");
    step([&] { return window.key("alt+Right"); }, "step2");

    E2E_ASSERT_OK(window.key("ctrl+f"));
    E2E_ASSERT_OK(e2e::check_command(
        m_sandbox->display().command({"xdotool", "type", "--delay", "50", "needle"}),
        m_sandbox->display().env()));
    E2E_ASSERT_OK(window.key("Return"));
    wait_for_reports("found=needle", 1);
    E2E_ASSERT_OK(window.key("Escape"));

    // Ctrl+P and window.print() both show the system's print dialog, which cancels.
    for (const char* key : {"ctrl+p", "x"}) {
        E2E_ASSERT_OK(window.activate());
        E2E_ASSERT_OK(window.key(key));
        auto dialog = m_sandbox->wait_for_window_titled("Print");
        E2E_ASSERT_OK(dialog);
        E2E_ASSERT_OK(dialog->activate());
        E2E_ASSERT_OK(dialog->key("Escape"));
        E2E_EXPECT_OK(dialog->wait_until_gone());
    }
    EXPECT_TRUE(m_app->running());
}

TEST_F(KeysTest, ZoomIsRememberedPerHostAcrossRuns) {
    e2e::Window& window = ready();
    const int normal = last_width(*m_sandbox, "event=shown&page=step2");
    ASSERT_GT(normal, 0);

    E2E_ASSERT_OK(window.key("ctrl+plus"));
    E2E_ASSERT_OK(window.key("ctrl+plus"));
    ASSERT_TRUE(e2e::wait_until(
        [&] { return last_width(*m_sandbox, "event=resized&page=step2") == int(normal / 1.25); },
        30s))
        << last_width(*m_sandbox, "event=resized&page=step2") << " for " << normal;
    // The level is saved after the page has been zoomed, and the save waits for the disk.
    const auto file = m_sandbox->data_home() / IDENTIFIER / "zoom-levels.json";
    EXPECT_TRUE(e2e::wait_until(
        [&] { return e2e::read_file(file).find("\"app.velmora.com\": 1.25") != std::string::npos; },
        30s))
        << e2e::read_file(file);

    E2E_ASSERT_OK(m_app->close_to_normal_exit(window));
    start();
    wait_for_reports("event=shown&page=step2", 2);
    EXPECT_EQ(last_width(*m_sandbox, "event=shown&page=step2"), int(normal / 1.25));

    E2E_ASSERT_OK(m_window->activate());
    E2E_ASSERT_OK(m_window->key("ctrl+0"));
    ASSERT_TRUE(e2e::wait_until(
        [&] { return last_width(*m_sandbox, "event=resized&page=step2") == normal; }, 30s));
    EXPECT_TRUE(e2e::wait_until(
        [&] { return e2e::read_file(file).find("app.velmora.com") == std::string::npos; }, 30s))
        << e2e::read_file(file);
}

TEST_F(KeysTest, ScriptDialogsCarryTheProductName) {
    e2e::Window& window = ready();
    E2E_ASSERT_OK(window.key("d"));
    // alert, confirm and prompt, one after the other, each a second window titled "Velmora"; Return
    // answers OK, and the prompt gets a name typed first.
    for (const char* typed : {"", "", "Ada"}) {
        unsigned long dialog_id = 0;
        ASSERT_TRUE(e2e::wait_until(
            [&] {
                for (unsigned long id :
                     e2e::visible_windows_titled(m_sandbox->display(), "Velmora"))
                    if (id != window.id()) dialog_id = id;
                return dialog_id != 0;
            },
            30s));
        const e2e::Window dialog(m_sandbox->display(), dialog_id);
        E2E_ASSERT_OK(dialog.activate());
        if (*typed)
            E2E_ASSERT_OK(e2e::check_command(
                m_sandbox->display().command({"xdotool", "type", "--delay", "50", typed}),
                m_sandbox->display().env()));
        E2E_ASSERT_OK(dialog.key("Return"));
        E2E_ASSERT_OK(dialog.wait_until_gone());
    }
    wait_for_reports("confirmed=true", 1);
    wait_for_reports("prompted=Ada", 1);
    EXPECT_TRUE(
        e2e::visible_windows_titled(m_sandbox->display(), "JavaScript.*", e2e::TitleMatch::Pattern)
            .empty());
}

TEST_F(ContextMenuTest, ContextMenuOpensAForeignLinkInTheBrowser) {
    const std::string body = e2e::read_file(std::string(PAGE_FIXTURES) + "/links.html");
    ASSERT_FALSE(body.empty());
    E2E_ASSERT_OK(m_sandbox->serve(
        "app.velmora.com", "/",
        {.body = body, .status = 200, .content_type = "text/html; charset=utf-8", .headers = {}}));
    start();
    wait_for_reports("event=painted", 1);
    constexpr e2e::Rgb LINK{247, 178, 103};
    double link_share = 0;
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            auto shown = m_window->capture();
            link_share = shown ? shown->share_of(LINK) : 0;
            return link_share > 0.05;
        },
        30s));

    // The menu shows over the link; its first item opens the link in the default browser.
    E2E_ASSERT_OK(m_window->activate());
    E2E_ASSERT_OK(m_window->click(100, 100, 3));
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            auto now = m_window->capture();
            return now && now->share_of(LINK) < link_share - 0.005;
        },
        30s));
    E2E_ASSERT_OK(m_window->key("Down"));
    E2E_ASSERT_OK(m_window->key("Return"));
    E2E_ASSERT_OK(m_sandbox->wait_for_recorded("https://example.com/page/linked?via=menu"));
    EXPECT_FALSE(m_sandbox->requested("https://example.com/page/linked?via=menu"));
    EXPECT_EQ(m_app->windows().size(), 1u);
}

}  // namespace
}  // namespace page
