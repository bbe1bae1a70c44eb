#include <gtest/gtest.h>

#include "framework/app.h"
#include "updater/service.h"

namespace {

TEST(UpdaterService, KeepsTheParsedSection) {
    updater::UpdaterService service;
    EXPECT_EQ(service.name(), "updater");
    fw::AppHandle app(nullptr);

    auto section = fw::Json::parse(R"({"endpoints": ["https://f.example/latest.json"], "pubkey": "a2V5",
                                       "windows": {"installMode": "basicUi"}})");
    ASSERT_TRUE(service.setup(app, &section).ok());
    EXPECT_EQ(service.config().endpoints, std::vector<std::string>{"https://f.example/latest.json"});
    EXPECT_EQ(service.config().pubkey, "a2V5");
    EXPECT_EQ(service.config().install_mode, updater::WindowsInstallMode::BasicUi);
}

TEST(UpdaterService, RefusesAMissingOrMalformedSection) {
    updater::UpdaterService service;
    fw::AppHandle app(nullptr);
    auto missing = service.setup(app, nullptr);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "the section is missing");

    auto empty = fw::Json::object();
    auto refused = service.setup(app, &empty);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "\"pubkey\" is missing");
}

}  // namespace
