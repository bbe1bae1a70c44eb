#include "updater/deb_version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_folder.h"
#include "support/update_packages.h"
#include "updater/deb_identity.h"

namespace updater {
namespace {

// What dpkg itself says of `a OP b`.
bool dpkg_says(const std::string& a, const char* op, const std::string& b) {
    const std::string command =
        "dpkg --compare-versions '" + a + "' " + op + " '" + b + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string mapped(const std::string& semver) {
    const fw::Result<std::string> debian = debian_version(semver);
    return debian ? *debian : "error: " + debian.error();
}

TEST(DebVersion, ASemanticVersionAndItsDebianVersion) {
    const struct {
        std::string semver;
        std::string debian;
    } cases[] = {
        {"1.0.2", "1.0.2"},
        {"0.0.0", "0.0.0"},
        {"1.0.3-beta.1", "1.0.3~beta.1"},
        {"1.0.3-rc", "1.0.3~rc"},
        {"1.0.3-1", "1.0.3~1"},
        {"1.0.3-0.3.7", "1.0.3~0.3.7"},
        {"1.0.3-x.7.z.92", "1.0.3~x.7.z.92"},
        {"1.0.3-RC.1", "1.0.3~RC.1"},
        {"10.20.30-alpha.10", "10.20.30~alpha.10"},
        {"1.0.3+build.5",
         "error: the version 1.0.3+build.5 has a build part, which Debian orders by while "
         "semantic versions ignore it: leave it out"},
        {"1.0.3-beta.1+exp.sha.5114f85",
         "error: the version 1.0.3-beta.1+exp.sha.5114f85 has a build part, which Debian orders "
         "by while semantic versions ignore it: leave it out"},
        {"1.0.3-beta-1",
         "error: the version 1.0.3-beta-1 has a hyphen in its pre-release, which Debian reads as "
         "the start of a revision: use dots between its parts"},
        {"1.0.3-rc.1-x",
         "error: the version 1.0.3-rc.1-x has a hyphen in its pre-release, which Debian reads as "
         "the start of a revision: use dots between its parts"},
        {"1.0", "error: invalid version \"1.0\": expected major.minor.patch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.semver);
        EXPECT_EQ(mapped(c.semver), c.debian);
        if (c.debian.starts_with("error: ")) continue;
        // The way back, and dpkg taking it as a well-formed version.
        const fw::Result<fw::SemVer> back = semver_of_debian(c.debian);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->to_string(), c.semver);
        EXPECT_EQ(std::system(("dpkg --validate-version '" + c.debian + "'").c_str()), 0);
    }
}

TEST(DebVersion, DebianVersionsThatStandForNoRelease) {
    for (const char* debian : {"1.0.3-beta.1", "1.0.3~beta~1", "1:1.0.3", "1.0.3-1", "1.0.3~",
                               "1.0.3~beta.01", "1.0", "01.0.3", "1.0.3+x", ""}) {
        SCOPED_TRACE(debian);
        const fw::Result<fw::SemVer> version = semver_of_debian(debian);
        ASSERT_FALSE(version) << version->to_string();
        EXPECT_EQ(version.error(), "the Debian version \"" + std::string(debian) +
                                       "\" stands for no release of this project");
    }
}

// Each pair in semantic order, lower first: dpkg orders their Debian versions the same way, and so
// does compare_debian_versions.
TEST(DebVersion, DpkgOrdersTheDebianVersionsAsSemanticVersionsAreOrdered) {
    const struct {
        std::string lower;
        std::string higher;
    } pairs[] = {
        {"1.0.2", "1.0.3-alpha"},
        {"1.0.3-alpha", "1.0.3-alpha.1"},
        {"1.0.3-alpha.1", "1.0.3-alpha.beta"},
        {"1.0.3-alpha.beta", "1.0.3-beta"},
        {"1.0.3-beta", "1.0.3-beta.2"},
        {"1.0.3-beta.2", "1.0.3-beta.11"},
        {"1.0.3-beta.11", "1.0.3-rc.1"},
        {"1.0.3-rc.1", "1.0.3"},
        {"1.0.3-rc.1", "1.0.3-rc.1.1"},
        {"1.0.3-1", "1.0.3-2"},
        {"1.0.3-2", "1.0.3-10"},
        {"1.0.3-10", "1.0.3-a"},
        {"1.0.3-RC.1", "1.0.3-rc.1"},
        {"1.0.3-beta.9", "1.0.3-beta.10"},
        {"1.0.3", "1.0.4-alpha"},
        {"1.0.9", "1.0.10-rc.1"},
        {"1.9.0", "1.10.0-beta.1"},
        {"1.0.3-beta.1", "1.1.0-alpha.1"},
        {"0.9.9", "1.0.0-0"},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.lower + " < " + p.higher);
        const fw::SemVer lower = fw::SemVer::parse(p.lower).value();
        const fw::SemVer higher = fw::SemVer::parse(p.higher).value();
        ASSERT_LT(lower, higher);
        const std::string a = debian_version(lower).value(), b = debian_version(higher).value();
        EXPECT_TRUE(dpkg_says(a, "lt", b)) << a << " " << b;
        EXPECT_TRUE(dpkg_says(b, "gt", a)) << a << " " << b;
        EXPECT_EQ(compare_debian_versions(a, b), std::strong_ordering::less);
        EXPECT_EQ(compare_debian_versions(b, a), std::strong_ordering::greater);
        EXPECT_EQ(compare_debian_versions(a, a), std::strong_ordering::equal);
    }
}

// Where the two orders part (words running into numbers; a word that begins another), the release
// check relies on compare_debian_versions giving dpkg's answer.
TEST(DebVersion, CompareDebianVersionsGivesDpkgsAnswer) {
    const struct {
        std::string a;
        std::string b;
    } pairs[] = {
        {"1.0.3~rc9", "1.0.3~rc10"}, {"1.0.3~alpha.x", "1.0.3~alphabet"},
        {"1.0.3~a.1", "1.0.3~a1"},   {"1.0.3~beta.007", "1.0.3~beta.7"},
        {"1.0.3~~", "1.0.3~"},       {"1.0.3~Z", "1.0.3~a"},
        {"1.0.3~a+b", "1.0.3~a.b"},  {"1.0.3", "1.0.3.0"},
        {"1.0.3~10a", "1.0.3~9a"},   {"1.0.10", "1.0.9"},
        {"2.0.0", "10.0.0~alpha"},   {"1.0.3a", "1.0.3"},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.a + " against " + p.b);
        const std::strong_ordering ours = compare_debian_versions(p.a, p.b);
        const std::strong_ordering dpkgs = dpkg_says(p.a, "lt", p.b) ? std::strong_ordering::less
                                           : dpkg_says(p.a, "eq", p.b)
                                               ? std::strong_ordering::equal
                                               : std::strong_ordering::greater;
        EXPECT_EQ(ours, dpkgs);
        EXPECT_EQ(compare_debian_versions(p.b, p.a), 0 <=> (ours <=> 0));
    }
}

// The identity check of a downloaded package: the feed's semantic version against the Version
// field of the package, through the mapping.
TEST(DebVersion, ThePackageOfAPreReleaseIsTheReleaseTheFeedNames) {
    const test_support::TestFolder dir;
    const std::string prefix = "the package is not the release the feed names: ";
    const struct {
        std::string packaged;  // the package's Version field
        std::string feed;      // the feed's version
        std::string error;
    } cases[] = {
        {"1.0.3~beta.1", "1.0.3-beta.1", ""},
        {"1.0.3", "1.0.3", ""},
        {"1.0.3-beta.1", "1.0.3-beta.1",
         prefix + "its Version is \"1.0.3-beta.1\", expected \"1.0.3~beta.1\""},
        {"1.0.3~beta.1", "1.0.3-beta.2",
         prefix + "its Version is \"1.0.3~beta.1\", expected \"1.0.3~beta.2\""},
        {"1.0.3~beta.1", "1.0.3", prefix + "its Version is \"1.0.3~beta.1\", expected \"1.0.3\""},
        {"1.0.3", "1.0.3+build.1",
         prefix + "the version 1.0.3+build.1 has a build part, which Debian orders by while "
                  "semantic versions ignore it: leave it out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packaged + " for " + c.feed);
        const std::filesystem::path deb = dir.path() / "package.deb";
        const update_test::Bytes bytes = update_test::make_deb("tollan", c.packaged);
        update_test::write_file(deb, std::string(bytes.begin(), bytes.end()));
        const fw::Result<void> checked = check_deb_is_release(deb, "tollan", c.feed);
        EXPECT_EQ(checked ? "" : checked.error(), c.error);
    }
}

}  // namespace
}  // namespace updater
