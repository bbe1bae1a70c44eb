#include "framework/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, WellFormedSequencesOnly) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"Rechnung März", true},         // two bytes
        {"\xe2\x82\xac", true},          // U+20AC, three bytes
        {"\xf0\x9f\x98\x80", true},      // U+1F600, four bytes
        {"\xed\x9f\xbf", true},          // U+D7FF, just below the surrogates
        {"\xf4\x8f\xbf\xbf", true},      // U+10FFFF, the last code point
        {std::string("a\0b", 3), true},  // NUL is a character
        {"\xc0\xaf", false},             // overlong "/"
        {"\xe0\x80\xaf", false},         // overlong, three bytes
        {"\xf0\x80\x80\xaf", false},     // overlong, four bytes
        {"\xed\xa0\x80", false},         // U+D800, a surrogate
        {"\xf4\x90\x80\x80", false},     // past U+10FFFF
        {"\xf5\x80\x80\x80", false},     // lead byte past U+10FFFF
        {"\x80", false},                 // continuation without a lead
        {"\xe2\x82", false},             // cut at the end
        {"\xe2\x82z", false},            // cut before another character
        {"\xff", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fw::is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Utf8, SequenceLengthAtAPosition) {
    const std::string text = "a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\x80\xe2\x82";
    const std::size_t expected[] = {1, 2, 0, 3, 0, 0, 4, 0, 0, 0, 0, 0, 0};
    for (std::size_t at = 0; at < text.size(); ++at)
        EXPECT_EQ(fw::utf8_sequence_length(text, at), expected[at]) << at;
}

}  // namespace
