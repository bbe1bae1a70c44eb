/*
 * Checks which machines receive a release that is rolled out by percentage. A machine identifier
 * and a version hash to a bucket, the feed's manifest may carry a percentage, and the two together
 * decide whether the machine takes the release. The bucket is compared with one computed outside
 * the library, then used over 400 made-up machines to show that a growing percentage drops nobody.
 * The tests that hash initialise libsodium first; the decision and manifest tests run on fixed
 * tables.
 */
#include "updater/rollout.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <stdio.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

// The bucket as coreutils' sha256sum computes the same hash: an independent account of the rule.
unsigned bucket_by_sha256sum(const std::string& machine_id, const std::string& version) {
    // printf turns the \n into one newline between the two values and adds none at the end, so
    // exactly those bytes are hashed. The single quotes hand the values to the shell literally,
    // which works only while neither contains a single quote.
    const std::string command =
        "printf '%s\\n%s' '" + machine_id + "' '" + version + "' | sha256sum";
    FILE* pipe = ::popen(command.c_str(), "r");
    char hex[17] = {};
    EXPECT_NE(pipe, nullptr);
    // Sixteen hex digits are the hash's first eight bytes; the seventeenth char stays zero and
    // ends the string.
    EXPECT_EQ(std::fread(hex, 1, 16, pipe), 16u);
    ::pclose(pipe);
    // The digits fill 64 bits exactly, with the hash's first byte as the most significant, before
    // the remainder by 100 is taken.
    return static_cast<unsigned>(std::stoull(hex, nullptr, 16) % 100);
}

TEST(Rollout, TheBucketIsTheFirstEightBytesOfTheHashOfTheMachineIdAndTheVersion) {
    ASSERT_GE(sodium_init(), 0);
    const struct {
        std::string machine_id;
        std::string version;
    } cases[] = {
        {"3d1219c7c4c5404aaa1f6d2a48adfda4", "1.0.2"},
        {"3d1219c7c4c5404aaa1f6d2a48adfda4", "1.0.3"},
        {"00000000000000000000000000000000", "1.0.2"},
        {"ffffffffffffffffffffffffffffffff", "10.20.30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine_id + " " + c.version);
        EXPECT_EQ(updater::rollout_bucket(c.machine_id, c.version),
                  bucket_by_sha256sum(c.machine_id, c.version));
    }
}

// Raising the percentage only adds machines: none at 0, all at 100, about the share in between, and
// a machine's bucket differs between versions, so the same machines are not always first.
TEST(Rollout, RaisingThePercentageReachesMoreMachinesAndNeverTakesTheReleaseBack) {
    ASSERT_GE(sodium_init(), 0);
    std::vector<unsigned> buckets;
    unsigned differs_for_next_version = 0;
    for (unsigned i = 0; i < 400; ++i) {
        char id[33];
        // The multiplier is odd, so the product wraps modulo 2^32 without two values of i meeting,
        // and the 400 identifiers all differ.
        std::snprintf(id, sizeof id, "%032x", i * 2654435761u);
        buckets.push_back(updater::rollout_bucket(id, "1.0.2"));
        differs_for_next_version += updater::rollout_bucket(id, "1.0.3") != buckets.back() ? 1 : 0;
    }
    std::set<std::size_t> taken;
    for (unsigned percentage = 0; percentage <= 100; ++percentage) {
        std::set<std::size_t> now;
        for (std::size_t i = 0; i < buckets.size(); ++i)
            if (updater::rollout_takes(percentage, buckets[i])) now.insert(i);
        for (std::size_t i : taken)
            EXPECT_TRUE(now.contains(i)) << "machine " << i << " lost it at " << percentage;
        if (percentage == 0) {
            EXPECT_TRUE(now.empty());
        }
        // Half of 400 is 200 with a standard deviation near 10, so the bounds are wide. The
        // identifiers are fixed, so the count does not vary between runs.
        if (percentage == 50) {
            EXPECT_GT(now.size(), 140u);
            EXPECT_LT(now.size(), 260u);
        }
        if (percentage == 100) {
            EXPECT_EQ(now.size(), buckets.size());
        }
        taken = now;
    }
    EXPECT_GT(differs_for_next_version, 300u);
}

// A bucket below the percentage takes the release: at 50, bucket 49 does and bucket 50 does not.
// Without a percentage everybody takes it, and a machine without a bucket is left out at 99 but
// not at 100.
TEST(Rollout, WhoTakesARelease) {
    const struct {
        std::optional<unsigned> percentage;
        std::optional<unsigned> bucket;
        bool takes;
    } cases[] = {
        {std::nullopt, 99, true},
        {std::nullopt, std::nullopt, true},
        {100, std::nullopt, true},
        {99, std::nullopt, false},
        {50, 49, true},
        {50, 50, false},
        {0, 0, false},
        {1, 0, true},
        {100, 99, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rollout " << c.percentage.value_or(999) << ", bucket "
                                        << c.bucket.value_or(999));
        EXPECT_EQ(updater::rollout_takes(c.percentage, c.bucket), c.takes);
    }
}

// An absent key is a success that holds no percentage, while an explicit null is an error, as are
// a fraction and a number in quotes.
TEST(Rollout, TheFeedsRolloutIsAWholeNumberFrom0To100) {
    const std::string refused = "the feed's \"rollout\" is not a whole number from 0 to 100";
    const struct {
        std::string manifest;
        std::optional<unsigned> rollout;
        std::string error;
    } cases[] = {
        {R"({"version":"1.0.2"})", std::nullopt, ""},
        {R"({"version":"1.0.2","rollout":0})", 0, ""},
        {R"({"version":"1.0.2","rollout":37})", 37, ""},
        {R"({"version":"1.0.2","rollout":100})", 100, ""},
        {R"({"rollout":-1})", std::nullopt, refused},
        {R"({"rollout":101})", std::nullopt, refused},
        {R"({"rollout":50.5})", std::nullopt, refused},
        {R"({"rollout":"50"})", std::nullopt, refused},
        {R"({"rollout":null})", std::nullopt, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        const fw::Result<std::optional<unsigned>> rollout =
            updater::manifest_rollout(fw::Json::parse(c.manifest));
        if (c.error.empty()) {
            ASSERT_TRUE(rollout.ok()) << rollout.error();
            EXPECT_EQ(*rollout, c.rollout);
        } else {
            ASSERT_FALSE(rollout.ok());
            EXPECT_EQ(rollout.error(), c.error);
        }
    }
}

}  // namespace
