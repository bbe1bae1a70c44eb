#include "services/tray_service.h"

#include <cstdlib>
#include <filesystem>

#include "framework/app.h"
#include "framework/unsupported.h"
#include "services/args.h"
#include "services/framework_names.h"

namespace services {

using fw::Icon;
using fw::not_supported;

namespace {

using Tray = TrayService::Tray;

Result<std::shared_ptr<Tray>> live_tray(ResourceTable& table, const Json& args) {
    auto tray = FW_TRY(resource_arg<Tray>(table, args, "rid", "tray icon"));
    if (!tray->icon) return error("the tray icon `" + tray->id + "` was removed");
    return tray;
}

// The template flag is the other systems' way to tint a monochrome icon; icons here are shown as
// they are, which is what the flag's false asks for.
Result<void> refuse_template(const Json& args, const char* key) {
    if (args.contains(key) && FW_TRY(bool_arg(args, key))) return not_supported();
    return ok();
}

Result<std::string> folder_arg(const Json& args, const char* key) {
    const std::string folder = FW_TRY(string_arg(args, key));
    if (!std::filesystem::path(folder).is_absolute())
        return error("invalid argument \"" + std::string(key) + "\": expected an absolute path");
    return folder;
}

}  // namespace

std::string default_icon_folder(const std::string& identifier, const char* runtime_dir) {
    const std::filesystem::path base = runtime_dir && runtime_dir[0] == '/'
                                           ? std::filesystem::path(runtime_dir)
                                           : std::filesystem::temp_directory_path();
    return (base / (identifier.empty() ? std::string("vara") : identifier) / "tray-icons").string();
}

void TrayService::call(const AppHandle& app, const PageCall& call, Reply reply) {
    reply(run(app, call));
}

Result<Json> TrayService::create(const AppHandle& app, const PageCall& call) {
    const Json options = call.args.contains("options") ? call.args["options"] : Json::object();
    if (!options.is_object()) return error("tray options must be an object");
    auto tray = std::make_shared<Tray>();
    tray->id = FW_TRY(optional_string_arg(options, "id")).value_or("");
    if (m_trays.contains(tray->id))
        return error("a tray icon with the id `" + tray->id + "` exists already");
    for (std::size_t n = 1; tray->id.empty(); ++n)
        if (const std::string id = "vara-tray-" + std::to_string(n); !m_trays.contains(id))
            tray->id = id;
    tray->icon_folder =
        options.contains("tempDirPath") && !options["tempDirPath"].is_null()
            ? FW_TRY(folder_arg(options, "tempDirPath"))
            : default_icon_folder(app.config().identifier, std::getenv("XDG_RUNTIME_DIR"));
    FW_TRY(refuse_template(options, "iconAsTemplate"));
    if (options.contains("menuOnLeftClick") && !FW_TRY(bool_arg(options, "menuOnLeftClick")))
        return not_supported();
    const std::optional<Icon> icon = FW_TRY(icon_arg(options, "icon"));
    if (options.contains("menu") && !options["menu"].is_null())
        tray->menu = FW_TRY(resource_arg<MenuNode>(*m_table, options, "menu", "menu"));
    tray->menu_owner = call.caller.window;
    const auto tooltip = FW_TRY(optional_string_arg(options, "tooltip"));
    const auto title = FW_TRY(optional_string_arg(options, "title"));

    tray->icon = FW_TRY(app.runtime().create_tray_icon(tray->id));
    if (icon) FW_TRY(tray->icon->set_icon(icon, tray->icon_folder));
    if (tooltip) FW_TRY(tray->icon->set_tooltip(tooltip));
    if (title) FW_TRY(tray->icon->set_title(title));
    FW_TRY(apply_menu(app, *tray));
    tray->rid = m_table->add(tray);
    m_trays.emplace(tray->id, tray);
    return Json::array({tray->rid, tray->id});
}

Result<void> TrayService::apply_menu(const AppHandle& app, Tray& tray) {
    if (!tray.menu) return tray.icon->set_menu(std::nullopt, nullptr);
    // A check item that flips shows its new state the next time the menu opens.
    auto changed = [self = std::weak_ptr<TrayService*>(m_self), app, id = tray.id] {
        auto service = self.lock();
        if (!service) return;
        auto it = (*service)->m_trays.find(id);
        if (it != (*service)->m_trays.end() && it->second->icon)
            (void)(*service)->apply_menu(app, *it->second);
    };
    return tray.icon->set_menu(page_menu_of(*tray.menu),
                               menu_activation(app, tray.menu, tray.menu_owner, changed));
}

Result<Json> TrayService::run(const AppHandle& app, const PageCall& call) {
    ResourceTable& table = *m_table;
    const Json& args = call.args;
    const std::string& op = call.operation;

    if (op == "new") return create(app, call);
    if (op == "get_by_id") {
        const std::string id = FW_TRY(string_arg(args, "id"));
        auto it = m_trays.find(id);
        return it == m_trays.end() ? Json(nullptr) : Json(it->second->rid);
    }
    if (op == "remove_by_id") {
        const std::string id = FW_TRY(string_arg(args, "id"));
        auto it = m_trays.find(id);
        if (it == m_trays.end()) return Json(nullptr);
        it->second->icon.reset();
        (void)table.remove(it->second->rid);
        m_trays.erase(it);
        return Json(nullptr);
    }

    auto tray = FW_TRY(live_tray(table, args));
    if (op == "set_icon") {
        FW_TRY(tray->icon->set_icon(FW_TRY(icon_arg(args, "icon")), tray->icon_folder));
    } else if (op == "set_icon_with_as_template") {
        FW_TRY(refuse_template(args, "asTemplate"));
        FW_TRY(tray->icon->set_icon(FW_TRY(icon_arg(args, "icon")), tray->icon_folder));
    } else if (op == "set_icon_as_template") {
        FW_TRY(refuse_template(args, "asTemplate"));
    } else if (op == "set_menu") {
        std::shared_ptr<MenuNode> menu;
        if (args.contains("menu") && !args["menu"].is_null())
            menu = FW_TRY(resource_arg<MenuNode>(table, args, "menu", "menu"));
        tray->menu = menu;
        tray->menu_owner = call.caller.window;
        FW_TRY(apply_menu(app, *tray));
    } else if (op == "set_tooltip") {
        FW_TRY(tray->icon->set_tooltip(FW_TRY(optional_string_arg(args, "tooltip"))));
    } else if (op == "set_title") {
        FW_TRY(tray->icon->set_title(FW_TRY(optional_string_arg(args, "title"))));
    } else if (op == "set_visible") {
        FW_TRY(tray->icon->set_visible(FW_TRY(bool_arg(args, "visible"))));
    } else if (op == "set_temp_dir_path") {
        tray->icon_folder = FW_TRY(folder_arg(args, "path"));
    } else if (op == "set_show_menu_on_left_click") {
        // The desktop's tray opens the menu on a click of either button; it cannot be told
        // otherwise.
        if (!FW_TRY(bool_arg(args, "onLeft"))) return not_supported();
    } else {
        return unknown_operation(name(), op);
    }
    return Json(nullptr);
}

}  // namespace services
