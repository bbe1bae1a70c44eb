// The menu service on the real backend: menus that pages make, change, install and pop up, and
// the application's own menu bar and menu events left as they were.

#include "services/menu_service.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "framework/unsupported.h"
#include "harness.h"
#include "services/resources.h"

namespace services_test {
namespace {

using fw::Json;

// Searches depth first, starting with root itself, and gives the first widget of the type or null.
// A null root also gives null, which lets callers chain lookups without checks.
GtkWidget* find_widget(GtkWidget* root, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) return root;
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* found = nullptr;
    for (GList* l = children; l && !found; l = l->next)
        found = find_widget(GTK_WIDGET(l->data), type);
    // GTK hands over the list but not the widgets in it, so only the list is freed. The widget
    // returned is borrowed.
    g_list_free(children);
    return found;
}

// Windows are told apart by title, so titles must be unique within a test. GTK gives null for a
// window without a title, and such windows are passed over.
GtkWindow* toplevel_titled(const std::string& title) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* l = toplevels; l && !found; l = l->next)
        if (const char* t = gtk_window_get_title(GTK_WINDOW(l->data)); t && title == t)
            found = GTK_WINDOW(l->data);
    g_list_free(toplevels);
    return found;
}

// A null shell gives an empty list, which covers both a window without a menu bar and an item
// without a submenu. Separators are menu items too, so they count towards the positions.
std::vector<GtkMenuItem*> items_of(GtkWidget* shell) {
    std::vector<GtkMenuItem*> out;
    if (!shell) return out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = children; l; l = l->next)
        if (GTK_IS_MENU_ITEM(l->data)) out.push_back(GTK_MENU_ITEM(l->data));
    g_list_free(children);
    return out;
}

std::string label_of(GtkMenuItem* item) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "-";
    const char* label = gtk_menu_item_get_label(item);
    return label ? label : "";
}

// The labels of the window's menu bar, then of the submenu at `index` when asked.
std::vector<std::string> bar_labels(const std::string& title,
                                    std::optional<std::size_t> index = std::nullopt) {
    GtkWindow* window = toplevel_titled(title);
    // The marker strings make a failed comparison print what was missing, where an empty list
    // could also mean an empty bar.
    if (!window) return {"no window"};
    std::vector<GtkMenuItem*> items = items_of(find_widget(GTK_WIDGET(window), GTK_TYPE_MENU_BAR));
    if (index) {
        if (*index >= items.size()) return {"no submenu"};
        // For a bar of "Shell" and "Page", index 1 gives the labels of the entries under "Page".
        items = items_of(gtk_menu_item_get_submenu(items[*index]));
    }
    std::vector<std::string> out;
    for (GtkMenuItem* item : items) out.push_back(label_of(item));
    return out;
}

// A missing window, submenu or entry ends in an out_of_range exception from at(), since the
// lookups before it yield empty lists. The pointer belongs to the present bar, and a rebuilt bar
// has new widgets, so look the item up again rather than keep it.
GtkMenuItem* bar_item(const std::string& title, std::size_t submenu, std::size_t index) {
    GtkWindow* window = toplevel_titled(title);
    auto top = items_of(find_widget(GTK_WIDGET(window), GTK_TYPE_MENU_BAR));
    auto items = items_of(gtk_menu_item_get_submenu(top.at(submenu)));
    return items.at(index);
}

// The items of the popup menu that is shown, if one is.
std::vector<std::string> shown_popup() {
    GList* toplevels = gtk_window_list_toplevels();
    std::vector<std::string> out;
    for (GList* l = toplevels; l; l = l->next) {
        GtkWidget* window = GTK_WIDGET(l->data);
        // GTK shows a menu in a popup window of its own, which can stay in the list of toplevels
        // after it is hidden. The mapped check leaves out those not on screen.
        if (gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_POPUP ||
            !gtk_widget_get_mapped(window))
            continue;
        if (GtkWidget* menu = find_widget(window, GTK_TYPE_MENU))
            for (GtkMenuItem* item : items_of(menu)) out.push_back(label_of(item));
    }
    g_list_free(toplevels);
    return out;
}

