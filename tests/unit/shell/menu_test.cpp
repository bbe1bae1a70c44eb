/*
 * Runs the shell's setup on a fake runtime without windows, then checks the menu bar it leaves and
 * what choosing an item does. The fixture's run() builds an app from a configuration of one
 * window, calls the test back while the loop runs, and returns when the loop has ended. The
 * describe() overloads flatten items and menus to strings, so that a whole bar is compared in one
 * expectation. The behaviour tests send item ids to the runtime host and read back the
 * navigations, scripts and files that result.
 */
#include "lib/menu.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "lib/autostart.h"
#include "lib/run.h"
#include "support/fake_runtime.h"
#include "support/test_folder.h"

namespace {

using test_support::FakeRuntime;

// An item as one line of text: the predefined kind's name, "-" for a separator, or
// "id|text|accelerator" for an item of the shell's own.
std::string describe(const fw::MenuItem& item) {
    // get_if gives null when the item is of another kind. An empty accelerator keeps its bar, as
    // in "autostart|Start When You Log In|", and a disabled item gets "|disabled" at the end, so
    // it can't match the text expected for an enabled one.
    if (const auto* custom = std::get_if<fw::CustomItem>(&item))
        return custom->id + "|" + custom->text + "|" + custom->accelerator +
               (custom->enabled ? "" : "|disabled");
    const auto& predefined = std::get<fw::Predefined>(item);
    // Joining the fields lets one comparison with "" catch a value in whichever of them is filled.
    // It applies to the About item as much as to a separator.
    EXPECT_EQ(predefined.about.name + predefined.about.version + predefined.about.authors +
                  predefined.about.comments + predefined.about.copyright +
                  predefined.about.license + predefined.about.website,
              "");
    switch (predefined.kind) {
        case fw::PredefinedItem::About:
            return "About";
        case fw::PredefinedItem::Hide:
            return "Hide";
        case fw::PredefinedItem::HideOthers:
            return "HideOthers";
        case fw::PredefinedItem::ShowAll:
            return "ShowAll";
        case fw::PredefinedItem::Quit:
            return "Quit";
        case fw::PredefinedItem::Undo:
            return "Undo";
        case fw::PredefinedItem::Redo:
            return "Redo";
        case fw::PredefinedItem::Cut:
            return "Cut";
        case fw::PredefinedItem::Copy:
            return "Copy";
        case fw::PredefinedItem::Paste:
            return "Paste";
        case fw::PredefinedItem::SelectAll:
            return "SelectAll";
        case fw::PredefinedItem::Fullscreen:
            return "Fullscreen";
        case fw::PredefinedItem::Minimize:
            return "Minimize";
        case fw::PredefinedItem::Maximize:
            return "Maximize";
        case fw::PredefinedItem::CloseWindow:
            return "CloseWindow";
        case fw::PredefinedItem::Separator:
            return "-";
        case fw::PredefinedItem::Find:
            return "Find";
        case fw::PredefinedItem::FindNext:
            return "FindNext";
        case fw::PredefinedItem::FindPrevious:
            return "FindPrevious";
        case fw::PredefinedItem::ZoomIn:
            return "ZoomIn";
        case fw::PredefinedItem::ZoomOut:
            return "ZoomOut";
        case fw::PredefinedItem::ZoomReset:
            return "ZoomReset";
        case fw::PredefinedItem::Back:
            return "Back";
        case fw::PredefinedItem::Forward:
            return "Forward";
        case fw::PredefinedItem::Print:
            return "Print";
        case fw::PredefinedItem::ForgetPermissions:
            return "ForgetPermissions";
    }
    // Reached only by a kind without a case above. No expected list contains "?", so a new kind in
    // the bar fails the comparison until it is named here.
    return "?";
}

using Described = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Keeps submenus and items in the order of the bar, so a comparison of two results checks the
// order as well as the content.
Described describe(const fw::Menu& menu) {
    Described out;
    for (const fw::Submenu& submenu : menu.submenus) {
        // Described has no place for this flag, so it is checked here, with the title to tell
        // which submenu failed.
        EXPECT_TRUE(submenu.enabled) << submenu.title;
        std::vector<std::string> items;
        for (const fw::MenuItem& item : submenu.items) items.push_back(describe(item));
        out.emplace_back(submenu.title, items);
    }
    return out;
}

// Leaves the label at its default; the tests look the resulting window up as "main".
fw::WindowConfig main_entry(fw::WindowUrl url) {
    fw::WindowConfig entry;
    entry.create = false;
    entry.url = std::move(url);
    return entry;
}

// Runs the shell's setup on the windowless runtime, then `during` while the loop runs.
class MenuTest : public ::testing::Test {
  protected:
    // Setup writes the first-run marker: into a folder of the test's own.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", m_config_home.c_str(), 1); }

