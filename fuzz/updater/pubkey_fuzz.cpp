// Feeds arbitrary bytes to the Minisign public key reader, as file text and as the settings'
// base64.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto key = updater::parse_minisign_public_key(text);
    if (key && updater::minisign_key_id_text(key->key_id).size() != 16) std::abort();
    if (auto decoded = updater::decode_base64(text))
        (void)updater::parse_minisign_public_key(*decoded);
    return 0;
}
