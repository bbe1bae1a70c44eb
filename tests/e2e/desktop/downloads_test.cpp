// Downloads end to end: the page downloads files whose names and contents the test sets; the test
// answers the save dialog with keys and looks at the files in the test HOME.
#include "common.h"
#include "session_bus.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using DownloadTest = DesktopTest;

constexpr const char* SAVE_DIALOG = "Save File";

class Downloads : public DownloadTest {
  protected:
    // Makes ~/Downloads the user's Downloads folder, as xdg-user-dirs does.
    void make_downloads_folder() {
        fs::create_directories(downloads());
        E2E_ASSERT_OK(e2e::write_file(m_sandbox->config_home() / "user-dirs.dirs",
                                      "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"));
    }
    fs::path downloads() const { return m_sandbox->home() / "Downloads"; }

    // Step `step` of the page downloads `content` offered as `name` from `host`; `query` is added
    // to the file's address (the server's test switches).
    void offer(int step, const std::string& name, const std::string& content,
               const std::string& query = "", const std::string& host = "app.velmora.com") {
        const std::string path = "/desktop/file-" + std::to_string(step);
        E2E_ASSERT_OK(m_sandbox->serve(
            host, path,
            {.body = content,
             .status = 200,
             .content_type = "application/octet-stream",
             .headers = {"Content-Disposition: attachment; filename=\"" + name + "\""}}));
        go(step, path + query);
    }
    void go(int step, const std::string& action) {
        E2E_ASSERT_OK(m_sandbox->serve(
            "app.velmora.com", "/desktop/go-" + std::to_string(step),
            {.body = action, .status = 200, .content_type = "text/plain", .headers = {}}));
    }
    void save_as_offered() {
        press_in(SAVE_DIALOG, "Return");
        wait_until_no_window(SAVE_DIALOG);
    }
};

TEST_F(Downloads, AskWhereToSaveAndNeverReplaceAnExistingFile) {
    make_downloads_folder();
    serve_fixture("app.velmora.com", "/", "downloads.html");
    serve_fixture("accounts.google.com", "/desktop/popup-download.html", "popup-download.html");
    e2e::App& app = start();

    // The dialog offers the suggested name in the Downloads folder.
    offer(1, "report.txt", "first copy");
    save_as_offered();
    EXPECT_TRUE(file_holds(downloads() / "report.txt", "first copy"));

    // The same name again: the first copy stays, the new one gets a free name.
    offer(2, "report.txt", "second copy");
    save_as_offered();
    EXPECT_TRUE(file_holds(downloads() / "report (1).txt", "second copy"));
    EXPECT_EQ(e2e::read_file(downloads() / "report.txt"), "first copy");

    // A name that tries to leave the folder or hide the file is offered plainly in the folder.
    offer(3, "../.hidden.txt", "sneaky");
    save_as_offered();
    EXPECT_TRUE(file_holds(downloads() / "hidden.txt", "sneaky"));

    // A place the user types.
    fs::create_directories(m_sandbox->home() / "chosen");
    offer(4, "offered.txt", "typed");
    press_in(SAVE_DIALOG, "ctrl+a");
    type((m_sandbox->home() / "chosen" / "typed name.txt").string());
    press_in(SAVE_DIALOG, "Return");
    wait_until_no_window(SAVE_DIALOG);
    EXPECT_TRUE(file_holds(m_sandbox->home() / "chosen" / "typed name.txt", "typed"));

    // Cancelled in the dialog, and broken off by the server: neither leaves a file behind.
    offer(5, "cancelled.txt", "never");
    press_in(SAVE_DIALOG, "Escape");
    wait_until_no_window(SAVE_DIALOG);
    offer(6, "broken.txt", std::string(64 * 1024, 'x'), "?__truncate=1");
    save_as_offered();
    wait_for_report("step=6");

    // A popup's download goes through the same dialog.
    offer(7, "from-popup.txt", "popup", "", "accounts.google.com");
    go(7, "popup https://accounts.google.com/desktop/popup-download.html?file=/desktop/file-7");
    save_as_offered();
    EXPECT_TRUE(file_holds(downloads() / "from-popup.txt", "popup"));

    EXPECT_EQ(names_in(downloads()), (std::vector<std::string>{"from-popup.txt", "hidden.txt",
                                                               "report (1).txt", "report.txt"}));
    EXPECT_EQ(names_in(m_sandbox->home() / "chosen"), std::vector<std::string>{"typed name.txt"});
    EXPECT_TRUE(m_sandbox->requested("https://app.velmora.com/desktop/file-5"));
    EXPECT_TRUE(m_sandbox->requested("https://app.velmora.com/desktop/file-6?__truncate=1"));
    EXPECT_TRUE(app.running());
}

