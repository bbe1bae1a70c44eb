#pragma once

// The program's own lines on the standard error stream, each with the prefix of the part that
// speaks.

#include <string_view>

namespace fw {

enum class Voice {
    Shell,   // "vara: "
    Update,  // "vara-update: "
};

// Writes the voice's prefix, the text and a line end at once, so that the lines of several threads
// never mix.
void diagnose(Voice voice, std::string_view text);

}  // namespace fw
