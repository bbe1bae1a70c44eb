/*
 * Pins down how version texts are parsed, printed, refused and ordered. Valid texts are split into
 * three numbers and two identifier lists and must print back unchanged; invalid ones must produce
 * an exact error text that quotes the input and names the faulty part. The ordering tests build on
 * parsing: they turn literals into versions and compare these in both directions, then show that
 * build metadata has no say in the order.
 */
#include "framework/semver.h"

#include <gtest/gtest.h>

namespace {

// The expected parts of one valid text. The identifiers stay strings, so "007" in the build part
// keeps its zeros.
struct ParseCase {
    const char* text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
};

// Only the first hyphen after the patch number separates; later ones belong to the identifiers, so
// "1.2.3----RC-SNAPSHOT" yields "---RC-SNAPSHOT". The last case is the largest value a
// std::uint64_t holds.
TEST(SemVer, ParsesValidVersions) {
    const ParseCase cases[] = {
        {"0.0.0", 0, 0, 0, {}, {}},
        {"1.0.1", 1, 0, 1, {}, {}},
        {"10.20.30", 10, 20, 30, {}, {}},
        {"1.2.3-alpha", 1, 2, 3, {"alpha"}, {}},
        {"1.2.3-alpha.1.0", 1, 2, 3, {"alpha", "1", "0"}, {}},
        {"1.2.3-0-x.--", 1, 2, 3, {"0-x", "--"}, {}},
        {"1.2.3+build.007", 1, 2, 3, {}, {"build", "007"}},
        {"1.2.3-rc.1+sha.5114f85", 1, 2, 3, {"rc", "1"}, {"sha", "5114f85"}},
        {"1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
         1,
         2,
         3,
         {"---RC-SNAPSHOT", "12", "9", "1--", "12"},
         {"788"}},
        {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = fw::SemVer::parse(c.text);
        ASSERT_TRUE(v.ok()) << v.error();
        EXPECT_EQ(v->major, c.major);
        EXPECT_EQ(v->minor, c.minor);
        EXPECT_EQ(v->patch, c.patch);
        EXPECT_EQ(v->pre, c.pre);
        EXPECT_EQ(v->build, c.build);
        // Printing must restore the input exactly, so no part may be normalised or lost on the
        // way.
        EXPECT_EQ(v->to_string(), c.text);
    }
}

// A leading zero is refused in the three numbers and in numeric pre-release identifiers, though
// the build part accepts it. 18446744073709551616 is one more than 64 bits hold and must be
// reported instead of wrapping to 0. Text is checked byte by byte: a two-byte UTF-8 letter is
// reported by its first byte, 0xC3, in hex like the control character 0x01.
TEST(SemVer, RefusesInvalidVersionsWithClearTexts) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "invalid version \"\": empty text"},
        {"v1.0.0", "invalid version \"v1.0.0\": a leading \"v\" is not part of a version"},
        {"1", "invalid version \"1\": expected major.minor.patch"},
        {"1.2", "invalid version \"1.2\": expected major.minor.patch"},
        {"1.2.3.4",
         "invalid version \"1.2.3.4\": expected major.minor.patch, found more than three numbers"},
        {"01.2.3", "invalid version \"01.2.3\": major version has a leading zero"},
        {"1.02.3", "invalid version \"1.02.3\": minor version has a leading zero"},
        {"1.2.03", "invalid version \"1.2.03\": patch version has a leading zero"},
        {"1..3", "invalid version \"1..3\": minor version is empty"},
        {"1.2.", "invalid version \"1.2.\": patch version is empty"},
        {"1.2.x", "invalid version \"1.2.x\": unexpected character 'x' in patch version"},
        {" 1.2.3", "invalid version \" 1.2.3\": unexpected character ' ' in major version"},
        {"1.2.3 ", "invalid version \"1.2.3 \": unexpected character ' ' in patch version"},
        {"18446744073709551616.0.0",
         "invalid version \"18446744073709551616.0.0\": major version is too large"},
        {"1.2.3-", "invalid version \"1.2.3-\": empty pre-release identifier"},
        {"1.2.3-a..b", "invalid version \"1.2.3-a..b\": empty pre-release identifier"},
        {"1.2.3-01",
         "invalid version \"1.2.3-01\": numeric pre-release identifier \"01\" has a leading zero"},
        {"1.2.3-a_b",
         "invalid version \"1.2.3-a_b\": unexpected character '_' in pre-release identifier"},
        {"1.2.3+", "invalid version \"1.2.3+\": empty build identifier"},
        {"1.2.3+a+b",
         "invalid version \"1.2.3+a+b\": unexpected character '+' in build identifier"},
        {"1.2.3-\x01",
         "invalid version \"1.2.3-\x01\": unexpected character byte 0x01 in pre-release "
         "identifier"},
        {"1.2.3+\xc3\xa9",
         "invalid version \"1.2.3+\xc3\xa9\": unexpected character byte 0xC3 in build identifier"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        auto v = fw::SemVer::parse(text);
        ASSERT_FALSE(v.ok());
        EXPECT_EQ(v.error(), message);
    }
}

// Takes the value without looking at ok(), so it is meant for literals that are known to parse.
fw::SemVer v(const char* text) { return fw::SemVer::parse(text).value(); }

// Within 1.0.0, numeric identifiers rank below alphanumeric ones and compare by value, so 2 comes
// before 10. A longer list outranks its own prefix, as alpha.1 does alpha, and the plain release
// outranks its pre-releases.
TEST(SemVer, OrdersByPrecedence) {
    // Each version ranks strictly below the next one.
    const char* ascending[] = {
        "0.9.9",
        "1.0.0-0",
        "1.0.0-2",
        "1.0.0-10",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "1.0.1",
        "1.1.0",
        "2.0.0",
        "10.0.0",
        "18446744073709551615.0.0",
    };
    const std::size_t n = std::size(ascending);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            SCOPED_TRACE(std::string(ascending[i]) + " vs " + ascending[j]);
            // The index order is the expected result, so each pair is checked both ways round and
            // each version against itself. With i = 3 and j = 2, "1.0.0-10" must compare greater
            // than "1.0.0-2".
            EXPECT_EQ(fw::compare(v(ascending[i]), v(ascending[j])), i <=> j);
        }
}

TEST(SemVer, IgnoresBuildMetadataInOrdering) {
    EXPECT_TRUE(fw::same_precedence(v("1.0.0+a"), v("1.0.0+b")));
    EXPECT_TRUE(fw::same_precedence(v("1.0.0-rc.1+a"), v("1.0.0-rc.1")));
    // The build texts alone would suggest the opposite order; the pre-release part decides.
    EXPECT_TRUE(v("1.0.0-rc.1+zzz") < v("1.0.0+aaa"));
    // Long numeric identifiers compare as numbers, not as text.
    EXPECT_TRUE(v("1.0.0-99999999999999999999") > v("1.0.0-9"));
}

}  // namespace
