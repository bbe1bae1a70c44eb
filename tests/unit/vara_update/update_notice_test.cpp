/*
 * Checks the sentence that announces a ready update and the rule that decides whether it mentions
 * an administrator password. install_rights turns the elevation option and the root state into
 * InstallRights, and update_notice_text picks its wording by that value.
 */
#include "vara_update/update_notice.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateNoticeText, NamesProductAndVersionAndThePasswordWhenOneIsAsked) {
    const struct {
        std::string_view product, version;
        updater::InstallRights rights;
        std::string text;
    } cases[] = {
        {"Velmora", "1.0.2", updater::InstallRights::Own,
         "Velmora 1.0.2 is ready. It is installed when you quit."},
        {"Velmora", "1.0.2", updater::InstallRights::Administrator,
         "Velmora 1.0.2 is ready. It is installed when you quit and asks for an administrator "
         "password."},
        {"Testbed", "2.0.0-rc.1+build.5", updater::InstallRights::Own,
         "Testbed 2.0.0-rc.1+build.5 is ready. It is installed when you quit."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::update_notice_text(c.product, c.version, c.rights), c.text);
}

TEST(InstallRights, TheAdministratorsOnlyWhenElevatingAndNotRoot) {
    // Left at its defaults, because default options are expected to elevate; a changed default
    // would make the first expectation below fail.
    updater::DebInstallOptions elevating;
    updater::DebInstallOptions never;
    never.elevation = updater::Elevation::Never;
    // The second argument says whether the process is root: root needs no password, so elevation
    // matters only when it is false.
    EXPECT_EQ(updater::install_rights(elevating, false), updater::InstallRights::Administrator);
    EXPECT_EQ(updater::install_rights(elevating, true), updater::InstallRights::Own);
    EXPECT_EQ(updater::install_rights(never, false), updater::InstallRights::Own);
    EXPECT_EQ(updater::install_rights(never, true), updater::InstallRights::Own);
}

}  // namespace
