#include "updater/service.h"

#include <pthread.h>

#include <system_error>

#include "framework/app.h"
#include "http/curl_transfer.h"

namespace updater {

UpdaterService::~UpdaterService() {
    if (m_curl_opening.joinable()) m_curl_opening.join();
}

fw::Result<void> UpdaterService::setup(const fw::AppHandle& app, const fw::Json* section) {
    if (!section) return fw::error("the section is missing");
    m_config = FW_TRY(Config::parse(*section));
    m_config->product = app.package_info().name;
    // Without a thread the first check opens libcurl itself.
    try {
        m_curl_opening = std::thread([] {
            pthread_setname_np(pthread_self(), "vara-curl");
            (void)http::open_curl();
        });
    } catch (const std::system_error&) {
    }
    return fw::ok();
}

CheckerBuilder UpdaterService::checker_builder(const fw::AppHandle& app,
                                               Transport transport) const {
    return CheckerBuilder(config(), app.package_info().version, build_target(),
                          std::move(transport));
}

}  // namespace updater
