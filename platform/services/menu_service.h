#pragma once

// The "menu" page service: pages make menus and items (resources, see menu_model.h), change them,
// show a menu as a popup, or install it as the application's or one window's menu bar. A page's
// menu bar comes after the application's own submenus, which it never replaces, and its items
// report to the page as the event "vara-menu" with {"id"}, never to the application's menu-event
// listeners. Every change to an installed menu shows at once.

#include <map>
#include <memory>
#include <string>

#include "framework/page_call.h"
#include "services/menu_model.h"

namespace fw {

class MenuService final : public PageService {
public:
    explicit MenuService(std::shared_ptr<page::ResourceTable> table) : m_table(std::move(table)) {}
    std::string_view name() const override { return "menu"; }
    void call(const AppHandle& app, const PageCall& call, Reply reply) override;

private:
    struct Installed {
        std::shared_ptr<MenuNode> menu;
        std::string owner;  // the window whose pages hear the menu's events
    };

    Result<Json> run(const AppHandle& app, const PageCall& call);
    // Shows every installed menu as the model now is.
    void refresh(const AppHandle& app);
    Result<void> install(const AppHandle& app, const std::optional<std::string>& window, const Installed& menu);

    std::shared_ptr<page::ResourceTable> m_table;
    std::optional<Installed> m_app_menu;
    // Lets a refresh queued to the event loop find out that the service has gone.
    std::shared_ptr<MenuService*> m_self = std::make_shared<MenuService*>(this);
    std::map<std::string, Installed, std::less<>> m_window_menus;
};

}  // namespace fw
