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

namespace services {

class MenuService final : public fw::PageService {
  public:
    explicit MenuService(std::shared_ptr<ResourceTable> table) : m_table(std::move(table)) {}
    std::string_view name() const override { return "menu"; }
    void call(const fw::AppHandle& app, const fw::PageCall& call, fw::Reply reply) override;

  private:
    struct Installed {
        std::shared_ptr<MenuNode> menu;
        std::string owner;  // the window whose pages hear the menu's events
    };

    fw::Result<fw::Json> run(const fw::AppHandle& app, const fw::PageCall& call);
    // Shows every installed menu as the model now is.
    void refresh(const fw::AppHandle& app);
    // As the menu bar of `window`, else of the application.
    void install(const fw::AppHandle& app, fw::BackendWindow* window, const Installed& installed);

    std::shared_ptr<ResourceTable> m_table;
    std::optional<Installed> m_app_menu;
    // Lets a refresh queued to the event loop find out that the service has gone.
    std::shared_ptr<MenuService*> m_self = std::make_shared<MenuService*>(this);
    std::map<std::string, Installed, std::less<>> m_window_menus;
};

}  // namespace services
