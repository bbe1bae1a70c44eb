#pragma once

// The "tray" page service: icons of the application in the desktop's tray, held by handle and by
// the id the page gives them. Their menus are menus of the menu service; a chosen item reports to
// the page that set the menu as the event "vara-menu" with {"id"}.

#include <map>
#include <memory>
#include <string>

#include "framework/backend.h"
#include "framework/page_call.h"
#include "services/menu_model.h"
#include "services/resources.h"

namespace services {

class TrayService final : public fw::PageService {
  public:
    explicit TrayService(std::shared_ptr<ResourceTable> table) : m_table(std::move(table)) {}
    std::string_view name() const override { return "tray"; }
    void call(const fw::AppHandle& app, const fw::PageCall& call, fw::Reply reply) override;

    struct Tray final : Resource {
        std::string id;
        std::uint32_t rid = 0;
        std::unique_ptr<fw::TrayIcon> icon;  // null once removed
        std::string icon_folder;
        std::shared_ptr<MenuNode> menu;
        std::string menu_owner;
    };

  private:
    fw::Result<fw::Json> run(const fw::AppHandle& app, const fw::PageCall& call);
    fw::Result<fw::Json> create(const fw::AppHandle& app, const fw::PageCall& call);
    fw::Result<void> apply_menu(const fw::AppHandle& app, Tray& tray);

    std::shared_ptr<ResourceTable> m_table;
    std::map<std::string, std::shared_ptr<Tray>, std::less<>> m_trays;  // by id
    std::shared_ptr<TrayService*> m_self = std::make_shared<TrayService*>(this);
};

// Where tray icons are written unless the page names a folder: a folder of the application's own
// under the user's runtime folder, else under the temporary folder.
std::string default_icon_folder(const std::string& identifier, const char* runtime_dir);

}  // namespace services