// The titles are what the widget lookups search for; the labels are what the service calls name.
// "main" is also the default caller in the harness.
std::vector<fw::WindowConfig> windows() {
    fw::WindowConfig main = window_config("main");
    main.title = "Main";
    fw::WindowConfig other = window_config("other");
    other.title = "Other";
    return {main, other};
}

// The service is made before any application runs, but ok and refused go through the harness's
// call and therefore work only inside a step of run.
class MenuServiceTest : public ServiceHarness {
  protected:
    services::MenuService menu{std::make_shared<services::ResourceTable>()};

    Json ok(const std::string& operation, Json args) {
        fw::Result<Json> answer = call(menu, operation, std::move(args));
        // A failure is recorded without stopping the step, and the caller gets a null Json. The
        // text after the macro is evaluated only on failure, so error() is not asked of a good
        // answer.
        EXPECT_TRUE(answer.ok()) << operation << ": " << answer.error();
        return answer.ok() ? *answer : Json();
    }
    std::string refused(const std::string& operation, Json args) {
        fw::Result<Json> answer = call(menu, operation, std::move(args));
        // value() is reached only when the call unexpectedly succeeded, because the message is
        // built only on failure.
        EXPECT_FALSE(answer.ok()) << operation << " answered " << answer.value();
        return answer.ok() ? "" : answer.error();
    }
    // A window must be mapped before the tests read its bar, so this is the first condition in
    // each run.
    bool shown(const std::string& title) {
        GtkWindow* window = toplevel_titled(title);
        return window && gtk_widget_get_mapped(GTK_WIDGET(window));
    }
};

