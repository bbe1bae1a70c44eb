/*
 * Answers page calls that build, change and show menus: it reads the arguments, changes the shared
 * node model and then redraws what is installed. The argument helpers turn resource ids into nodes
 * and refuse the wrong kind, and an error from one of them ends the call and becomes the reply.
 * Nodes are held by shared pointer, so a node placed in two menus changes in both. The backend
 * gets a value built from the nodes, not the nodes themselves, so a change must be followed by a
 * refresh to be seen. For that purpose the installed menus are remembered, one for the application
 * and one per window label.
 */
#include "services/menu_service.h"

#include <algorithm>

#include "framework/app.h"
#include "framework/unsupported.h"
#include "services/args.h"
#include "services/framework_names.h"

namespace services {

using fw::not_supported;
using fw::PageMenuActivated;
using fw::Position;

namespace {

using Kind = MenuNode::Kind;

// Another key than "rid" serves calls that name a second node, as remove does with "item".
Result<std::shared_ptr<MenuNode>> node_arg(ResourceTable& table, const Json& args,
                                           const char* key = "rid") {
    return resource_arg<MenuNode>(table, args, key, "menu or menu item");
}

// Operations on a list of items start here, so they need not test the kind again. A check item is
// refused even though its node has an items vector too.
Result<std::shared_ptr<MenuNode>> container_arg(ResourceTable& table, const Json& args) {
    auto node = FW_TRY(node_arg(table, args));
    if (!node->is_container())
        return error("resource id " + std::to_string(node->rid) + " is not a menu or submenu");
    return node;
}

// Narrower than container_arg: a submenu is refused, because only a top-level menu can become a
// menu bar.
Result<std::shared_ptr<MenuNode>> menu_arg(ResourceTable& table, const Json& args) {
    auto node = FW_TRY(node_arg(table, args));
    if (node->kind != Kind::Menu)
        return error("resource id " + std::to_string(node->rid) + " is not a menu");
    return node;
}

// The items of append, prepend and insert, refused when one would hold the menu it goes into.
Result<std::vector<std::shared_ptr<MenuNode>>> items_for(ResourceTable& table,
                                                         const MenuNode& container,
                                                         const Json& args) {
    if (!args.contains("items")) return error("missing argument `items`");
    // A single item is accepted as well as a list of them.
    const Json& given = args["items"];
    // The type of the second element decides: [5, "Check"] is one item given as id and kind, while
    // [5, 7] is a list of two items.
    const bool single =
        given.is_object() || given.is_number() ||
        (given.is_array() && given.size() == 2 && given[0].is_number() && given[1].is_string());
    auto items = FW_TRY(resolve_items(table, single ? Json::array({given}) : given));
    // Runs before anything is inserted, so a refusal leaves the container as it was. With submenu
    // B inside menu A, putting A into B is refused because A contains B.
    for (const auto& item : items)
        if (contains(*item, container)) return error("a menu cannot hold itself");
    return items;
}

// With 3 items, an insertion may use positions 0 to 3, where 3 is the end, and a removal 0 to 2.
Result<std::size_t> position_arg(const Json& args, std::size_t size, bool at_end_allowed) {
    const std::int32_t position = FW_TRY(int32_arg(args, "position"));
    // For an empty menu size - 1 wraps to the largest value, so the test below refuses that case
    // separately. It also tests the sign before the cast, which would turn -1 into a huge
    // position.
    const std::size_t limit = at_end_allowed ? size : size - 1;
    if (position < 0 || (size == 0 && !at_end_allowed) || std::size_t(position) > limit)
        return error("position " + std::to_string(position) + " is outside the menu's " +
                     std::to_string(size) + " items");
    return std::size_t(position);
}

// Turns a failed kind test into the reply's error, such as "a Submenu item has no icon".
Result<void> require(bool condition, const MenuNode& node, const char* what) {
    if (!condition) return error(std::string("a ") + kind_name(node.kind) + " item has no " + what);
    return ok();
}

// Also decides which nodes have an enabled state; a top-level menu has neither.
bool has_text(const MenuNode& node) { return node.kind != Kind::Menu; }
bool has_accelerator(const MenuNode& node) {
    return node.kind == Kind::Normal || node.kind == Kind::Check || node.kind == Kind::Icon;
}

// The "at" of a popup: {x, y} in logical pixels of the window's client area.
Result<std::optional<Position>> popup_position(const Json& args) {
    // Absent and null both mean that no position was asked for. Once "at" is given, both x and y
    // are required.
    if (!args.contains("at") || args["at"].is_null()) return std::optional<Position>{};
    const Json& at = args["at"];
    return std::optional<Position>(
        Position{FW_TRY(int32_arg(at, "x")), FW_TRY(int32_arg(at, "y"))});
}

// Null tells the page that no menu was installed there before.
Json previous_or_null(const std::optional<std::shared_ptr<MenuNode>>& previous) {
    if (!previous || !*previous) return nullptr;
    return Json::array({(*previous)->rid, (*previous)->id});
}

}  // namespace

// Replies once, before returning, with either the result or the error of run.
void MenuService::call(const AppHandle& app, const PageCall& call, Reply reply) {
    reply(run(app, call));
}

Result<Json> MenuService::run(const AppHandle& app, const PageCall& call) {
    ResourceTable& table = *m_table;
    const Json& args = call.args;
    const std::string& op = call.operation;

    if (op == "new") {
        const std::string kind = FW_TRY(string_arg(args, "kind"));
        auto node = FW_TRY(
            make_menu_node(table, kind, args.contains("options") ? args["options"] : Json()));
        return Json::array({node->rid, node->id});
    }
    if (op == "create_default") {
        // The package name wins; the configured product name is used only when that is empty.
        auto menu =
            FW_TRY(default_menu(table, app.package_info().name.empty() ? app.config().product_name
                                                                       : app.package_info().name));
        return Json::array({menu->rid, menu->id});
    }
    // NSApp is the macOS application object. The refusal comes before any argument is read.
    if (op == "set_as_windows_menu_for_nsapp" || op == "set_as_help_menu_for_nsapp")
        return not_supported();

    if (op == "append" || op == "prepend" || op == "insert") {
        auto container = FW_TRY(container_arg(table, args));
        auto items = FW_TRY(items_for(table, *container, args));
        std::size_t at = op == "append" ? container->items.size() : 0;
        if (op == "insert") at = FW_TRY(position_arg(args, container->items.size(), true));
        // The items go in as one block, so prepending [a, b] to a menu holding c gives a, b, c.
        container->items.insert(container->items.begin() + std::ptrdiff_t(at), items.begin(),
                                items.end());
        refresh(app);
        return Json(nullptr);
    }
    if (op == "remove") {
        auto container = FW_TRY(container_arg(table, args));
        if (!args.contains("item")) return error("missing argument `item`");
        const Json& item = args["item"];
        // Accepts a bare id or an array that starts with one, such as what describe returns. The
        // id is then wrapped under "item" so that node_arg can read it.
        const Json rid = item.is_array() && !item.empty() ? item[0] : item;
        auto node = FW_TRY(node_arg(table, Json{{"item", rid}}, "item"));
        auto& items = container->items;
        // Compares node identity among the direct items: one held deeper in a submenu is not
        // found, and of an item held twice only the first goes.
        const auto it = std::find(items.begin(), items.end(), node);
        if (it == items.end()) return error("the item is not in this menu");
        items.erase(it);
        refresh(app);
        return Json(nullptr);
    }
    if (op == "remove_at") {
        auto container = FW_TRY(container_arg(table, args));
        const std::size_t at = FW_TRY(position_arg(args, container->items.size(), false));
        // Keeps the node alive past the erase, because describe still reads it.
        const auto removed = container->items[at];
        container->items.erase(container->items.begin() + std::ptrdiff_t(at));
        refresh(app);
        return describe(*removed);
    }
    if (op == "items") {
        auto container = FW_TRY(container_arg(table, args));
        Json out = Json::array();
        for (const auto& item : container->items) out.push_back(describe(*item));
        return out;
    }
    if (op == "get") {
        auto container = FW_TRY(container_arg(table, args));
        const std::string id = FW_TRY(string_arg(args, "id"));
        // Looks at direct items only. The first match wins, and no match gives null rather than an
        // error.
        for (const auto& item : container->items)
            if (item->id == id) return describe(*item);
        return Json(nullptr);
    }
    if (op == "popup") {
        auto container = FW_TRY(container_arg(table, args));
        fw::BackendWindow* window = FW_TRY(window_arg(app, call, "window"));
        const std::optional<Position> at = FW_TRY(popup_position(args));
        // The popup shows the menu as it is at this moment. It is not recorded as installed, so
        // refresh does not reach it and no callback is passed.
        FW_TRY(
            window->popup_page_menu(page_menu_of(*container), at,
                                    menu_activation(app, container, call.caller.window, nullptr)));
        return Json(nullptr);
    }
    if (op == "set_as_app_menu" || op == "set_as_window_menu") {
        auto menu = FW_TRY(menu_arg(table, args));
        // The menu's events go to the calling window, even when the menu becomes the bar of
        // another one.
        const Installed installed{menu, call.caller.window};
        if (op == "set_as_app_menu") {
            install(app, nullptr, installed);
            // Read before m_app_menu is overwritten, so that the reply can name the menu that was
            // replaced.
            std::optional<std::shared_ptr<MenuNode>> previous;
            if (m_app_menu) previous = m_app_menu->menu;
            m_app_menu = installed;
            return previous_or_null(previous);
        }
        fw::BackendWindow* window = FW_TRY(window_arg(app, call, "window"));
        install(app, window, installed);
        std::optional<std::shared_ptr<MenuNode>> previous;
        if (auto it = m_window_menus.find(window->label()); it != m_window_menus.end())
            previous = it->second.menu;
        m_window_menus.insert_or_assign(window->label(), installed);
        return previous_or_null(previous);
    }

    // Operations on one item (or submenu).
    auto node = FW_TRY(node_arg(table, args));
    // Getters return at once, while setters leave the chain and share the refresh at its end.
    if (op == "text") {
        FW_TRY(require(has_text(*node), *node, "text"));
        return Json(node->text);
    }
    if (op == "is_enabled") {
        FW_TRY(require(has_text(*node), *node, "enabled state"));
        return Json(node->enabled);
    }
    if (op == "is_checked") {
        FW_TRY(require(node->kind == Kind::Check, *node, "checked state"));
        return Json(node->checked);
    }
    if (op == "set_text") {
        FW_TRY(require(has_text(*node), *node, "text"));
        // A bad argument returns before the assignment, so the node keeps its old text and nothing
        // is redrawn.
        node->text = FW_TRY(string_arg(args, "text"));
    } else if (op == "set_enabled") {
        FW_TRY(require(has_text(*node), *node, "enabled state"));
        node->enabled = FW_TRY(bool_arg(args, "enabled"));
    } else if (op == "set_checked") {
        FW_TRY(require(node->kind == Kind::Check, *node, "checked state"));
        node->checked = FW_TRY(bool_arg(args, "checked"));
    } else if (op == "set_accelerator") {
        FW_TRY(require(has_accelerator(*node), *node, "accelerator"));
        // A call without an accelerator clears the present one.
        node->accelerator = FW_TRY(optional_string_arg(args, "accelerator")).value_or("");
    } else if (op == "set_icon") {
        FW_TRY(require(node->kind == Kind::Icon, *node, "icon"));
        node->icon = FW_TRY(icon_arg(args, "icon"));
    } else {
        // Reached only after "rid" has named a node, so a bad id is reported ahead of an unknown
        // operation.
        return unknown_operation(name(), op);
    }
    // Runs whether or not an installed menu holds the node, since a MenuNode keeps no link to its
    // parents.
    refresh(app);
    return Json(nullptr);
}

// Records nothing: the caller stores the menu, and refresh calls this again with the stored value.
void MenuService::install(const AppHandle& app, fw::BackendWindow* window,
                          const Installed& installed) {
    // A check item that flips shows its new state in every menu that holds it.
    auto changed = [self = std::weak_ptr<MenuService*>(m_self), app] {
        // The callback holds only a weak reference, so it does not keep the service alive; once
        // the service and its m_self are gone, the lock fails and a late flip does nothing.
        if (auto service = self.lock()) (*service)->refresh(app);
    };
    PageMenuActivated activated = menu_activation(app, installed.menu, installed.owner, changed);
    if (window)
        window->set_page_menu(page_menu_of(*installed.menu), std::move(activated));
    else
        app.runtime().set_page_menu(page_menu_of(*installed.menu), std::move(activated));
}

void MenuService::refresh(const AppHandle& app) {
    if (m_app_menu) install(app, nullptr, *m_app_menu);
    for (auto it = m_window_menus.begin(); it != m_window_menus.end();) {
        // A window that has gone takes its menu with it.
        fw::BackendWindow* window = app.runtime().find_window(it->first);
        if (!window) {
            // The erase returns the next entry, so the loop must not advance again here.
            it = m_window_menus.erase(it);
            continue;
        }
        install(app, window, it->second);
        ++it;
    }
}

}  // namespace services
