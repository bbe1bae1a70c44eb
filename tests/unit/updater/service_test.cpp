/*
 * Runs the updater service through a real application build on a fake runtime. The JSON section
 * goes into the context's plugin configuration, the build lets the service parse it, and the
 * service then hands out checker builders that start from the parsed values. A section that does
 * not parse must fail the whole build with a text naming the setting.
 */
#include "updater/service.h"

#include <gtest/gtest.h>

#include "framework/app.h"
#include "support/fake_runtime.h"

namespace {

// Puts the section under the "updater" key, which is also the service's name, and sets 1.0.1 as
// the package version.
fw::Context context_with_updater(fw::Json section) {
    fw::Context context;
    context.config.plugins = fw::Json::object();
    context.config.plugins["updater"] = std::move(section);
    context.package_info.version = fw::SemVer::parse("1.0.1").value();
    return context;
}

// A caller that wants to inspect the service afterwards passes its own shared pointer and keeps a
// copy; otherwise a fresh service is made for each build.
fw::Result<fw::App> build_with_service(fw::Json section,
                                       std::shared_ptr<updater::UpdaterService> service =
                                           std::make_shared<updater::UpdaterService>()) {
    test_support::FakeRuntime* runtime = nullptr;
    fw::Builder builder(test_support::fake_runtime(runtime));
    builder.service(std::move(service));
    return builder.build(context_with_updater(std::move(section)));
}

TEST(UpdaterService, KeepsTheParsedSectionAndMakesCheckers) {
    const auto service = std::make_shared<updater::UpdaterService>();
    auto app =
        build_with_service(fw::Json::parse(R"({"endpoints": ["https://f.example/latest.json"],
        "pubkey": "a2V5", "windows": {"installMode": "basicUi"}})"),
                           service);
    ASSERT_TRUE(app.ok()) << app.error();
    auto handle = app->handle();
    EXPECT_EQ(service->name(), "updater");
    EXPECT_EQ(service->config().endpoints,
              std::vector<std::string>{"https://f.example/latest.json"});
    EXPECT_EQ(service->config().pubkey, "a2V5");
    EXPECT_EQ(service->config().install_mode, updater::WindowsInstallMode::BasicUi);

    auto builder = service->checker_builder(handle);
    // The plain http address is refused, and the refusal must leave the builder as it was: the
    // checker built from it below still has the configured https endpoint.
    auto refused = builder.endpoints({"http://f.example/"});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "The configured updater endpoint must use a secure protocol like `https`.");
    auto checker = builder.build();
    ASSERT_TRUE(checker.ok()) << checker.error();
    EXPECT_EQ(checker->endpoints(), std::vector<std::string>{"https://f.example/latest.json"});
}

// The first case lacks a required key; the second has the key but an unknown install mode, so the
// error gives the nested setting's path and its accepted values.
TEST(UpdaterService, AMalformedSectionFailsTheBuild) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({})", "plugins.updater: \"pubkey\" is missing"},
        {R"({"pubkey": "k", "windows": {"installMode": "loud"}})",
         "plugins.updater: \"windows.installMode\" must be one of \"passive\", \"quiet\" or "
         "\"basicUi\""},
    };
    for (const auto& [section, message] : cases) {
        auto app = build_with_service(fw::Json::parse(section));
        ASSERT_FALSE(app.ok()) << section;
        EXPECT_EQ(app.error(), message);
    }
}

}  // namespace
