#include "vara_update/update_notice.h"

#include <unistd.h>

#include <cassert>

#include "framework/i18n.h"
#include "framework/translations.h"

namespace shell {

std::string update_notice_text(std::string_view product, std::string_view version,
                               updater::InstallRights rights) {
    const std::string name(product), release(version);
    const char* format =
        rights == updater::InstallRights::Administrator
            // TRANSLATORS: the product's name and the version that waits, such as "Velmora 1.0.2".
            ? _("%s %s is ready. It is installed when you quit and asks for an administrator "
                "password.")
            // TRANSLATORS: the product's name and the version that waits, such as "Velmora 1.0.2".
            : _("%s %s is ready. It is installed when you quit.");
    return fw::format_text(format, name.c_str(), release.c_str());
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
    const std::optional<fw::Window> main = app.get_window(fw::MAIN_WINDOW_LABEL);
    if (!main) return;
    // A backend without notice bars shows none: then the update is only installed at quit, as
    // when the bar is dismissed.
    const fw::Result<void> shown = main->show_notice(fw::Notice{
        std::string(UPDATE_NOTICE_ID),
        update_notice_text(app.package_info().name, version, own_install_rights()),
        // TRANSLATORS: the update bar's button; the letter after "_" is its access key, R in
        // English.
        _("_Restart now"),
        [app] { restart_to_update(app); },
        [state] { state->dismissed = true; },
    });
    if (!shown) state->dismissed = true;
}

std::string available_notice_text(std::string_view product, std::string_view version) {
    const std::string name(product), release(version);
    // TRANSLATORS: the product's name and the version that the system's package updates will
    // install, such as "Velmora 1.0.2".
    return fw::format_text(_("%s %s is available. Your system's updates will install it."),
                           name.c_str(), release.c_str());
}

void show_available_notice(const fw::AppHandle& app,
                           const std::shared_ptr<UpdateNoticeState>& state,
                           const std::string& version) {
    assert(app.is_main_thread());
    if (state->dismissed) return;
    const std::optional<fw::Window> main = app.get_window("main");
    if (!main) return;
    (void)main->show_notice(fw::Notice{
        std::string(UPDATE_NOTICE_ID),
        available_notice_text(app.package_info().name, version),
        {},
        {},
        [state] { state->dismissed = true; },
    });
}

void restart_to_update(const fw::AppHandle& app) {
    assert(app.is_main_thread());
    for (const std::string& label : app.window_labels())
        if (const std::optional<fw::Window> window = app.get_window(label)) window->close();
}

}  // namespace shell