    // May be called repeatedly in one test, as the table tests do: every call builds a new app and
    // points m_runtime at its fake. The callback may capture the caller's locals by reference,
    // because the loop has ended before this returns.
    void run(
        const std::string& product_name, fw::WindowUrl url,
        std::function<void(fw::RuntimeHost&)> during = [](fw::RuntimeHost&) {}) {
        fw::Context context;
        context.config.identifier = "com.example.menu-test";
        context.config.windows = {main_entry(std::move(url))};
        context.package_info.name = product_name;
        auto app = fw::Builder(test_support::fake_runtime(m_runtime))
                       .setup([](const fw::AppHandle& handle) {
                           return shell::setup(handle, nullptr, std::nullopt);
                       })
                       .build(std::move(context));
        ASSERT_TRUE(app.ok()) << app.error();
        // emplace first destroys the app of an earlier run, and with it the runtime that app kept
        // alive. Pointers or references taken into the earlier menu or windows are dead from here
        // on.
        m_app.emplace(std::move(app).value());
        // Has to be set between build, which supplies the runtime, and the loop, which calls it.
        m_runtime->during_loop = std::move(during);
        m_app->run_until_exit([](const fw::AppHandle&, const fw::RunEvent&) {});
    }

    // Members are initialised in the order of declaration, and m_config_home takes its value from
    // this folder, so the folder must stay first. Destruction runs the other way: the app goes
    // before the folder it may have written to.
    test_support::TestFolder m_folder;
    const std::filesystem::path m_config_home = m_folder.path();
    // Not owned. It is usable once build has returned in run().
    FakeRuntime* m_runtime = nullptr;
    std::optional<fw::App> m_app;  // keeps the runtime alive after the loop
};

TEST_F(MenuTest, TheBarHoldsTheStandardItemsAndHomeAndReloadInHostedModeOnly) {
    const std::vector<std::string> application = {
        "About", "-",   "Print", "ForgetPermissions", "-", "autostart|Start When You Log In|",
        "-",     "Quit"};
    const std::vector<std::string> edit = {"Undo", "Redo",     "-",           "Cut",
                                           "Copy", "Paste",    "SelectAll",   "-",
                                           "Find", "FindNext", "FindPrevious"};
    const std::vector<std::string> hosted_view = {"home|Home|CmdOrCtrl+Shift+H",
                                                  "reload|Reload|CmdOrCtrl+R",
                                                  "-",
                                                  "Fullscreen",
                                                  "-",
                                                  "ZoomIn",
                                                  "ZoomOut",
                                                  "ZoomReset",
                                                  "-",
                                                  "Back",
                                                  "Forward"};
    const std::vector<std::string> window = {"Minimize", "Maximize", "-", "CloseWindow"};
    struct Case {
        std::string product_name;
        fw::WindowUrl url;
        std::vector<std::string> view;
    };
    // Only the title of the first submenu and the content of View differ between rows. The last
    // row has an external URL with plain http and gets the short View menu of the local page, so
    // it takes https, not just any external URL, to bring Home and Reload.
    for (const Case& c : std::vector<Case>{
             {"Velmora", fw::WindowUrl::external("https://app.velmora.com/"), hosted_view},
             {"Testbed", fw::WindowUrl::external("https://app.testbed.test/start"), hosted_view},
             {"No URL", fw::WindowUrl::app("index.html"), {"Fullscreen"}},
             {"Plain", fw::WindowUrl::external("http://app.velmora.com/"), {"Fullscreen"}},
         }) {
        SCOPED_TRACE(c.product_name);
        run(c.product_name, c.url);
        // Stops before an empty optional is dereferenced below. The menu can still be read after
        // the loop because m_app holds the runtime.
        ASSERT_TRUE(m_runtime->menu.has_value());
        EXPECT_EQ(describe(*m_runtime->menu), (Described{{c.product_name, application},
                                                         {"Edit", edit},
                                                         {"View", c.view},
                                                         {"Window", window}}));
    }
}

TEST_F(MenuTest, HomeAndReloadActOnTheMainWindowFromAnyWindowUntilItIsGone) {
    // Home loads the app URL as configured, path, query and fragment included.
    const std::string app_url = "https://app.velmora.com/start?tab=today#top";
    // Filled inside the callback and compared after the loop, since the main window and its
    // records are gone by then.
    std::vector<std::string> main_navigations, main_scripts, popup_navigations, popup_scripts;
    run("Velmora", fw::WindowUrl::external(app_url), [&](fw::RuntimeHost& host) {
        fw::WindowDescription popup;
        popup.config.label = "signin-0";
        ASSERT_TRUE(m_runtime->create_window(std::move(popup)).ok());
        // Takes the main window off the app URL first, so that Home must load the configured URL
        // and not merely repeat the current page.
        m_runtime->windows.at("main").navigate("https://example.com/elsewhere");

        // Only the first two ids act. The others differ by case, by a trailing space, or belong to
        // no command, so ids are compared exactly and unknown ones are ignored.
        for (const char* id : {"home", "reload", "Home", "RELOAD", "reload ", "", "about"})
            host.menu_event(id);
        // Must be copied before destroy() below, after which at("main") would throw.
        main_navigations = m_runtime->windows.at("main").navigations;
        main_scripts = m_runtime->windows.at("main").scripts_run;

        // Once the main window is closed, a popup's menu does nothing.
        m_runtime->destroy("main");
        host.menu_event("home");
        host.menu_event("reload");
        popup_navigations = m_runtime->windows.at("signin-0").navigations;
        popup_scripts = m_runtime->windows.at("signin-0").scripts_run;
    });
    // The first entry is the test's own navigate call and the second is Home, so the five ids that
    // are not commands added nothing.
    EXPECT_EQ(main_navigations,
              (std::vector<std::string>{"https://example.com/elsewhere", app_url}));
    EXPECT_EQ(main_scripts, (std::vector<std::string>{"window.location.reload()"}));
    EXPECT_TRUE(popup_navigations.empty());
    EXPECT_TRUE(popup_scripts.empty());
}

// The item's state is the file's, whoever wrote or removed it; choosing it turns it round. In both
// modes.
TEST_F(MenuTest, StartWhenYouLogInWritesAndRemovesTheAutostartEntry) {
    // The file is named after the identifier that run() configures; the two must change together.
    const std::filesystem::path entry =
        m_config_home / "autostart" / "com.example.menu-test.desktop";
    // Setup runs inside the test program, so the program to be started at log-in is this very
    // binary. The link is resolved through Linux's /proc.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    // Both rounds share one config folder. The second also expects false as its first state, which
    // holds because the first round ends with the entry removed.
    for (const fw::WindowUrl& url :
         {fw::WindowUrl::external("https://app.velmora.com/"), fw::WindowUrl::app("index.html")}) {
        SCOPED_TRACE(url.value);
        std::vector<bool> states;
        std::string written;
        run("Velmora", url, [&](fw::RuntimeHost& host) {
            const auto& items = m_runtime->menu->submenus.front().items;
            // Separators count: About, separator, Print, ForgetPermissions and separator take 0 to
            // 4, which puts the autostart item at 5.
            const auto* item = std::get_if<fw::CustomItem>(&items.at(5));
            // A failure here leaves only the lambda; states then stays empty and the comparison
            // after the loop fails too.
            ASSERT_TRUE(item && item->checked);
            states.push_back(item->checked());
            host.menu_event("autostart");
            states.push_back(item->checked());
            std::ifstream file(entry);
            written.assign(std::istreambuf_iterator<char>(file), {});
            // Removes the file behind the shell's back. The next state must be false, which shows
            // that checked() looks at the file and not at a remembered value.
            std::filesystem::remove(entry);
            states.push_back(item->checked());
            // Two choices write the entry and remove it again, ending at false. A shell that still
            // remembered true would remove first and write second, ending at true.
            host.menu_event("autostart");
            host.menu_event("autostart");
            states.push_back(item->checked());
        });
        EXPECT_EQ(states, (std::vector<bool>{false, true, false, false}));
        // The path goes through the shell's own quoting, so the expected text stays right whatever
        // folder the test binary lies in.
        EXPECT_EQ(written, "[Desktop Entry]\nType=Application\nName=Velmora\nExec=" +
                               shell::desktop_exec_argument(program) +
                               " --minimized\nIcon=com.example.menu-test\nTerminal=false\n"
                               "X-GNOME-Autostart-enabled=true\n");
        EXPECT_FALSE(std::filesystem::exists(entry));
    }
}

// The bar has no Home or Reload in this mode, but the ids are sent all the same: the handler
// itself must ignore them, not just the menu leave them out.
TEST_F(MenuTest, LocalModeHasNoShellCommands) {
    std::vector<std::string> navigations, scripts;
    run("No URL", fw::WindowUrl::app("index.html"), [&](fw::RuntimeHost& host) {
        host.menu_event("home");
        host.menu_event("reload");
        navigations = m_runtime->windows.at("main").navigations;
        scripts = m_runtime->windows.at("main").scripts_run;
    });
    EXPECT_TRUE(navigations.empty());
    EXPECT_TRUE(scripts.empty());
}

}  // namespace
