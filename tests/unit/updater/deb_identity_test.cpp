#include "updater/deb_identity.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(DebIdentity, ReadsTheThreeFieldsFromDpkgDebsListing) {
    const struct {
        const char* listing;
        std::string result;
    } cases[] = {
        {"Package: tollan\nVersion: 1.0.2\nArchitecture: amd64\n", "tollan 1.0.2 amd64"},
        {"Architecture: all\nVersion: 2:1.0-1\nPackage: tollan-testbed",
         "tollan-testbed 2:1.0-1 all"},
        {"Package: tollan\nVersion: 1.0.2\n", "the package has no Architecture field"},
        {"Package: tollan\nVersion:\nArchitecture: amd64\n", "the package has no Version field"},
        {"", "the package has no Package field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listing);
        const fw::Result<DebIdentity> identity = parse_deb_identity(c.listing);
        EXPECT_EQ(identity ? identity->name + " " + identity->version + " " + identity->architecture
                           : identity.error(),
                  c.result);
    }
}

TEST(DebIdentity, OnlyThePromisedReleaseForThisMachinePasses) {
    const DebIdentity expected{"tollan", "1.0.2", "amd64"};
    const std::string prefix = "the package is not the release the feed names: its ";
    const struct {
        DebIdentity found;
        std::string error;
    } cases[] = {
        {{"tollan", "1.0.2", "amd64"}, ""},
        {{"tollan", "1.0.2", "all"}, ""},
        {{"tollan-testbed", "1.0.2", "amd64"},
         prefix + "Package is \"tollan-testbed\", expected \"tollan\""},
        {{"Tollan", "1.0.2", "amd64"}, prefix + "Package is \"Tollan\", expected \"tollan\""},
        {{"tollan", "1.0.1", "amd64"}, prefix + "Version is \"1.0.1\", expected \"1.0.2\""},
        // Debian reads these as the same version; the feed's text is what was signed off.
        {{"tollan", "0:1.0.2", "amd64"}, prefix + "Version is \"0:1.0.2\", expected \"1.0.2\""},
        {{"tollan", "1.0.2", "arm64"},
         prefix + "Architecture is \"arm64\", expected \"amd64\" or \"all\""},
        // The first field that differs is named.
        {{"other", "0.9", "i386"}, prefix + "Package is \"other\", expected \"tollan\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.found.name + " " + c.found.version + " " + c.found.architecture);
        const fw::Result<void> checked = check_deb_identity(c.found, expected);
        EXPECT_EQ(checked ? "" : checked.error(), c.error);
    }
}

}  // namespace
}  // namespace updater
