#pragma once

// The menus that pages make: every menu, submenu and item is a resource that the page holds by its
// id and can change after it was shown; what the backend shows is rebuilt from this model.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/page_menu.h"
#include "framework/result.h"
#include "services/args.h"
#include "services/resources.h"

namespace services {

struct MenuNode final : Resource {
    enum class Kind { Menu, Submenu, Normal, Check, Icon, Predefined };
    Kind kind = Kind::Normal;
    std::uint32_t rid = 0;
    std::string id;
    std::string text;
    bool enabled = true;
    std::string accelerator;
    bool checked = false;
    std::optional<fw::Icon> icon;
    fw::PredefinedItem predefined = fw::PredefinedItem::Separator;
    fw::AboutMetadata about;
    std::vector<std::shared_ptr<MenuNode>> items;  // Menu and Submenu

    bool is_container() const { return kind == Kind::Menu || kind == Kind::Submenu; }
};

// The resource that argument `key` names, when it is a T; `kind` names what was expected.
template <class T>
fw::Result<std::shared_ptr<T>> resource_arg(const ResourceTable& table, const fw::Json& args,
                                            std::string_view key, std::string_view kind) {
    const std::uint64_t rid = FW_TRY(uint_arg(args, key, UINT32_MAX));
    std::shared_ptr<T> resource = table.get<T>(std::uint32_t(rid));
    if (!resource)
        return fw::error("no " + std::string(kind) + " with resource id " + std::to_string(rid));
    return resource;
}

// "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined": the kind names pages use.
const char* kind_name(MenuNode::Kind kind);

// Makes a node from a page's description and registers it (and the items it holds) in the table.
// `kind` is one of the kind names; `options` holds "id", "text", "enabled", "accelerator",
// "checked", "icon", "item" (the predefined kind) and "items" (see resolve_items).
fw::Result<std::shared_ptr<MenuNode>> make_menu_node(ResourceTable& table, const std::string& kind,
                                                     const fw::Json& options);

// The items that pages hand to append, insert and the "items" option: each is a resource id, a
// [resource id, kind] pair, or the options object of a new item (its "kind" may be left out).
fw::Result<std::vector<std::shared_ptr<MenuNode>>> resolve_items(ResourceTable& table,
                                                                 const fw::Json& items);

// Whether `needle` is `haystack` or held by it at any depth: putting a menu inside itself would
// make every walk of it endless.
bool contains(const MenuNode& haystack, const MenuNode& needle);

// [resource id, id, kind], how pages see an item.
fw::Json describe(const MenuNode& node);

// The value the backend shows.
fw::PageMenu page_menu_of(const MenuNode& menu);

// The node with this id, searched depth first.
std::shared_ptr<MenuNode> find_by_id(const std::shared_ptr<MenuNode>& root, const std::string& id);

// The menu the framework offers by default: the application, "Edit", "View" and "Window" submenus.
fw::Result<std::shared_ptr<MenuNode>> default_menu(ResourceTable& table,
                                                   const std::string& product_name);

// What a chosen item of a page's menu does: a check item flips, and the event "vara-menu" with
// {"id": id} goes to the pages of window `owner`. `changed` runs after a flip, from the event loop.
fw::PageMenuActivated menu_activation(const fw::AppHandle& app, std::shared_ptr<MenuNode> root,
                                      std::string owner, std::function<void()> changed);

}  // namespace services
