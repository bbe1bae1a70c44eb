// The shell's own texts in the user's language, end to end: the real programs in the sandbox with
// LANG set as a desktop sets it, read from outside through the accessibility bus as a screen reader
// reads them. The menu's own titles and items stay as they are in every language.
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>

#include <filesystem>
#include <optional>

#include "framework/json.h"
#include "harness/accessibility.h"
#include "harness/assertions.h"
#include "harness/sandbox.h"
#include "harness/sandbox_fixture.h"
#include "update/feed_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LanguageTest : public e2e::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        ASSERT_TRUE(m_sandbox);
        auto bus = e2e::AccessibilityBus::start(*m_sandbox);
        ASSERT_TRUE(bus.ok()) << bus.error();
        m_bus.emplace(std::move(*bus));
    }

    // Runs a command in the sandbox's namespace, such as `ip addr`, which must succeed.
    void run(const std::vector<std::string>& argv) {
        auto done = m_sandbox->exec(argv);
        E2E_ASSERT_OK(done);
        ASSERT_EQ(done->status, 0) << done->err;
    }

    // Serves the page of bars.html at `host`/, whose download is `size` bytes offered as `name`.
    void serve_page(const std::string& host, const std::string& name, std::size_t size) {
        const std::string page = e2e::read_file(BARS_PAGE);
        ASSERT_FALSE(page.empty());
        E2E_ASSERT_OK(m_sandbox->serve(host, "/", {page, 200, "text/html; charset=utf-8", {}}));
        E2E_ASSERT_OK(
            m_sandbox->serve(host, "/language/file",
                             {std::string(size, 'x'),
                              200,
                              "application/octet-stream",
                              {"Content-Disposition: attachment; filename=\"" + name + "\""}}));
    }

    // Starts `binary` as a returning user of `identifier` in `locale`, taking part in the
    // accessibility bus.
    fw::Result<e2e::App*> start(const fs::path& binary, const std::string& identifier,
                                const std::string& locale, std::vector<std::string> env = {}) {
        FW_TRY(m_sandbox->mark_returning_user(identifier));
        env.push_back("LANG=" + locale);
        for (const std::string& variable : m_bus->env()) env.push_back(variable);
        return m_sandbox->start(binary, {}, env);
    }

    // Clicks into the page (the engine asks some questions only on a user's action), which asks
    // about notifications and downloads its file, and saves the file where the dialog offers.
    void click_and_save(const e2e::Window& window, const std::string& save_dialog) {
        E2E_ASSERT_OK(m_sandbox->wait_for_report("event=painted"));
        E2E_ASSERT_OK(window.activate());
        E2E_ASSERT_OK(window.click(500, 450));
        auto dialog = m_sandbox->wait_for_window_titled(save_dialog);
        E2E_ASSERT_OK(dialog);
        E2E_ASSERT_OK(dialog->activate());
        E2E_ASSERT_OK(dialog->key("Return"));
        EXPECT_TRUE(e2e::wait_until(
            [&] { return e2e::visible_windows_titled(m_sandbox->display(), save_dialog).empty(); },
            30s));
    }

    std::optional<e2e::AccessibilityBus> m_bus;
};

// What the shell says in one language, and what it leaves as it is.
struct Texts {
    const char* name;
    const char* locale;
    const char* quit;
    const char* unreachable;
    const char* try_again;
    const char* save_dialog;
    const char* downloaded;
    const char* question;
};

const Texts ENGLISH{"English",
                    "C.UTF-8",
                    "Quit",
                    "Velmora cannot reach its server right now and will try again by itself.",
                    "Try again",
                    "Save File",
                    "report.txt downloaded",
                    "app.velmora.com wants to show notifications."};
const Texts GERMAN{
    "German",
    "de_DE.UTF-8",
    "Beenden",
    "Velmora kann seinen Server gerade nicht erreichen und versucht es von selbst erneut.",
    "Erneut versuchen",
    "Datei speichern",
    "report.txt wurde heruntergeladen",
    "app.velmora.com möchte Benachrichtigungen anzeigen."};

class ShellTexts : public LanguageTest, public testing::WithParamInterface<Texts> {};

