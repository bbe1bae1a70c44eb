#include "updater/config.h"

#include <gtest/gtest.h>

namespace {

using updater::Config;
using updater::WindowsInstallMode;

fw::Json json(const char* text) { return fw::Json::parse(text); }

TEST(UpdaterConfig, ReadsTheFullSection) {
    auto config = Config::parse(json(R"({
        "endpoints": ["https://a.example/latest.json", "https://b.example/{{target}}.json"],
        "pubkey": "cHVia2V5",
        "windows": {"installMode": "quiet"},
        "allowDowngrades": true,
        "headers": {"X-Channel": "beta", "Accept": "application/vnd.feed+json"},
        "installerArgs": ["/D=C:\\Velmora"],
        "somethingNew": 1
    })"));
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config->endpoints, (std::vector<std::string>{"https://a.example/latest.json",
                                                           "https://b.example/{{target}}.json"}));
    EXPECT_EQ(config->pubkey, "cHVia2V5");
    EXPECT_EQ(config->install_mode, WindowsInstallMode::Quiet);
    EXPECT_TRUE(config->allow_downgrades);
    using Headers = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(config->headers,
              (Headers{{"X-Channel", "beta"}, {"Accept", "application/vnd.feed+json"}}));
    EXPECT_EQ(config->installer_args, std::vector<std::string>{"/D=C:\\Velmora"});
}

TEST(UpdaterConfig, DefaultsForOptionalKeys) {
    // The public key is the one key that has to be present. The endpoint list may be empty at this
    // stage.
    auto config = Config::parse(json(R"({"pubkey": "k"})"));
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_TRUE(config->endpoints.empty());
    EXPECT_EQ(config->install_mode, WindowsInstallMode::Passive);
    EXPECT_FALSE(config->allow_downgrades);
    EXPECT_TRUE(config->headers.empty());
    EXPECT_TRUE(config->installer_args.empty());

    // A "windows" object without "installMode" gives the same default as no object at all.
    const std::pair<const char*, WindowsInstallMode> modes[] = {
        {R"({"pubkey": "k", "windows": {}})", WindowsInstallMode::Passive},
        {R"({"pubkey": "k", "windows": {"installMode": "passive"}})", WindowsInstallMode::Passive},
        {R"({"pubkey": "k", "windows": {"installMode": "basicUi"}})", WindowsInstallMode::BasicUi},
    };
    for (const auto& [text, mode] : modes) {
        SCOPED_TRACE(text);
        auto parsed = Config::parse(json(text));
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(parsed->install_mode, mode);
    }
}

TEST(UpdaterConfig, RefusesMalformedSections) {
    const std::pair<const char*, const char*> cases[] = {
        {R"([])", "the section must be an object"},
        {R"({})", "\"pubkey\" is missing"},
        {R"({"pubkey": 5})", "\"pubkey\" must be a non-empty string"},
        {R"({"pubkey": ""})", "\"pubkey\" must be a non-empty string"},
        {R"({"pubkey": "k", "endpoints": "https://a.example"})",
         "\"endpoints\" must be a list of strings"},
        {R"({"pubkey": "k", "endpoints": ["https://a.example", 3]})",
         "\"endpoints\" must be a list of strings"},
        {R"({"pubkey": "k", "windows": "passive"})", "\"windows\" must be an object"},
        {R"({"pubkey": "k", "windows": {"installMode": "Passive"}})",
         "\"windows.installMode\" must be one of \"passive\", \"quiet\" or \"basicUi\""},
        {R"({"pubkey": "k", "windows": {"installMode": null}})",
         "\"windows.installMode\" must be one of \"passive\", \"quiet\" or \"basicUi\""},
        {R"({"pubkey": "k", "allowDowngrades": "yes"})",
         "\"allowDowngrades\" must be true or false"},
        {R"({"pubkey": "k", "headers": ["X: y"]})", "\"headers\" must be an object of strings"},
        {R"({"pubkey": "k", "headers": {"X-N": 1}})", "header \"X-N\" must be a string"},
        {R"({"pubkey": "k", "headers": {"Bad Name": "v"}})",
         "header name \"Bad Name\" is not a valid HTTP header name"},
        {R"({"pubkey": "k", "headers": {"": "v"}})",
         "header name \"\" is not a valid HTTP header name"},
        {R"({"pubkey": "k", "headers": {"X-A": "v\r\nX-Injected: 1"}})",
         "header \"X-A\" must not contain line breaks or NUL characters"},
        {R"({"pubkey": "k", "installerArgs": [true]})",
         "\"installerArgs\" must be a list of strings"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        auto config = Config::parse(json(text));
        ASSERT_FALSE(config.ok());
        EXPECT_EQ(config.error(), message);
    }
}

}  // namespace
