/*
 * Tests the small helpers around a page: the keyboard commands, the zoom ladder and its file, the
 * filter for the context menu, and the headings of script dialogs. Most are tables over functions
 * without state. The zoom levels and permission answers are also written to disk, and one test
 * saves them on a full file system in a forked child that reports its findings through its exit
 * code.
 */
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "gtk/browser/permission_store.h"
#include "gtk/page/context_menu.h"
#include "gtk/page/page_keys.h"
#include "gtk/page/script_dialog.h"
#include "gtk/page/zoom_levels.h"
#include "support/small_disk.h"
#include "support/test_folder.h"

namespace fw::gtk {
namespace {

TEST(GtkPageKeys, MapKeysToCommands) {
    constexpr auto CTRL = GDK_CONTROL_MASK;
    constexpr auto SHIFT = GDK_SHIFT_MASK;
    constexpr auto ALT = GDK_MOD1_MASK;
    struct Case {
        guint keyval;
        // An int, because joining two mask constants with | gives an int in C++; it is cast back
        // to GdkModifierType at the call.
        int state;
        std::optional<PageCommand> expected;
    };
    // Shift matters, the locks do not. Ctrl+F with Caps Lock arrives as capital F and still finds,
    // while Ctrl+Shift+F does nothing. Keys that belong to the page or to the application's menu
    // give no command, so they pass through.
    const Case cases[] = {
        {GDK_KEY_F5, 0, PageCommand::Reload},
        {GDK_KEY_f, CTRL, PageCommand::Find},
        {GDK_KEY_F, CTRL | GDK_LOCK_MASK, PageCommand::Find},  // Caps Lock on
        {GDK_KEY_F, CTRL | SHIFT, std::nullopt},
        {GDK_KEY_f, 0, std::nullopt},  // typing in the page
        {GDK_KEY_F3, 0, PageCommand::FindNext},
        {GDK_KEY_F3, SHIFT, PageCommand::FindPrevious},
        {GDK_KEY_g, CTRL, PageCommand::FindNext},
        {GDK_KEY_G, CTRL | SHIFT, PageCommand::FindPrevious},
        {GDK_KEY_plus, CTRL | SHIFT, PageCommand::ZoomIn},
        {GDK_KEY_plus, CTRL, PageCommand::ZoomIn},
        {GDK_KEY_equal, CTRL, PageCommand::ZoomIn},
        {GDK_KEY_KP_Add, CTRL, PageCommand::ZoomIn},
        {GDK_KEY_minus, CTRL, PageCommand::ZoomOut},
        {GDK_KEY_KP_Subtract, CTRL, PageCommand::ZoomOut},
        {GDK_KEY_0, CTRL, PageCommand::ZoomReset},
        {GDK_KEY_KP_0, CTRL, PageCommand::ZoomReset},
        {GDK_KEY_0, 0, std::nullopt},
        {GDK_KEY_Left, ALT, PageCommand::Back},
        {GDK_KEY_Right, ALT, PageCommand::Forward},
        {GDK_KEY_Left, 0, std::nullopt},  // moving the caret
        {GDK_KEY_Left, CTRL | ALT, std::nullopt},
        {GDK_KEY_p, CTRL, PageCommand::Print},
        {GDK_KEY_r, CTRL, std::nullopt},                   // the menu's Reload
        {GDK_KEY_F11, 0, std::nullopt},                    // the menu's full screen
        {GDK_KEY_F5, GDK_MOD2_MASK, PageCommand::Reload},  // Num Lock does not count
    };
    for (const Case& c : cases)
        EXPECT_EQ(page_command_for_key(c.keyval, GdkModifierType(c.state)), c.expected)
            << gdk_keyval_name(c.keyval) << " state " << c.state;
}

TEST(GtkPageKeys, MenuItemsShowTheKeyThatRunsTheirCommand) {
    const PredefinedItem items[] = {
        PredefinedItem::Find,   PredefinedItem::FindNext, PredefinedItem::FindPrevious,
        PredefinedItem::ZoomIn, PredefinedItem::ZoomOut,  PredefinedItem::ZoomReset,
        PredefinedItem::Back,   PredefinedItem::Forward,  PredefinedItem::Print};
    // A round trip: item to command, command to key, key back to command. It fails when the key
    // shown in the menu and the key handled in the page drift apart, since they come from separate
    // functions.
    for (const PredefinedItem item : items) {
        const auto command = page_command_for_item(item);
        ASSERT_TRUE(command) << int(item);
        const KeyChord chord = page_command_key(*command);
        EXPECT_EQ(page_command_for_key(chord.keyval, chord.modifiers), command) << int(item);
    }
    // Items without a page command yield nothing, so their keys have to come from elsewhere.
    EXPECT_FALSE(page_command_for_item(PredefinedItem::Copy));
    EXPECT_FALSE(page_command_for_item(PredefinedItem::Fullscreen));
}

TEST(GtkZoom, StepsAlongTheLadder) {
    struct Case {
        double current;
        ZoomStep step;
        double expected;
    };
    // A value between two steps moves to the next one in the direction asked: 1.2 goes in to 1.25
    // and out to 1.1. The ends hold, so 3.0 stays 3.0 and 0.3 stays 0.3, and a value outside them
    // returns to the nearest end: 5.0 steps out to 3.0, 0.1 steps in to 0.3.
    const Case cases[] = {
        {1.0, ZoomStep::In, 1.1},  {1.1, ZoomStep::In, 1.25}, {1.0, ZoomStep::Out, 0.9},
        {0.9, ZoomStep::Out, 0.8}, {3.0, ZoomStep::In, 3.0},  {0.3, ZoomStep::Out, 0.3},
        {1.2, ZoomStep::In, 1.25}, {1.2, ZoomStep::Out, 1.1}, {0.6700001, ZoomStep::In, 0.8},
        {5.0, ZoomStep::Out, 3.0}, {0.1, ZoomStep::In, 0.3},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(next_zoom_level(c.current, c.step), c.expected)
            << c.current << " " << int(c.step);
}

TEST(GtkZoom, LevelsPersistPerHostAndBadEntriesAreDropped) {
    const test_support::TestFolder folder;
    const auto& dir = folder.path();
    const auto file = dir / "profile" / "zoom-levels.json";
    {
        // Neither the file nor its "profile" folder exists at this point, so the first save has to
        // create both.
        ZoomLevels levels(file);  // no file yet
        EXPECT_DOUBLE_EQ(levels.level("app.velmora.com"), 1.0);
        levels.set_level("app.velmora.com", 1.25);
        levels.set_level("whop.com", 0.8);
        levels.set_level("whop.com", 1.0);  // back to normal: no entry
        levels.set_level("", 1.5);          // a page without a host keeps nothing
    }
    // A new object has to read the file, so this checks what reached the disk and not what the
    // first object held in memory.
    EXPECT_EQ(ZoomLevels(file).level("app.velmora.com"), 1.25);
    EXPECT_EQ(ZoomLevels(file).level("whop.com"), 1.0);
    EXPECT_EQ(std::filesystem::directory_iterator(dir / "profile")->path().filename(),
              "zoom-levels.json");
    // It names visited hosts: the user's alone.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before ZoomLevels reads it.
    std::ofstream(file)
        << R"({"a.com": 1.5, "b.com": "big", "c.com": 40, "d.com": -1, "e.com": null})";
    const ZoomLevels mixed(file);
    // Entries are judged one by one: a string, a null, 40 and -1 fall back to 1.0 without costing
    // the valid entry beside them.
    EXPECT_EQ(mixed.level("a.com"), 1.5);
    for (const char* host : {"b.com", "c.com", "d.com", "e.com"})
        EXPECT_EQ(mixed.level(host), 1.0) << host;

    // When the text does not parse at all, every host gets the normal level and the constructor
    // does not fail.
    std::ofstream(file) << "{not json";
    EXPECT_EQ(ZoomLevels(file).level("a.com"), 1.0);
}

// A save into a profile whose file system is full (a 64 KiB tmpfs in a mount namespace of a child
// process, so nothing outside sees it) leaves the previous file as it was, and no partial file.
TEST(GtkProfileFiles, SaveOnASmallDiskKeepsThePreviousFile) {
    // The flag "again" makes the second save store something different. With the same content
    // twice, an overwritten file would look the same as an untouched one.
    const struct {
        const char* name;
        const char* file;
        std::function<void(const std::filesystem::path&, bool again)> save;
    } cases[] = {
        {"zoom levels", "zoom-levels.json",
         [](const std::filesystem::path& file, bool again) {
             ZoomLevels(file).set_level(again ? "whop.com" : "app.velmora.com", again ? 0.8 : 1.25);
         }},
        {"permission answers", "permissions.json",
         [](const std::filesystem::path& file, bool again) {
             (void)PermissionStore(file).remember(
                 again ? "https://whop.com" : "https://app.velmora.com",
                 PermissionKind::Notifications, true);
         }},
    };
    const test_support::TestFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case, used as the mount point for the small disk.
        const std::filesystem::path profile = folder.path() / c.file;
        std::filesystem::create_directories(profile);
        // The mount is made in a child so that it goes away with that process and the test's own
        // view of the file system stays as it was.
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        // The child leaves through _exit on every path. Returning would run the rest of the test
        // program twice and let the child's TestFolder delete the folder that the parent still
        // uses. Failures are told by exit code because an EXPECT in the child would not reach the
        // parent.
        if (child == 0) {
            const fw::Result<test_support::SmallDisk> disk =
                test_support::SmallDisk::mount(profile, "64k");
            if (!disk) ::_exit(10);
            const std::filesystem::path file = profile / c.file;
            c.save(file, false);
            std::ifstream in(file);
            const std::string before((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
            // An empty file here would make the later comparison pass without proving anything.
            if (before.empty()) ::_exit(11);
            // The disk is filled only after the first save, so the second one is the one that runs
            // out of space.
            disk->fill();
            c.save(file, true);
            std::ifstream again(file);
            const std::string after((std::istreambuf_iterator<char>(again)),
                                    std::istreambuf_iterator<char>());
            if (after != before) ::_exit(12);
            // Only the saved file and the filler that used up the space may remain; any other
            // entry is a leftover of the failed save.
            for (const auto& entry : std::filesystem::directory_iterator(profile))
                if (entry.path().filename() != c.file &&
                    entry.path().filename() != test_support::SmallDisk::FILLER)
                    ::_exit(13);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a signal must
        // fail here first.
        ASSERT_TRUE(WIFEXITED(status));
        // 10: no mount namespace (the test runs as root); 11: the first save wrote nothing;
        // 12: the file changed; 13: a partial file was left behind.
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(GtkContextMenu, KeepsWhatSuitsAnApplication) {
    const WebKitContextMenuAction kept[] = {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
                                            WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                                            WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
                                            WEBKIT_CONTEXT_MENU_ACTION_CUT,
                                            WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                            WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                                            WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
                                            WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                                            WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
                                            WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK};
    const WebKitContextMenuAction dropped[] = {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
                                               WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                                               WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
                                               WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
                                               WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
                                               WEBKIT_CONTEXT_MENU_ACTION_STOP,
                                               WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK};
    // These actions give the same answer with developer tools on and off; the inspector entry
    // below is the one that depends on the setting.
    for (const auto action : kept) {
        EXPECT_TRUE(keeps_context_item(action, DeveloperTools::Off)) << action;
        EXPECT_TRUE(keeps_context_item(action, DeveloperTools::On)) << action;
    }
    for (const auto action : dropped) {
        EXPECT_FALSE(keeps_context_item(action, DeveloperTools::Off)) << action;
        EXPECT_FALSE(keeps_context_item(action, DeveloperTools::On)) << action;
    }
    EXPECT_FALSE(
        keeps_context_item(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, DeveloperTools::Off));
    EXPECT_TRUE(keeps_context_item(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, DeveloperTools::On));
}

TEST(GtkScriptDialog, NamesThePagesHost) {
    // The heading shows the bare host, without scheme, port or path.
    EXPECT_EQ(page_host("https://app.velmora.com:8443/settings?x=1"), "app.velmora.com");
    EXPECT_EQ(page_host("about:blank"), "");
    // Null, text that is no URL and a URL without a host all give the empty host, for which the
    // heading says "This page".
    EXPECT_EQ(page_host(nullptr), "");
    EXPECT_EQ(page_host("not a url"), "");
    EXPECT_EQ(script_dialog_heading("app.velmora.com"), "app.velmora.com says");
    EXPECT_EQ(script_dialog_heading(""), "This page says");
}

}  // namespace
}  // namespace fw::gtk
