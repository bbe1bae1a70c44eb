#include "services/menu_model.h"

#include <array>
#include <utility>

#include "framework/app.h"
#include "services/args.h"
#include "services/framework_names.h"

namespace services {

using fw::AboutMetadata;
using fw::PageMenu;
using fw::PageMenuActivated;
using fw::PageMenuItem;
using fw::PredefinedItem;

namespace {

using Kind = MenuNode::Kind;

constexpr std::array<std::pair<Kind, const char*>, 6> KIND_NAMES = {{
    {Kind::Menu, "Menu"},
    {Kind::Submenu, "Submenu"},
    {Kind::Normal, "MenuItem"},
    {Kind::Check, "Check"},
    {Kind::Icon, "Icon"},
    {Kind::Predefined, "Predefined"},
}};

constexpr std::array<std::pair<PredefinedItem, const char*>, 16> PREDEFINED_NAMES = {{
    {PredefinedItem::Separator, "Separator"},
    {PredefinedItem::Copy, "Copy"},
    {PredefinedItem::Cut, "Cut"},
    {PredefinedItem::Paste, "Paste"},
    {PredefinedItem::SelectAll, "SelectAll"},
    {PredefinedItem::Undo, "Undo"},
    {PredefinedItem::Redo, "Redo"},
    {PredefinedItem::Minimize, "Minimize"},
    {PredefinedItem::Maximize, "Maximize"},
    {PredefinedItem::Fullscreen, "Fullscreen"},
    {PredefinedItem::Hide, "Hide"},
    {PredefinedItem::HideOthers, "HideOthers"},
    {PredefinedItem::ShowAll, "ShowAll"},
    {PredefinedItem::CloseWindow, "CloseWindow"},
    {PredefinedItem::Quit, "Quit"},
    {PredefinedItem::About, "About"},
}};

Result<Kind> parse_kind(const std::string& name) {
    for (const auto& [kind, text] : KIND_NAMES)
        if (name == text) return kind;
    return error("unknown menu kind `" + name + "`");
}

Result<std::string> about_text(const Json& about, const char* key) {
    if (!about.contains(key) || about[key].is_null()) return std::string();
    if (about[key].is_string()) return about[key].get<std::string>();
    // Authors come as a list of names.
    if (about[key].is_array()) {
        std::string joined;
        for (const Json& name : about[key]) {
            if (!name.is_string()) return error(std::string("about `") + key + "` must hold texts");
            joined += (joined.empty() ? "" : ", ") + name.get<std::string>();
        }
        return joined;
    }
    return error(std::string("about `") + key + "` must be a text");
}

// "Copy", or {"About": {"name": ..., ...}} for the one kind with details.
Result<void> parse_predefined(MenuNode& node, const Json& item) {
    std::string name;
    const Json* details = nullptr;
    if (item.is_string()) {
        name = item.get<std::string>();
    } else if (item.is_object() && item.size() == 1) {
        name = item.begin().key();
        details = &item.begin().value();
    } else {
        return error("option `item` must name a predefined item");
    }
    bool known = false;
    for (const auto& [kind, text] : PREDEFINED_NAMES)
        if (name == text) {
            node.predefined = kind;
            known = true;
        }
    if (!known) return error("unknown predefined item `" + name + "`");
    if (details && !details->is_null()) {
        if (node.predefined != PredefinedItem::About || !details->is_object())
            return error("only the About item takes details");
        node.about = AboutMetadata{
            FW_TRY(about_text(*details, "name")),      FW_TRY(about_text(*details, "version")),
            FW_TRY(about_text(*details, "authors")),   FW_TRY(about_text(*details, "comments")),
            FW_TRY(about_text(*details, "copyright")), FW_TRY(about_text(*details, "license")),
            FW_TRY(about_text(*details, "website"))};
    }
    return ok();
}

// The kind of an options object that does not name one.
std::string inferred_kind(const Json& options) {
    if (options.contains("kind") && options["kind"].is_string())
        return options["kind"].get<std::string>();
    if (options.contains("item")) return "Predefined";
    if (options.contains("items")) return "Submenu";
    if (options.contains("checked")) return "Check";
    if (options.contains("icon")) return "Icon";
    return "MenuItem";
}

Result<std::shared_ptr<MenuNode>> existing(ResourceTable& table, const Json& rid) {
    return resource_arg<MenuNode>(table, Json{{"rid", rid}}, "rid", "menu item");
}

MenuNode predefined_node(PredefinedItem kind) {
    MenuNode node;
    node.kind = Kind::Predefined;
    node.predefined = kind;
    return node;
}

void add_to_page_menu(const MenuNode& node, std::vector<PageMenuItem>& out) {
    PageMenuItem item;
    switch (node.kind) {
        case Kind::Menu:
            return;  // a menu is never an item
        case Kind::Submenu:
            item.kind = PageMenuItem::Kind::Submenu;
            break;
        case Kind::Normal:
            item.kind = PageMenuItem::Kind::Normal;
            break;
        case Kind::Check:
            item.kind = PageMenuItem::Kind::Check;
            break;
        case Kind::Icon:
            item.kind = PageMenuItem::Kind::Icon;
            break;
        case Kind::Predefined:
            item.kind = PageMenuItem::Kind::Predefined;
            break;
    }
    item.id = node.id;
    item.text = node.text;
    item.enabled = node.enabled;
    item.accelerator = node.accelerator;
    item.checked = node.checked;
    item.icon = node.icon;
    item.predefined = node.predefined;
    item.about = node.about;
    for (const auto& child : node.items) add_to_page_menu(*child, item.items);
    out.push_back(std::move(item));
}

}  // namespace

const char* kind_name(MenuNode::Kind kind) {
    for (const auto& [k, text] : KIND_NAMES)
        if (k == kind) return text;
    return "MenuItem";
}

Result<std::shared_ptr<MenuNode>> make_menu_node(ResourceTable& table, const std::string& kind_text,
                                                 const Json& options) {
    if (!options.is_null() && !options.is_object()) return error("menu options must be an object");
    const Json& o = options.is_object() ? options : Json::object();
    auto node = std::make_shared<MenuNode>();
    node->kind = FW_TRY(parse_kind(kind_text));
    if (auto id = FW_TRY(optional_string_arg(o, "id"))) node->id = *id;
    if (auto text = FW_TRY(optional_string_arg(o, "text"))) node->text = *text;
    if (o.contains("enabled")) node->enabled = FW_TRY(bool_arg(o, "enabled"));
    if (auto accelerator = FW_TRY(optional_string_arg(o, "accelerator")))
        node->accelerator = *accelerator;
    if (o.contains("checked")) node->checked = FW_TRY(bool_arg(o, "checked"));
    node->icon = FW_TRY(icon_arg(o, "icon"));
    if (node->kind == Kind::Predefined) {
        if (!o.contains("item")) return error("a predefined item needs option `item`");
        FW_TRY(parse_predefined(*node, o["item"]));
    }
    if (o.contains("items")) {
        if (!node->is_container()) return error("only a menu or a submenu holds items");
        node->items = FW_TRY(resolve_items(table, o["items"]));
    }
    node->rid = table.add(node);
    if (node->id.empty()) node->id = "vara-menu-" + std::to_string(node->rid);
    return node;
}

Result<std::vector<std::shared_ptr<MenuNode>>> resolve_items(ResourceTable& table,
                                                             const Json& items) {
    if (!items.is_array()) return error("`items` must be an array");
    std::vector<std::shared_ptr<MenuNode>> out;
    for (const Json& item : items) {
        std::shared_ptr<MenuNode> node;
        if (item.is_number())
            node = FW_TRY(existing(table, item));
        else if (item.is_array() && !item.empty())
            node = FW_TRY(existing(table, item[0]));
        else if (item.is_object())
            node = FW_TRY(make_menu_node(table, inferred_kind(item), item));
        else
            return error(
                "an item must be a resource id, a [resource id, kind] pair or an options object");
        if (node->kind == Kind::Menu) return error("a menu cannot be an item; use a submenu");
        out.push_back(std::move(node));
    }
    return out;
}

bool contains(const MenuNode& haystack, const MenuNode& needle) {
    if (&haystack == &needle) return true;
    for (const auto& child : haystack.items)
        if (contains(*child, needle)) return true;
    return false;
}

Json describe(const MenuNode& node) {
    return Json::array({node.rid, node.id, kind_name(node.kind)});
}

PageMenu page_menu_of(const MenuNode& menu) {
    PageMenu out;
    for (const auto& child : menu.items) add_to_page_menu(*child, out.items);
    return out;
}

std::shared_ptr<MenuNode> find_by_id(const std::shared_ptr<MenuNode>& root, const std::string& id) {
    if (root->id == id) return root;
    for (const auto& child : root->items)
        if (auto found = find_by_id(child, id)) return found;
    return nullptr;
}

Result<std::shared_ptr<MenuNode>> default_menu(ResourceTable& table,
                                               const std::string& product_name) {
    using P = PredefinedItem;
    const std::vector<std::pair<std::string, std::vector<P>>> layout = {
        {product_name, {P::About, P::Separator, P::Quit}},
        {"Edit", {P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste, P::SelectAll}},
        {"View", {P::Fullscreen}},
        {"Window", {P::Minimize, P::Maximize, P::Separator, P::CloseWindow}},
    };
    auto menu = FW_TRY(make_menu_node(table, "Menu", Json::object()));
    for (const auto& [title, kinds] : layout) {
        auto submenu = FW_TRY(make_menu_node(table, "Submenu", Json{{"text", title}}));
        for (P kind : kinds) {
            auto item = std::make_shared<MenuNode>(predefined_node(kind));
            item->rid = table.add(item);
            item->id = "vara-menu-" + std::to_string(item->rid);
            submenu->items.push_back(std::move(item));
        }
        menu->items.push_back(std::move(submenu));
    }
    return menu;
}

PageMenuActivated menu_activation(const AppHandle& app, std::shared_ptr<MenuNode> root,
                                  std::string owner, std::function<void()> changed) {
    return [app, root = std::move(root), owner = std::move(owner),
            changed = std::move(changed)](const std::string& id) {
        if (auto node = find_by_id(root, id); node && node->kind == Kind::Check) {
            node->checked = !node->checked;
            // The backend rebuilds what shows the item; not while it is delivering the choice.
            if (changed) (void)app.runtime().dispatch(changed);
        }
        (void)app.emit_to(owner, "vara-menu", Json{{"id", id}});
    };
}

}  // namespace services