TEST_F(MenuServiceTest, ItemsAreMadeChangedAndListedThroughTheirHandles) {
    ASSERT_TRUE(run(
        windows(),
        {{"the window", [&] { return shown("Main"); },
          [&] {
              // No entry names its kind; the options decide it. "checked" makes a Check item,
              // "item" a Predefined one, and plain text a MenuItem. The answer to "new" is a pair
              // of resource id and identifier.
              const Json submenu = ok(
                  "new", {{"kind", "Submenu"},
                          {"options",
                           {{"id", "file"},
                            {"text", "File"},
                            {"items",
                             {
                                 {{"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}},
                                 {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}},
                                 {{"item", "Separator"}},
                             }}}}});
              // A failed ASSERT leaves only this step's action; the harness still carries on with
              // the run.
              ASSERT_EQ(submenu[1], "file");
              const Json rid = submenu[0];
              // Each entry is a triple of resource id, identifier and kind, in menu order.
              const Json items = ok("items", {{"rid", rid}});
              ASSERT_EQ(items.size(), 3u);
              EXPECT_EQ(items[0][1], "open");
              EXPECT_EQ(items[0][2], "MenuItem");
              EXPECT_EQ(items[1][2], "Check");
              EXPECT_EQ(items[2][2], "Predefined");

              // No identifier is given, so the service supplies one, and the lookup below uses it
              // as quit[1].
              const Json quit = ok("new", {{"kind", "MenuItem"}, {"options", {{"text", "Quit"}}}});
              // An existing item is passed as its pair of id and identifier, while the prepend
              // below describes a new item in place. The order becomes open, quit, wrap,
              // separator, and after the prepend first, open, quit, wrap, separator, which puts
              // quit at position 2.
              ok("insert", {{"rid", rid}, {"items", Json::array({quit})}, {"position", 1}});
              ok("prepend",
                 {{"rid", rid}, {"items", Json::array({{{"id", "first"}, {"text", "First"}}})}});
              EXPECT_EQ(ok("get", {{"rid", rid}, {"id", quit[1]}}),
                        Json::array({quit[0], quit[1], "MenuItem"}));
              // An unknown identifier is answered with null and is not an error.
              EXPECT_EQ(ok("get", {{"rid", rid}, {"id", "nothing"}}), nullptr);
              EXPECT_EQ(ok("items", {{"rid", rid}})[2][0], quit[0]);
              EXPECT_EQ(ok("remove_at", {{"rid", rid}, {"position", 0}})[1], "first");
              ok("remove", {{"rid", rid}, {"item", quit}});
              // With both additions gone the listing equals the first one, resource ids included,
              // so the remaining items kept their handles through the changes.
              EXPECT_EQ(ok("items", {{"rid", rid}}), items);

              const Json wrap = items[1][0];
              EXPECT_EQ(ok("is_checked", {{"rid", wrap}}), true);
              ok("set_checked", {{"rid", wrap}, {"checked", false}});
              EXPECT_EQ(ok("is_checked", {{"rid", wrap}}), false);
              ok("set_text", {{"rid", wrap}, {"text", "Soft wrap"}});
              EXPECT_EQ(ok("text", {{"rid", wrap}}), "Soft wrap");
              ok("set_enabled", {{"rid", rid}, {"enabled", false}});
              EXPECT_EQ(ok("is_enabled", {{"rid", rid}}), false);
              // Null is accepted in place of an accelerator string.
              ok("set_accelerator", {{"rid", items[0][0]}, {"accelerator", nullptr}});
              // The item starts without an icon and gets one later. One pixel of RGBA takes the 4
              // bytes given.
              const Json icon = ok("new", {{"kind", "Icon"}, {"options", {{"text", "Red"}}}});
              ok("set_icon", {{"rid", icon[0]},
                              {"icon", {{"rgba", {255, 0, 0, 255}}, {"width", 1}, {"height", 1}}}});
          }}}));
}

TEST_F(MenuServiceTest, RefusalsNameTheirReason) {
    ASSERT_TRUE(run(
        windows(),
        {{"the window", [&] { return shown("Main"); },
          [&] {
              // Only the resource id is kept here, whereas sub and item stay whole pairs.
              const Json menu_rid = ok("new", {{"kind", "Menu"}})[0];
              const Json sub = ok("new", {{"kind", "Submenu"}, {"options", {{"text", "Sub"}}}});
              const Json item = ok("new", {{"kind", "MenuItem"}, {"options", {{"text", "Item"}}}});
              // Leaves the menu with exactly one item, the count that the position errors below
              // quote.
              ok("append", {{"rid", menu_rid}, {"items", Json::array({sub})}});
              // The error is compared as a whole, so any change of wording in the service shows up
              // here.
              struct Case {
                  std::string operation;
                  Json args;
                  std::string error;
              };
              // The cases share the same three menus and items, so the count of 1 in the messages
              // holds only while the earlier cases are refused and change nothing. With one item,
              // insert is refused at 2 but remove_at already at 1. One pixel needs 1 x 1 x 4 = 4
              // bytes, so 3 are too few, and 256 is no byte. The two "fly" cases show the order of
              // the checks: the resource id is examined before the operation's name.
              const std::vector<Case> cases = {
                  {"set_as_windows_menu_for_nsapp", {{"rid", sub[0]}}, fw::NOT_SUPPORTED},
                  {"set_as_help_menu_for_nsapp", {{"rid", sub[0]}}, fw::NOT_SUPPORTED},
                  // A menu inside itself would make every walk of it endless.
                  {"append", {{"rid", sub[0]}, {"items", sub}}, "a menu cannot hold itself"},
                  {"new", {{"kind", "Window"}}, "unknown menu kind `Window`"},
                  {"new",
                   {{"kind", "Predefined"}, {"options", {{"item", "Teleport"}}}},
                   "unknown predefined item `Teleport`"},
                  {"new", {{"kind", "Predefined"}}, "a predefined item needs option `item`"},
                  {"new",
                   {{"kind", "MenuItem"}, {"options", {{"items", Json::array()}}}},
                   "only a menu or a submenu holds items"},
                  {"append",
                   {{"rid", sub[0]}, {"items", {menu_rid}}},
                   "a menu cannot be an item; use a submenu"},
                  {"append",
                   {{"rid", item[0]}, {"items", Json::array()}},
                   "resource id " + item[0].dump() + " is not a menu or submenu"},
                  {"append",
                   {{"rid", 999999}, {"items", Json::array()}},
                   "no menu or menu item with resource id 999999"},
                  {"append",
                   {{"rid", "1"}, {"items", Json::array()}},
                   "invalid argument \"rid\": expected a whole number from 0 to 4294967295"},
                  {"insert",
                   {{"rid", menu_rid}, {"items", Json::array()}, {"position", 2}},
                   "position 2 is outside the menu's 1 items"},
                  {"remove_at",
                   {{"rid", menu_rid}, {"position", 1}},
                   "position 1 is outside the menu's 1 items"},
                  {"remove", {{"rid", menu_rid}, {"item", item}}, "the item is not in this menu"},
                  {"is_checked", {{"rid", item[0]}}, "a MenuItem item has no checked state"},
                  {"set_icon",
                   {{"rid", item[0]}, {"icon", nullptr}},
                   "a MenuItem item has no icon"},
                  {"text", {{"rid", menu_rid}}, "a Menu item has no text"},
                  {"set_text",
                   {{"rid", item[0]}, {"text", 3}},
                   "invalid argument \"text\": expected a string"},
                  {"set_as_app_menu",
                   {{"rid", sub[0]}},
                   "resource id " + sub[0].dump() + " is not a menu"},
                  {"set_as_window_menu",
                   {{"rid", menu_rid}, {"window", "gone"}},
                   "no window labelled \"gone\""},
                  {"popup",
                   {{"rid", menu_rid}, {"at", {{"x", "left"}, {"y", 0}}}},
                   "invalid argument \"x\": expected a whole number"},
                  {"new",
                   {{"kind", "Icon"},
                    {"options", {{"icon", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}}}}},
                   "invalid argument \"icon\": expected width x height x 4 bytes of RGBA, not 3"},
                  {"new",
                   {{"kind", "Icon"}, {"options", {{"icon", {1, 256}}}}},
                   "invalid argument \"icon\": expected an array of bytes"},
                  {"fly", Json::object(),
                   "invalid argument \"rid\": expected a whole number from 0 to 4294967295"},
                  {"fly", {{"rid", item[0]}}, "Command plugin:menu|fly not found"},
              };
              for (const Case& c : cases)
                  EXPECT_EQ(refused(c.operation, c.args), c.error) << c.operation << " " << c.args;
          }}}));
}

