/*
 * Checks whether a repository URL is found among the sources in the policy text apt prints for a
 * package. Sample outputs are held as constants and go, each with a URL and the expected answer,
 * through one table of cases into shell::offered_by_repository. The texts are handed over
 * directly, so the test runs no apt itself.
 */
#include "vara_update/system_updates.h"

#include <gtest/gtest.h>

namespace {

const std::string FROM_REPOSITORY = R"(tollan-testbed:
  Installed: 1.0.1
  Candidate: 1.0.2
  Version table:
     1.0.2 500 (phased 0%)
        500 https://releases.testbed.test/testbed-desktop stable/main amd64 Packages
 *** 1.0.1 500
        500 https://releases.testbed.test/testbed-desktop stable/main amd64 Packages
        100 /var/lib/dpkg/status
)";

const std::string FROM_A_FILE = R"(tollan-testbed:
  Installed: 1.0.1
  Candidate: 1.0.1
  Version table:
 *** 1.0.1 100
        100 /var/lib/dpkg/status
)";

// The listed URL begins with the wanted one, testbed-desktop against testbed-desktop-mirror, so a
// bare prefix search would answer true where false is expected.
const std::string FROM_ANOTHER = R"(tollan-testbed:
  Installed: 1.0.1
  Candidate: 1.0.1
  Version table:
 *** 1.0.1 500
        500 https://releases.testbed.test/testbed-desktop-mirror stable/main amd64 Packages
       -10 https://releases.testbed.test/other stable/main amd64 Packages
        100 /var/lib/dpkg/status
)";

// A pinned-away source, and a flat repository whose URL ends in a slash.
const std::string PINNED_FLAT = R"(tollan-testbed:
  Installed: 1.0.1
  Candidate: 1.0.1
  Version table:
 *** 1.0.1 -10
        -10 https://releases.testbed.test/testbed-desktop/ Packages
        100 /var/lib/dpkg/status
)";

// A slash at the end of either URL makes no difference, and a source pinned to -10 still counts as
// an offer. The URL on an `N:` line with no version table does not count, and an empty URL matches
// nothing.
TEST(SystemUpdates, WhetherTheMakersRepositoryOffersThePackage) {
    const std::string url = "https://releases.testbed.test/testbed-desktop";
    const struct {
        std::string name;
        std::string policy;
        std::string url;
        bool offered;
    } cases[] = {
        {"from the repository", FROM_REPOSITORY, url, true},
        {"the edition's URL with a slash", FROM_REPOSITORY, url + "/", true},
        {"installed from a file", FROM_A_FILE, url, false},
        {"a repository whose URL starts alike", FROM_ANOTHER, url, false},
        {"a flat repository", PINNED_FLAT, url, true},
        {"apt knows no such package", "", url, false},
        {"the URL outside the version table", "N: " + url + " stable/main amd64 Packages\n", url,
         false},
        {"no repository named", FROM_REPOSITORY, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shell::offered_by_repository(c.policy, c.url), c.offered);
    }
}

}  // namespace
