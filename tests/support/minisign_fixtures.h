#pragma once

// Reading the Minisign fixtures (tests/fixtures/minisign, made by its make.sh; the test program
// names the folder in MINISIGN_FIXTURES_DIR) and encoding them the way the feed and the settings
// carry them.

#include <sodium.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace updater_test {

inline std::string fixture_path(const std::string& name) {
    return std::string(MINISIGN_FIXTURES_DIR) + "/" + name;
}

inline std::string read_text(const std::string& name) {
    std::ifstream in(fixture_path(name), std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::uint8_t> read_bytes(const std::string& name) {
    auto text = read_text(name);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// The base64 of a fixture file's whole text.
inline std::string fixture_base64(const std::string& name) { return base64(read_text(name)); }

}  // namespace updater_test