TEST_P(ShellTexts, FollowTheLocaleWhileTheMenusOwnTextsStay) {
    const Texts& texts = GetParam();
    // Without its second address on lo the engine resolves no name: the app cannot be reached.
    ASSERT_NO_FATAL_FAILURE(run({"ip", "addr", "del", "127.0.0.2/8", "dev", "lo"}));
    auto started = start(VELMORA_BINARY, "com.velmora.desktop", texts.locale);
    E2E_ASSERT_OK(started);
    e2e::App& offline = **started;
    E2E_ASSERT_OK(offline.wait_for_stderr("vara: cannot load https://app.velmora.com/"));
    auto shown = m_bus->wait_for(offline.pid(), "push button", texts.try_again);
    E2E_ASSERT_OK(shown);
    EXPECT_FALSE(e2e::find_accessible(*shown, "paragraph", texts.unreachable).empty())
        << texts.unreachable;
    EXPECT_FALSE(e2e::find_accessible(*shown, "menu item", texts.quit).empty()) << texts.quit;
    for (const char* title : {"Velmora", "Edit", "View", "Window"})
        EXPECT_FALSE(e2e::find_accessible(*shown, "menu", title).empty()) << title;
    for (const char* item : {"Home", "Reload"})
        EXPECT_FALSE(e2e::find_accessible(*shown, "menu item", item).empty()) << item;
    auto window = offline.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(window);
    E2E_ASSERT_OK(offline.close_to_normal_exit(*window));

    ASSERT_NO_FATAL_FAILURE(run({"ip", "addr", "add", "127.0.0.2/8", "dev", "lo"}));
    ASSERT_NO_FATAL_FAILURE(serve_page("app.velmora.com", "report.txt", 64));
    started = start(VELMORA_BINARY, "com.velmora.desktop", texts.locale);
    E2E_ASSERT_OK(started);
    e2e::App& online = **started;
    window = online.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(window);
    ASSERT_NO_FATAL_FAILURE(click_and_save(*window, texts.save_dialog));
    E2E_EXPECT_OK(m_bus->wait_for(online.pid(), "label", texts.downloaded));
    E2E_EXPECT_OK(m_bus->wait_for(online.pid(), "label", texts.question));
    E2E_ASSERT_OK(online.close_to_normal_exit(*window));
}

INSTANTIATE_TEST_SUITE_P(Languages, ShellTexts, testing::Values(ENGLISH, GERMAN),
                         [](const auto& info) { return std::string(info.param.name); });

// A language the bars are shown in, and what tells that it took effect.
struct BarLanguage {
    const char* name;
    const char* locale;
    const char* save_dialog;
    const char* restart;
    bool right_to_left;
};

class BarsAtTheMinimumSize : public LanguageTest,
                             public testing::WithParamInterface<BarLanguage> {};