TEST_F(MenuServiceTest, PageMenuBarFollowsTheApplicationsOwnAndReportsOnlyToThePage) {
    // Declared outside run because the listener and the later steps hold references to these
    // variables.
    std::vector<std::string> shell_events;
    Json page_menu, wrap;
    ASSERT_TRUE(run(
        windows(),
        {
            {"the windows", [&] { return shown("Main") && shown("Other"); },
             [&] {
                 // Collects only what reaches the application's own listener; events of page items
                 // must not appear here.
                 app->on_menu_event([&](const fw::AppHandle&, const std::string& id) {
                     shell_events.push_back(id);
                 });
                 fw::Menu shell_menu;
                 shell_menu.submenus.push_back(
                     {"Shell", {fw::CustomItem{"reload", "Reload", true, "CmdOrCtrl+R"}}});
                 app->set_menu(shell_menu);
                 page_menu = ok(
                     "new", {{"kind", "Menu"},
                             {"options",
                              {{"items",
                                {{{"text", "Page"},
                                  {"items",
                                   {{{"id", "reload"}, {"text", "Page reload"}},
                                    {{"id", "wrap"}, {"text", "Wrap"}, {"checked", false}}}}}}}}}});
                 // Null means that no page menu was installed before. The last step gets the
                 // replaced menu back from the same call.
                 EXPECT_EQ(ok("set_as_app_menu", {{"rid", page_menu[0]}}), nullptr);
                 EXPECT_EQ(bar_labels("Main"), (std::vector<std::string>{"Shell", "Page"}));
                 EXPECT_EQ(bar_labels("Other"), (std::vector<std::string>{"Shell", "Page"}));
                 EXPECT_EQ(bar_labels("Main", 1),
                           (std::vector<std::string>{"Page reload", "Wrap"}));
                 // The first entry of the menu is the "Page" submenu, and its resource id is then
                 // used to find "wrap" inside it.
                 wrap = ok("get",
                           {{"rid", ok("items", {{"rid", page_menu[0]}})[0][0]}, {"id", "wrap"}});

                 // A page item with the shell's own identifier stays the page's.
                 gtk_menu_item_activate(bar_item("Main", 1, 0));
                 // Activating a check item flips it, so the model should go from false to true.
                 gtk_menu_item_activate(bar_item("Main", 1, 1));
                 // This is the application's own Reload. Two items with the identifier "reload"
                 // have now been activated, yet the listener must have heard one.
                 gtk_menu_item_activate(bar_item("Main", 0, 0));
                 EXPECT_EQ(shell_events, std::vector<std::string>{"reload"});
                 EXPECT_EQ(ok("is_checked", {{"rid", wrap[0]}}), true);
                 // The mark sits on the present widget and not in the model. GTK has already
                 // ticked this widget by itself, so its tick proves nothing; the mark is how the
                 // next step tells a rebuilt item from the old one.
                 g_object_set_data(G_OBJECT(bar_item("Main", 1, 1)), "flipped", GINT_TO_POINTER(1));
             }},
            // The bars are rebuilt from the event loop, the item checked as the model now has it.
            {"the check item rebuilt",
             [&] {
                 // Looked up again on each poll, since the widget is expected to be replaced in
                 // between.
                 GtkMenuItem* item = bar_item("Main", 1, 1);
                 return !g_object_get_data(G_OBJECT(item), "flipped") &&
                        gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
             },
             [&] {
                 // A window's own menu wins over the page's application menu, in that window only.
                 const Json own =
                     ok("new",
                        {{"kind", "Menu"},
                         {"options", {{"items", {{{"text", "Own"}, {"items", Json::array()}}}}}}});
                 // Null again, although "Other" was showing the page's application menu: only a
                 // menu set for that window itself would be handed back.
                 EXPECT_EQ(ok("set_as_window_menu", {{"rid", own[0]}, {"window", "other"}}),
                           nullptr);
                 EXPECT_EQ(bar_labels("Other"), (std::vector<std::string>{"Shell", "Own"}));
                 EXPECT_EQ(bar_labels("Main"), (std::vector<std::string>{"Shell", "Page"}));
                 // A change to an installed menu shows at once; the replaced menu is handed back.
                 ok("set_text",
                    {{"rid", ok("items", {{"rid", own[0]}})[0][0]}, {"text", "Renamed"}});
                 EXPECT_EQ(bar_labels("Other"), (std::vector<std::string>{"Shell", "Renamed"}));
                 // One menu can serve in both places: "own" stays the menu of "Other" and now also
                 // replaces the application menu, so both windows show "Renamed".
                 EXPECT_EQ(ok("set_as_app_menu", {{"rid", own[0]}}),
                           Json::array({page_menu[0], page_menu[1]}));
                 EXPECT_EQ(bar_labels("Main"), (std::vector<std::string>{"Shell", "Renamed"}));
             }},
        }));
}

