/*
 * Builds the complete line in memory, passes it to stderr in one write and flushes it.
 */
#include "diagnostics.h"

#include <cstdio>
#include <string>

namespace fw {

void diagnose(Voice voice, std::string_view text) {
    std::string line(voice == Voice::Update ? "vara-update: " : "vara: ");
    line.append(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace fw
