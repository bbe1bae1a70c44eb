#pragma once

#include <cstddef>
#include <string_view>

namespace fw {

// Length of the well-formed UTF-8 sequence that starts at text[at], or 0 when none does: overlong
// forms, surrogates, values past U+10FFFF and cut sequences are not well-formed.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// Whether all of `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace fw
