/*
 * Checks the JSON text that window entries are saved as, in both directions. serialise_entries is
 * held to an exact text, and parse_entries to the rule that a file is taken whole or not at all.
 * Most damaged inputs come from one good sample through with() and without(), which change a
 * single key.
 */
#include "window_state/state_file.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using window_state::Entries;
using window_state::Entry;

const Entry SAMPLE{1200, 800, 40, -20, 10, 30, true, false, true, false};

const char* const SAMPLE_TEXT = R"({
  "main": {
    "width": 1200,
    "height": 800,
    "x": 40,
    "y": -20,
    "prev_x": 10,
    "prev_y": 30,
    "maximized": true,
    "visible": false,
    "decorated": true,
    "fullscreen": false
  }
})";

// The sample with the value of `key` replaced. The value goes in as raw JSON, so a string needs
// its own quotes, and the key must occur in the sample. The old value ends at the comma or line
// break, which is kept.
std::string with(std::string_view key, std::string_view value) {
    std::string text = SAMPLE_TEXT;
    const std::string needle = "\"" + std::string(key) + "\": ";
    const auto at = text.find(needle) + needle.size();
    const auto end = text.find_first_of(",\n", at);
    return text.replace(at, end - at, value);
}

// Removes the key's whole line. Used on a key other than the last, it leaves valid JSON, so a
// refusal is due to the missing key and not to a stray comma.
std::string without(std::string_view key) {
    std::string text = SAMPLE_TEXT;
    const auto at = text.find("    \"" + std::string(key) + "\"");
    return text.erase(at, text.find('\n', at) + 1 - at);
}

TEST(StateFile, WritesEachEntryWithItsKeysInOrderAndTwoSpaceIndentation) {
    EXPECT_EQ(window_state::serialise_entries({{"main", SAMPLE}}), SAMPLE_TEXT);
    EXPECT_EQ(window_state::serialise_entries({}), "{}");
}

TEST(StateFile, ReadsWhatItWrites) {
    const Entries entries{
        {"main", SAMPLE}, {"signin-3", Entry{}}, {"other", Entry{1, 2, -3, 4, 5, -6}}};
    EXPECT_EQ(window_state::parse_entries(window_state::serialise_entries(entries)), entries);
    EXPECT_EQ(window_state::parse_entries(SAMPLE_TEXT), (Entries{{"main", SAMPLE}}));
}

TEST(StateFile, ExtremesOfEachNumberAreKept) {
    // Width is unsigned and the positions are signed, both 32 bits wide; one step beyond these
    // limits counts as damage in the next test.
    auto parsed = window_state::parse_entries(with("width", "4294967295"));
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed["main"].width, 4294967295u);
    parsed = window_state::parse_entries(with("x", "-2147483648"));
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed["main"].x, -2147483648);
    parsed = window_state::parse_entries(with("prev_y", "2147483647"));
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed["main"].prev_y, 2147483647);
}

TEST(StateFile, ADamagedFileGivesNoEntriesAtAll) {
    for (const std::string& text : std::vector<std::string>{
             "",
             "{not json",
             std::string(SAMPLE_TEXT).substr(0, 120),  // cut off during a write
             "[]",
             "null",
             R"({"main": 5})",
             R"({"main": {}})",
             with("width", "\"800\""),
             with("width", "-1"),
             with("width", "4294967296"),
             with("height", "800.5"),
             with("x", "2147483648"),
             with("y", "-2147483649"),
             with("maximized", "1"),
             with("fullscreen", "null"),
             without("prev_x"),
             without("decorated"),
         }) {
        EXPECT_TRUE(window_state::parse_entries(text).empty()) << text;
    }
    // One damaged entry spoils the whole file, also beside a good one.
    auto two = nlohmann::ordered_json::parse(SAMPLE_TEXT);
    // The copy is first shown to parse as a second good entry, so that the empty result afterwards
    // comes from the width turned into a string.
    two["other"] = two["main"];
    ASSERT_EQ(window_state::parse_entries(two.dump()).size(), 2u);
    two["other"]["width"] = "800";
    EXPECT_TRUE(window_state::parse_entries(two.dump()).empty());
}

TEST(StateFile, KeysBeyondAnEntryAreIgnored) {
    std::string text = SAMPLE_TEXT;
    text.insert(text.find("\"width\""), "\"zoom\": 2, ");
    EXPECT_EQ(window_state::parse_entries(text), (Entries{{"main", SAMPLE}}));
}

}  // namespace
