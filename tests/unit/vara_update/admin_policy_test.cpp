/*
 * Covers the administrator's policy file from its text to the policy in force. Parsing and the
 * check of owner, group and mode are tested apart on plain values, so neither needs a real file.
 * The reading test then joins them on disk, which takes root. A missing file gives the defaults
 * silently, while a refused one gives the defaults and one line with the reason.
 */
#include "vara_update/admin_policy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/test_folder.h"

namespace {

using shell::AdminPolicy;
using shell::UpdateChannel;
using shell::UpdatesPolicy;

// A key that is left out keeps its default: a file with only a channel still installs, and one
// with only "updates" stays on the stable channel. Values are case-sensitive, so "Off" is refused,
// and an unknown key refuses the file, so the misspelt "update" cannot pass unnoticed.
TEST(AdminPolicy, WhatAPolicyFileSays) {
    const struct {
        std::string text;
        AdminPolicy policy;
        std::string error;
    } cases[] = {
        {"{}", {}, ""},
        {R"({"updates":"install"})", {UpdatesPolicy::Install, UpdateChannel::Stable}, ""},
        {R"({"updates":"notify"})", {UpdatesPolicy::Notify, UpdateChannel::Stable}, ""},
        {R"({"updates":"off"})", {UpdatesPolicy::Off, UpdateChannel::Stable}, ""},
        {R"({"channel":"beta"})", {UpdatesPolicy::Install, UpdateChannel::Beta}, ""},
        {" {\"channel\": \"stable\", \"updates\": \"notify\"}\n",
         {UpdatesPolicy::Notify, UpdateChannel::Stable},
         ""},
        {"", {}, "it is not JSON"},
        {R"({"updates":"off")", {}, "it is not JSON"},
        {R"(["off"])", {}, "it is not a JSON object"},
        {R"("off")", {}, "it is not a JSON object"},
        {R"({"updates":"Off"})", {}, "\"updates\" must be \"install\", \"notify\" or \"off\""},
        {R"({"updates":false})", {}, "\"updates\" must be \"install\", \"notify\" or \"off\""},
        {R"({"channel":"nightly"})", {}, "\"channel\" must be \"stable\" or \"beta\""},
        {R"({"channel":null})", {}, "\"channel\" must be \"stable\" or \"beta\""},
        {R"({"update":"off"})", {}, "\"update\" is not a policy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const fw::Result<AdminPolicy> policy = shell::parse_admin_policy(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(policy.ok()) << policy.error();
            EXPECT_EQ(*policy, c.policy);
        } else {
            ASSERT_FALSE(policy.ok());
            EXPECT_EQ(policy.error(), c.error);
        }
    }
}

// The owner must be root whatever the mode says, so 0600 owned by 1000 is refused. Write
// permission for others is refused too, and for the group unless the group is root's: 0664 passes
// with group 0 and fails with group 100.
TEST(AdminPolicy, OnlyAFileOfRootsThatNobodyElseMayWriteSetsThePolicy) {
    const struct {
        shell::PolicyFileFacts facts;
        std::string error;
    } cases[] = {
        {{0, 0, S_IFREG | 0644}, ""},
        {{0, 0, S_IFREG | 0600}, ""},
        {{0, 0, S_IFREG | 0664}, ""},
        {{0, 100, S_IFREG | 0644}, ""},
        {{0, 100, S_IFREG | 0664}, "others may write it"},
        {{0, 0, S_IFREG | 0646}, "others may write it"},
        {{1000, 0, S_IFREG | 0644}, "it is not owned by root"},
        {{1000, 1000, S_IFREG | 0600}, "it is not owned by root"},
    };
    for (const auto& c : cases) {
        // The mode is printed in octal, the way the table writes it.
        SCOPED_TRACE(testing::Message() << "owner " << c.facts.owner << ", group " << c.facts.group
                                        << ", mode " << std::oct << c.facts.mode);
        const fw::Result<void> allowed = shell::check_policy_file(c.facts);
        EXPECT_EQ(allowed.ok() ? std::string() : allowed.error(), c.error);
    }
}

// The file as the shell finds it at start: the policy it sets, or the one line that refuses it.
TEST(AdminPolicy, ReadingTheFile) {
    // Files made here belong to the user running the test, so without root each case with a file
    // would be refused for its owner.
    if (::geteuid() != 0) GTEST_SKIP() << "the policy file must be root's: run as root, as CI does";
    test_support::TestFolder folder;
    const std::filesystem::path file = folder.path() / "policy.json";
    // The beginning shared by the refusal lines; each case adds its reason and the ending.
    const std::string refused = "vara-update: " + file.string() + " refused (";
    const struct {
        std::optional<std::string> text;  // none: no file
        mode_t mode;
        AdminPolicy policy;
        std::optional<std::string> refusal;
    } cases[] = {
        {std::nullopt, 0644, {}, std::nullopt},
        {R"({"updates":"off"})", 0644, {UpdatesPolicy::Off, UpdateChannel::Stable}, std::nullopt},
        {R"({"updates":"notify","channel":"beta"})",
         0600,
         {UpdatesPolicy::Notify, UpdateChannel::Beta},
         std::nullopt},
        {R"({"updates":"off"})", 0666, {}, refused + "others may write it); the defaults apply"},
        {R"({"updates":"never"})",
         0644,
         {},
         refused + "\"updates\" must be \"install\", \"notify\" or \"off\"); the defaults apply"},
        {"updates=off\n", 0644, {}, refused + "it is not JSON); the defaults apply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(no file)"));
        // Removing the previous file first lets a case without text really find none.
        std::filesystem::remove(file);
        if (c.text) {
            std::ofstream(file) << *c.text;
            // The mode is set explicitly because the umask would otherwise strip bits from it,
            // such as the write bits of 0666. The temporary stream above has already written and
            // closed the file by now.
            ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        }
        const shell::PolicyReading reading = shell::read_admin_policy(file);
        EXPECT_EQ(reading.policy, c.policy);
        EXPECT_EQ(reading.refusal, c.refusal);
    }

    std::filesystem::remove(file);
    // A directory takes the file's place under the same path, so the path exists but is not a
    // regular file.
    std::filesystem::create_directory(file);
    EXPECT_EQ(shell::read_admin_policy(file).refusal,
              refused + "it is not a regular file); the defaults apply");
    std::filesystem::remove(file);
    std::ofstream(file) << R"({"updates":"off"})";
    // The text is a valid policy, so the refusal can come only from the changed owner.
    ASSERT_EQ(::chown(file.c_str(), 1000, 1000), 0);
    EXPECT_EQ(shell::read_admin_policy(file).refusal,
              refused + "it is not owned by root); the defaults apply");
    EXPECT_EQ(shell::admin_policy_file("com.vara.testbed"), "/etc/com.vara.testbed/policy.json");
}

}  // namespace
