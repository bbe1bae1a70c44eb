#pragma once

#include <optional>
#include <string_view>

#include "framework/service.h"
#include "updater/config.h"

namespace updater {

// The update service as the framework hosts it: it reads the "updater" settings section when the
// application is built and keeps the parsed configuration for the update thread and the install step.
class UpdaterService : public fw::Service {
public:
    std::string_view name() const override { return "updater"; }
    fw::Result<void> setup(const fw::AppHandle& app, const fw::Json* section) override;

    // The parsed section. Only valid after a successful setup.
    const Config& config() const { return *m_config; }

private:
    std::optional<Config> m_config;
};

}  // namespace updater
