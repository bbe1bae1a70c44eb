#include "updater/service.h"

namespace updater {

fw::Result<void> UpdaterService::setup(const fw::AppHandle& /*app*/, const fw::Json* section) {
    if (!section) return fw::error("the section is missing");
    m_config = FW_TRY(Config::parse(*section));
    return fw::ok();
}

}  // namespace updater