TEST_F(MenuServiceTest, PopupShowsAtAPointOfTheWindowAndGoesWhenClosed) {
    ASSERT_TRUE(run(
        windows(),
        {
            {"the window", [&] { return shown("Main"); },
             [&] {
                 // The predefined Copy item is given its own text, and the popup must show that
                 // text instead of a standard label.
                 const Json popup = ok("new", {{"kind", "Menu"},
                                               {"options",
                                                {{"items",
                                                  {{{"text", "Cut here"}},
                                                   {{"item", "Separator"}},
                                                   {{"item", "Copy"}, {"text", "Copy that"}}}}}}});
                 // The call has to answer while the menu is still open, as the harness accepts
                 // only an immediate answer and the next line reads the menu on screen.
                 ok("popup", {{"rid", popup[0]}, {"at", {{"x", 20}, {"y", 30}}}});
                 EXPECT_EQ(shown_popup(), (std::vector<std::string>{"Cut here", "-", "Copy that"}));
                 const Json empty = ok("new", {{"kind", "Menu"}});
                 EXPECT_EQ(refused("popup", {{"rid", empty[0]}}), "the menu has no items");
             }},
            {"the popup closed",
             [&] {
                 // This condition also does the closing. Every poll deactivates the menus still
                 // mapped and then checks whether one is left, so a menu that takes a few turns of
                 // the loop to go is simply tried again. The step needs no action of its own.
                 GList* toplevels = gtk_window_list_toplevels();
                 for (GList* l = toplevels; l; l = l->next)
                     if (GtkWidget* menu = find_widget(GTK_WIDGET(l->data), GTK_TYPE_MENU);
                         menu && gtk_widget_get_mapped(menu))
                         gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
                 // Only the list is released; GTK keeps ownership of the windows.
                 g_list_free(toplevels);
                 return shown_popup().empty();
             }},
        }));
}

}  // namespace
}  // namespace services_test