// A download that ends while the window is not focused says so on the desktop.
TEST_F(Downloads, CompletionInTheBackgroundShowsADesktopNotification) {
    make_downloads_folder();
    auto bus = SessionBus::start(m_sandbox->root() / "session");
    E2E_ASSERT_OK(bus);
    serve_fixture("app.velmora.com", "/", "downloads.html");
    e2e::App& app = start({bus->address_env()});
    E2E_ASSERT_OK(m_sandbox->hold("app.velmora.com", "/desktop/file-1/rest"));
    offer(1, "slow.bin", std::string(256 * 1024, 's'), "?__hold_rest=1");
    save_as_offered();

    auto main = app.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(main);
    E2E_ASSERT_OK(
        e2e::check_command(m_sandbox->display().command(
                               {"xdotool", "windowminimize", "--sync", std::to_string(main->id())}),
                           m_sandbox->display().env()));
    // Half of it has arrived: it sits in the partial file, nothing has the final name yet.
    EXPECT_TRUE(fs::exists(downloads() / "slow.bin.part"));
    EXPECT_FALSE(fs::exists(downloads() / "slow.bin"));
    m_sandbox->release("app.velmora.com", "/desktop/file-1/rest");
    EXPECT_TRUE(file_holds(downloads() / "slow.bin", std::string(256 * 1024, 's')));
    auto shown = bus->wait_for_notification("Download complete");
    E2E_ASSERT_OK(shown);
    EXPECT_EQ((*shown)["body"], "slow.bin");
    EXPECT_EQ((*shown)["app_name"], "Velmora");
    E2E_ASSERT_OK(bus->click((*shown)["id"].get<std::uint32_t>()));
    EXPECT_TRUE(e2e::wait_until([&] { return main->visible(); }, 30s));
    EXPECT_EQ(names_in(downloads()), std::vector<std::string>{"slow.bin"});
}

// The context menu's "Download Linked File" goes through the same dialog as the page's downloads.
TEST_F(Downloads, TheContextMenusDownloadAsksWhereToSave) {
    make_downloads_folder();
    const std::string page =
        "<!doctype html><style>html,body{margin:0;height:100%}a{display:block;height:100%;"
        "background:rgb(247,178,103)}</style><a href=\"/desktop/linked\"></a>"
        "<script>addEventListener('load', () => fetch('/__report?event=painted'))</script>";
    E2E_ASSERT_OK(m_sandbox->serve(
        "app.velmora.com", "/",
        {.body = page, .status = 200, .content_type = "text/html", .headers = {}}));
    E2E_ASSERT_OK(m_sandbox->serve(
        "app.velmora.com", "/desktop/linked",
        {.body = "linked",
         .status = 200,
         .content_type = "application/octet-stream",
         .headers = {"Content-Disposition: attachment; filename=\"linked.txt\""}}));
    e2e::App& app = start();
    wait_for_report("event=painted");
    auto main = app.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(main);

    // The menu shows over the link; for a link of the app its first item downloads it.
    constexpr e2e::Rgb LINK{247, 178, 103};
    double link_share = 0;
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            auto shown = main->capture();
            link_share = shown ? shown->share_of(LINK) : 0;
            return link_share > 0.5;
        },
        30s));
    E2E_ASSERT_OK(main->activate());
    E2E_ASSERT_OK(main->click(200, 200, 3));
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            auto now = main->capture();
            return now && now->share_of(LINK) < link_share - 0.005;
        },
        30s));
    E2E_ASSERT_OK(main->key("Down"));
    E2E_ASSERT_OK(main->key("Return"));
    save_as_offered();
    EXPECT_TRUE(file_holds(downloads() / "linked.txt", "linked"));
}

}  // namespace
}  // namespace desktop
