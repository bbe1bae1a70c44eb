#include "apt_repository.h"

#include <gtest/gtest.h>

namespace {

using release::Channel;

fw::SemVer version(const std::string& text) { return fw::SemVer::parse(text).value(); }

TEST(AptRepository, WhatAChannelTakes) {
    const struct {
        Channel channel;
        std::string version;
        std::optional<std::string> published;
        std::string error;
    } cases[] = {
        {Channel::Stable, "1.0.2", std::nullopt, ""},
        {Channel::Stable, "1.0.2", "1.0.1", ""},
        {Channel::Stable, "1.1.0", "1.0.9", ""},
        {Channel::Stable, "1.0.2-rc.1", std::nullopt,
         "the version 1.0.2-rc.1 is a pre-release, which is refused for stable: give it to beta"},
        {Channel::Stable, "1.0.2-rc.1", "1.0.1",
         "the version 1.0.2-rc.1 is a pre-release, which is refused for stable: give it to beta"},
        {Channel::Stable, "1.0.1", "1.0.1",
         "the version 1.0.1 is not newer than 1.0.1, the newest in stable: installed copies would "
         "not take it"},
        {Channel::Stable, "1.0.0", "1.0.1",
         "the version 1.0.0 is not newer than 1.0.1, the newest in stable: installed copies would "
         "not take it"},
        {Channel::Beta, "1.1.0-beta.1", "1.0.1", ""},
        {Channel::Beta, "1.0.3-beta.2", "1.0.3-beta.1", ""},
        {Channel::Beta, "1.0.3", "1.0.3-rc.1", ""},
        {Channel::Beta, "1.0.3-rc.1", "1.0.3",
         "the version 1.0.3-rc.1 is not newer than 1.0.3, the newest in beta: installed copies "
         "would not take it"},
        {Channel::Beta, "1.0.3-beta.1", "1.0.3-beta.1",
         "the version 1.0.3-beta.1 is not newer than 1.0.3-beta.1, the newest in beta: installed "
         "copies would not take it"},
        // Newer by semantic order, older by Debian's: the feed and apt would disagree.
        {Channel::Beta, "1.0.3-rc9", "1.0.3-rc10",
         "the package version 1.0.3~rc9 is not newer than 1.0.3~rc10, the newest in beta, in "
         "Debian's order: apt would not take it (put a dot between the words and the numbers of "
         "a pre-release, as in 1.0.3-beta.2)"},
        {Channel::Beta, "1.0.3-beta-2", "1.0.2",
         "the version 1.0.3-beta-2 has a hyphen in its pre-release, which Debian reads as the "
         "start of a revision: use dots between its parts"},
        {Channel::Beta, "1.0.2", "1.0.2",
         "the version 1.0.2 is not newer than 1.0.2, the newest in beta: installed copies would "
         "not take it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(release::channel_name(c.channel) + " " + c.version + " over " +
                     c.published.value_or("nothing"));
        const std::optional<fw::SemVer> published =
            c.published ? std::optional(version(*c.published)) : std::nullopt;
        const fw::Result<void> checked =
            release::check_channel_release(c.channel, version(c.version), published);
        EXPECT_EQ(checked.ok() ? std::string() : checked.error(), c.error);
    }
}

TEST(AptRepository, ChannelsAndPercentages) {
    EXPECT_EQ(release::parse_channel("stable").value(), Channel::Stable);
    EXPECT_EQ(release::parse_channel("beta").value(), Channel::Beta);
    EXPECT_EQ(release::parse_channel("Stable").error(),
              "the channel \"Stable\" is neither stable nor beta");
    const struct {
        std::string text;
        int value;  // -1: refused
    } cases[] = {{"0", 0}, {"10", 10}, {"100", 100}, {"101", -1}, {"-1", -1},
                 {"", -1}, {"5%", -1}, {" 5", -1},   {"2.5", -1}, {"99999999999", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const fw::Result<int> parsed = release::parse_percentage(c.text);
        if (c.value < 0) {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error(),
                      "the percentage \"" + c.text + "\" is not a whole number from 0 to 100");
        } else {
            ASSERT_TRUE(parsed.ok()) << parsed.error();
            EXPECT_EQ(*parsed, c.value);
        }
    }
}

const std::string STANZA =
    "Package: tollan-testbed\n"
    "Version: 1.0.2\n"
    "Description: Test edition\n"
    " Its long description,\n"
    " over two lines.\n"
    "Filename: pool/main/t/tollan-testbed/tollan-testbed_1.0.2_amd64.deb\n";

TEST(AptRepository, SettingAFieldOfAStanza) {
    const struct {
        std::string name;
        std::string stanza;
        std::string field;
        std::optional<std::string> value;
        std::string expected;
    } cases[] = {
        {"added at the end", STANZA, "Phased-Update-Percentage", "10",
         STANZA + "Phased-Update-Percentage: 10\n"},
        {"replaced", STANZA + "Phased-Update-Percentage: 10\n", "Phased-Update-Percentage", "40",
         STANZA + "Phased-Update-Percentage: 40\n"},
        {"removed", STANZA + "Phased-Update-Percentage: 10\n", "Phased-Update-Percentage",
         std::nullopt, STANZA},
        {"named in other letter case", STANZA + "phased-update-percentage: 10\n",
         "Phased-Update-Percentage", std::nullopt, STANZA},
        {"removed with its continuation lines", STANZA, "Description", std::nullopt,
         "Package: tollan-testbed\nVersion: 1.0.2\n"
         "Filename: pool/main/t/tollan-testbed/tollan-testbed_1.0.2_amd64.deb\n"},
        {"a field whose name only starts alike stays", STANZA + "Phased-Update-Percentage-X: 1\n",
         "Phased-Update-Percentage", std::nullopt, STANZA + "Phased-Update-Percentage-X: 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(release::with_field(c.stanza, c.field, c.value), c.expected);
    }
    EXPECT_EQ(release::stanza_field(STANZA, "version"), "1.0.2");
    EXPECT_EQ(release::stanza_field(STANZA, "Descr"), std::nullopt);
}

TEST(AptRepository, AnIndexSplitsIntoItsStanzasAndBack) {
    const std::string second = "Package: other\nVersion: 2\n";
    const std::string index = STANZA + "\n" + second;
    const std::vector<std::string> stanzas = release::packages_stanzas(index);
    EXPECT_EQ(stanzas, (std::vector<std::string>{STANZA, second}));
    EXPECT_EQ(release::packages_index(stanzas), index);
    EXPECT_EQ(release::packages_stanzas("\n\n" + STANZA + "\n \n\n" + second + "\n"), stanzas);
    EXPECT_TRUE(release::packages_stanzas("").empty());
}

TEST(AptRepository, PoolPaths) {
    EXPECT_EQ(release::pool_path("tollan", "tollan_1.0.2_amd64.deb"),
              "pool/main/t/tollan/tollan_1.0.2_amd64.deb");
    EXPECT_EQ(release::pool_path("libvara", "libvara_1_amd64.deb"),
              "pool/main/libv/libvara/libvara_1_amd64.deb");
    EXPECT_EQ(release::pool_path("lib", "lib_1_amd64.deb"), "pool/main/l/lib/lib_1_amd64.deb");
}

}  // namespace
