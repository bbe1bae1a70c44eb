/*
 * Stores the parsed settings section, then joins it with the app's version and the build target
 * into checker builders; config() dereferences the optional, so setup must succeed first.
 */
#include "updater/service.h"

#include "framework/app.h"

namespace updater {

fw::Result<void> UpdaterService::setup(const fw::AppHandle& /*app*/, const fw::Json* section) {
    if (!section) return fw::error("the section is missing");
    m_config = FW_TRY(Config::parse(*section));
    return fw::ok();
}

CheckerBuilder UpdaterService::checker_builder(const fw::AppHandle& app, Transport transport) const {
    return CheckerBuilder(config(), app.package_info().version, build_target(), std::move(transport));
}

}  // namespace updater
