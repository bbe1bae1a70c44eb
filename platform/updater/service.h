#pragma once

#include <optional>
#include <string_view>
#include <thread>

#include "framework/service.h"
#include "updater/config.h"
#include "updater/updater.h"

namespace updater {

// The update service as the framework hosts it: it reads the "updater" settings section when the
// application is built and keeps the parsed configuration for the update thread and the install
// step.
class UpdaterService : public fw::Service {
  public:
    UpdaterService() = default;
    ~UpdaterService() override;
    UpdaterService(const UpdaterService&) = delete;
    UpdaterService& operator=(const UpdaterService&) = delete;

    std::string_view name() const override { return "updater"; }
    fw::Result<void> setup(const fw::AppHandle& app, const fw::Json* section) override;

    // The parsed section. Only valid after a successful setup.
    const Config& config() const { return *m_config; }

    // A checker builder for this application: the parsed section, the running version from the
    // package information and this build's target.
    CheckerBuilder checker_builder(const fw::AppHandle& app, Transport transport = {}) const;

  private:
    std::optional<Config> m_config;
    // Opens libcurl while the first window is made: the first check follows right after it.
    std::thread m_curl_opening;
};

}  // namespace updater
