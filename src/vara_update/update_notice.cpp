#include "vara_update/update_notice.h"

#include <unistd.h>

#include <cassert>

namespace shell {

std::string update_notice_text(std::string_view product, std::string_view version, updater::InstallRights rights) {
    std::string text = std::string(product) + " " + std::string(version) + " is ready. It is installed when you quit";
    if (rights == updater::InstallRights::Administrator) text += " and asks for an administrator password";
    return text + ".";
}

updater::InstallRights own_install_rights() {
#if defined(_WIN32)
    return updater::InstallRights::Own;
#else
    return updater::install_rights(updater::DebInstallOptions{}, ::geteuid() == 0);
#endif
}

void show_update_notice(const fw::AppHandle& app, const std::shared_ptr<UpdateNoticeState>& state,
                        const std::string& version) {
    assert(app.is_main_thread());
    if (state->dismissed) return;
    const std::optional<fw::Window> main = app.get_window("main");
    if (!main) return;
    // A window without room for bars shows none; the update is still installed at quit.
    (void)main->show_notice(fw::Notice{
        std::string(UPDATE_NOTICE_ID),
        update_notice_text(app.package_info().name, version, own_install_rights()),
        std::string(RESTART_NOW),
        [app] { restart_to_update(app); },
        [state] { state->dismissed = true; },
    });
}

void restart_to_update(const fw::AppHandle& app) {
    assert(app.is_main_thread());
    for (const std::string& label : app.window_labels())
        if (const std::optional<fw::Window> window = app.get_window(label)) (void)window->close();
}

}  // namespace shell