// Every bar at once in the smallest window: the update bar and the question at the top, the find
// bar over the page's corner, a download half way at the bottom. The page keeps its size, every
// label and button lies over it, and a right-to-left language mirrors the bars. The screenshot is
// for a person to look at.
TEST_P(BarsAtTheMinimumSize, KeepTheirTextsWhole) {
    const BarLanguage& language = GetParam();
    ASSERT_GE(sodium_init(), 0);
    const std::string feed = "https://releases.testbed.test/testbed-desktop/latest.json";
    const std::string package_path = "/testbed-desktop/tollan-testbed_1.0.2_amd64.deb";
    const std::string package = update_e2e::read_all(TESTBED_1_0_2_DEB);
    const std::string signature = update_e2e::read_all(TESTBED_1_0_2_SIGNATURE);
    ASSERT_FALSE(package.empty());
    ASSERT_FALSE(signature.empty());
    const fw::Json manifest = {{"version", "1.0.2"},
                               {"platforms",
                                {{"linux-x86_64-deb",
                                  {{"url", "https://releases.testbed.test" + package_path},
                                   {"signature", update_e2e::base64(signature)}}}}}};
    E2E_ASSERT_OK(m_sandbox->serve("releases.testbed.test", "/testbed-desktop/latest.json",
                                   {manifest.dump(), 200, "application/json", {}}));
    E2E_ASSERT_OK(m_sandbox->serve("releases.testbed.test", package_path,
                                   {package, 200, "application/vnd.debian.binary-package", {}}));
    ASSERT_NO_FATAL_FAILURE(
        serve_page("app.testbed.test", "Quarterly review of the releases 2026.pdf", 256 * 1024));
    E2E_ASSERT_OK(m_sandbox->hold("app.testbed.test", "/language/file/rest"));

    auto started =
        start(TESTBED_BINARY, "com.vara.testbed", language.locale, {"VARA_UPDATE_FEED=" + feed});
    E2E_ASSERT_OK(started);
    e2e::App& app = **started;
    auto window = app.wait_for_window_titled("Testbed");
    E2E_ASSERT_OK(window);
    // The smallest window: its page is 1000x640, under the menu bar.
    E2E_ASSERT_OK(window->resize(1000, 640));
    E2E_ASSERT_OK(
        window->wait_for_geometry([](const e2e::Geometry& g) { return g.width == 1000; }));
    E2E_ASSERT_OK(app.wait_for_stderr("vara-update: 1.0.2 downloaded, installs on quit\n", 120s));
    ASSERT_NO_FATAL_FAILURE(click_and_save(*window, language.save_dialog));
    E2E_ASSERT_OK(window->activate());
    E2E_ASSERT_OK(window->key("ctrl+f"));
    E2E_ASSERT_OK(e2e::check_command(
        m_sandbox->display().command({"xdotool", "type", "--delay", "30", "the"}),
        m_sandbox->display().env()));

    // The four bars are there: the update bar's button, the question's two, the download's progress
    // and the find bar's count.
    auto shown =
        m_bus->wait_for(app.pid(), "every bar", [&](const std::vector<e2e::Accessible>& tree) {
            int progress = 0, count = 0;
            for (const e2e::Accessible& a : tree) {
                progress += a.role == "progress bar" && a.showing;
                count += a.role == "label" && a.showing && !a.text.empty() &&
                         a.text.front() >= '1' && a.text.front() <= '9';
            }
            return !e2e::find_accessible(tree, "push button", language.restart).empty() &&
                   progress == 1 && count == 1;
        });
    E2E_ASSERT_OK(shown);

    // The page keeps the smallest size a window gives it, and the bars lie over it.
    const auto pages = e2e::find_accessible(*shown, "document web", "Quarterly review");
    ASSERT_EQ(pages.size(), 1u);
    const e2e::Geometry page = pages.front().extents;
    EXPECT_EQ(page.width, 1000);
    EXPECT_EQ(page.height, 640);
    const auto inside = [&](const e2e::Geometry& g) {
        return g.x >= page.x && g.y >= page.y && g.x + g.width <= page.x + page.width &&
               g.y + g.height <= page.y + page.height;
    };
    std::optional<e2e::Geometry> find_entry;
    for (const e2e::Accessible& a : *shown) {
        if (!a.showing || (a.role != "label" && a.role != "push button" && a.role != "text"))
            continue;
        EXPECT_TRUE(inside(a.extents))
            << a.role << " \"" << a.name << a.text << "\" at " << a.extents.x << "," << a.extents.y
            << " " << a.extents.width << "x" << a.extents.height;
        if (a.role == "text") find_entry = a.extents;
    }
    ASSERT_TRUE(find_entry);
    // The find bar floats at the page's end corner, the right one or the left one when mirrored,
    // below the bars at the top.
    const bool on_the_left = find_entry->x + find_entry->width / 2 < page.x + page.width / 2;
    EXPECT_EQ(on_the_left, language.right_to_left);
    for (const e2e::Accessible& a : *shown) {
        if (a.role == "info bar" && a.showing && a.extents.y < page.y + page.height / 2) {
            EXPECT_GE(find_entry->y, a.extents.y + a.extents.height) << a.name;
        }
    }

    fs::create_directories(SCREENSHOTS);
    E2E_EXPECT_OK(window->screenshot(fs::path(SCREENSHOTS) /
                                     ("bars-" + std::string(language.name) + ".png")));

    // The session's end leaves the downloaded update for the next start: nothing is installed.
    m_sandbox->release("app.testbed.test", "/language/file/rest");
    app.send_signal(SIGTERM);
    auto status = app.wait_for_exit(60s);
    E2E_ASSERT_OK(status);
    EXPECT_EQ(*status, 0);
    EXPECT_NE(app.stderr_text().find("vara-update: 1.0.2 waits for the next start"),
              std::string::npos)
        << app.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, BarsAtTheMinimumSize,
    testing::Values(BarLanguage{"de", "de_DE.UTF-8", "Datei speichern", "Jetzt neu starten", false},
                    BarLanguage{"fr", "fr_FR.UTF-8", "Enregistrer le fichier",
                                "Redémarrer maintenant", false},
                    BarLanguage{"es", "es_ES.UTF-8", "Guardar archivo", "Reiniciar ahora", false},
                    BarLanguage{"pt_BR", "pt_BR.UTF-8", "Salvar arquivo", "Reiniciar agora", false},
                    // No translation: the layout alone is mirrored.
                    BarLanguage{"ar", "ar_EG.UTF-8", "Save File", "Restart now", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
