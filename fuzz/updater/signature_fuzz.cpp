// Feeds arbitrary bytes to the Minisign signature reader, both as file text and as the base64 that
// the feed carries, and verifies whatever parses against a fixed key.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/minisign.h"

namespace {
// The public key of the test fixtures (key id A473F61FA4D08D6E).
constexpr std::string_view PUBKEY_B64 =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQTQ3M0Y2MUZBNEQwOEQ2RQpSV1J1amRDa0gvWnpwQk"
    "ZOc1lNWVRyRUd0"
    "QTV1cmNuQmhCSG5ZbTUxTEdVUzlnbTkvZzVyWGpVcwo=";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto signature = updater::parse_minisign_signature(text);
    if (signature) {
        auto key_text = updater::decode_base64(PUBKEY_B64);
        auto key = updater::parse_minisign_public_key(key_text.value());
        (void)updater::verify_minisign({data, size}, *signature, key.value());
    }
    // The same bytes taken as the feed's base64 field.
    (void)updater::verify_minisign({data, size}, text, PUBKEY_B64);
    return 0;
}
